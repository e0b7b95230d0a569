# Installation and the Debian package:
#   cmake --install build --prefix /usr      -> /usr/games/orlo, /usr/share/man/man6/orlo.6
#   cd build && cpack -G DEB                 -> orlo_5.50_amd64.deb
# Configure a package build with -DORLO_PORTABLE=ON so that it runs on any
# x86-64 machine, not only on the one that built it.
install(TARGETS orlo RUNTIME DESTINATION games)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orlo.6 DESTINATION share/man/man6)
# Installing needs only the engine, not the tools and tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME orlo)
set(CPACK_PACKAGE_VERSION 5.50)
set(CPACK_PACKAGE_VENDOR "Ivo Marnell")
set(CPACK_PACKAGE_CONTACT "Ivo Marnell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UCI chess engine for standard chess and Chess960")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the first line; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A multi-threaded alpha-beta search with a small neural network and a\nhand-crafted evaluation, Polyglot opening books and Syzygy tablebases.\nStart it from any UCI chess GUI as /usr/games/orlo.")
# dpkg-shlibdeps finds the libraries the engine links, the Syzygy probing
# library (libfathom1) among them, with their versions; without it they are named here.
find_program(ORLO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORLO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfathom1, libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
