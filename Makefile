# The two commands a newcomer needs: `make demo` and `make test`.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build test test-offline demo bench format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The same suite where only the loopback exists: a test that reaches beyond it fails.
test-offline: build
	scripts/run-without-network ctest --preset $(PRESET)

# The debug build is shared with `make test`; system libraries' leaks at exit are not ours.
demo: build
	ASAN_OPTIONS=detect_leaks=0 $(BUILD_DIR)/vantrelle_console/vantrelle-console --demo

bench:
	$(MAKE) PRESET=release build
	bench/run-all build/release

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
