# The build as distributed testing frameworks (OpenBench) run it:
#
#   make -j EXE=name [CXX=compiler] [EVALFILE=network]
#
# builds the engine (Release, for this machine's processor) with CMake in
# build-make/ and copies it to ./name (default ./orlo). EVALFILE builds that
# network file into the engine instead of Source/eval/default.nn.
# `make clean` removes build-make/ and ./name. The tests and tools are built
# with tools/setup.sh into build/ as the README describes.

EXE ?= orlo
BUILD_DIR ?= build-make
CMAKE ?= cmake
EVALFILE ?= $(CURDIR)/Source/eval/default.nn

# Every run names the network, so a build without EVALFILE never keeps a
# network an earlier run built in.
CONFIGURE_FLAGS := -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
                   -DORLO_NETWORK_FILE="$(abspath $(EVALFILE))"
# A compiler given on the command line or in the environment (make's own
# default is left to CMake's choice).
ifneq ($(origin CXX),default)
CONFIGURE_FLAGS += -DCMAKE_CXX_COMPILER="$(CXX)"
endif

.PHONY: all clean FORCE

all: $(EXE)

# CMake knows what is up to date; the '+' hands make's job slots to it.
# CMake cannot switch compilers in a configured folder (it would drop the
# other settings): when the compiler differs from the last run's, the
# folder's configuration starts afresh.
$(EXE): FORCE
	@mkdir -p "$(BUILD_DIR)"
	@echo '$(CXX)' > "$(BUILD_DIR)/make-compiler.new"
	@cmp -s "$(BUILD_DIR)/make-compiler.new" "$(BUILD_DIR)/make-compiler" || \
	  rm -rf "$(BUILD_DIR)/CMakeCache.txt" "$(BUILD_DIR)/CMakeFiles"
	$(CMAKE) -S "$(CURDIR)" -B "$(BUILD_DIR)" $(CONFIGURE_FLAGS) >/dev/null
	@mv "$(BUILD_DIR)/make-compiler.new" "$(BUILD_DIR)/make-compiler"
	+$(CMAKE) --build "$(BUILD_DIR)" --target orlo
	cp "$(BUILD_DIR)/orlo" "$(EXE)"

clean:
	rm -rf "$(BUILD_DIR)"
	rm -f "$(EXE)"

FORCE:
