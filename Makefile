# The two commands a newcomer needs: `make demo` and `make test`.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build test demo bench fuzz format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The debug build is shared with `make test`; system libraries' leaks at exit are not ours.
demo: build
	ASAN_OPTIONS=detect_leaks=0 $(BUILD_DIR)/vantrelle_console/vantrelle-console --demo

bench:
	$(MAKE) PRESET=release build
	bench/run-all build/release

# Every fuzz target under libFuzzer for a fixed number of executions (clang, build/fuzz).
fuzz: deps
	fuzz/run-fuzzers

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
