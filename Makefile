# The two commands a newcomer needs: `make demo` and `make test`.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build test demo bench format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

demo: build
	@if [ -x $(BUILD_DIR)/vantrelle_console/vantrelle-console ]; then \
	  $(BUILD_DIR)/vantrelle_console/vantrelle-console --demo; \
	else \
	  echo "The console window is not built yet: only the device libraries and their tests exist."; \
	  echo "Run 'make test' to build and check them."; \
	  exit 1; \
	fi

bench:
	$(MAKE) PRESET=release build
	bench/run-all build/release

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
