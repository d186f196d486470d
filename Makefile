# The two commands a newcomer needs: `make demo` and `make test`.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build test test-offline check-minimal demo app-configure install package bench fuzz format clean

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

# The programs and their suite without the demo and the overlay; neither program may carry
# the demo's code (CI runs it after the suite).
check-minimal: deps
	scripts/check-minimal-build

# The programs alone, optimised and without sanitizers, in build/app: the demo builds
# only the console (with its plug-in), install and package build every program.
APP_DIR := build/app
PREFIX ?= /usr/local

app-configure: deps
	@test -f $(APP_DIR)/build.ninja || cmake --preset app

demo: app-configure
	cmake --build --preset app --target vantrelle-console
	$(APP_DIR)/vantrelle_console/vantrelle-console --demo

install: app-configure
	cmake --build --preset app
	cmake --install $(APP_DIR) --prefix $(PREFIX)

# A Debian package in build/app; lintian's verdict when it is installed.
package: app-configure
	cmake --build --preset app
	cd $(APP_DIR) && cpack -G DEB
	@if command -v lintian >/dev/null; then lintian $(APP_DIR)/vantrelle-console_*.deb; fi

bench:
	$(MAKE) PRESET=release build
	bench/run-all build/release

# Every fuzz target under libFuzzer for a fixed number of executions (clang, build/fuzz).
fuzz:
	@scripts/install-deps fuzz
	fuzz/run-fuzzers

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
