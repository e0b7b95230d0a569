# Builds the network file into the engine: network/loader.cpp assembles it into
# read-only data with .incbin, so nothing is read at run time. Another trained
# network can be built in with -DORLO_NETWORK_FILE=/path/to/file.
set(ORLO_NETWORK_FILE "${CMAKE_CURRENT_LIST_DIR}/default.nn" CACHE FILEPATH "Network file built into the engine")

if(NOT EXISTS "${ORLO_NETWORK_FILE}")
  message(FATAL_ERROR "built-in network file not found: ${ORLO_NETWORK_FILE}")
endif()

set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/network/loader.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "ORLO_EMBEDDED_NETWORK_FILE=\"${ORLO_NETWORK_FILE}\"")
set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/network/loader.cpp" APPEND PROPERTY
  OBJECT_DEPENDS "${ORLO_NETWORK_FILE}")
