# Entry points for people and CI. Each target installs what is missing, configures
# and builds first, so both commands work on a fresh Debian 12 machine.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_WERROR=ON

.PHONY: all setup configure build run test bench package sanitize soak fuzz guide-pictures format clean

all: build

setup:
	./scripts/setup-debian.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j2

run: build
	./scripts/run-demo.sh $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j2

bench: build
	./scripts/run-bench.sh $(BUILD_DIR)

# the Debian package orvanta-sync_VERSION_ARCH.deb in the build folder
package: build
	cmake --build $(BUILD_DIR) --target package

# the same tests with address, leak and undefined-behaviour sanitizers, no recovery;
# the suppressions name leaks of the map engine and its libraries only, each with whose
# it is (tests/sanitizer/lsan.supp)
SANITIZE_DIR ?= build-asan
sanitize: setup
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DORVANTA_SANITIZE=ON -DORVANTA_BUILD_BENCH=OFF
	cmake --build $(SANITIZE_DIR) -j2
	cd $(SANITIZE_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j2

# every fuzz target for FUZZ_SECONDS each (clang, build-fuzz/; see docs/reliability.md)
FUZZ_SECONDS ?= 600
fuzz: setup
	./scripts/fuzz.sh $(FUZZ_SECONDS)

# random real input for SOAK_MINUTES on the sanitizer build, under Xvfb (docs/reliability.md)
SOAK_MINUTES ?= 60
soak: setup
	./scripts/soak.sh $(SOAK_MINUTES)

# the user guide's pictures, made by the program itself on the demo
guide-pictures: build
	./scripts/make-guide-pictures.sh $(BUILD_DIR)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
