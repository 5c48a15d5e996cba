# CorvelSSH: `make run` builds and starts the application, `make test` builds and runs every test.
# Both install what is missing first (scripts/install-deps).

JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
DEPS_STAMP := .deps/.installed
CMAKE_GEN := -G Ninja
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps run test build-debug build-release install package bench fuzz clean

deps:
	scripts/install-deps

$(DEPS_STAMP): scripts/install-deps $(wildcard scripts/patches/*/*.patch)
	scripts/install-deps

build-release: $(DEPS_STAMP)
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCVL_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target corvelssh

run: build-release
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: starting CorvelSSH under Xvfb"; \
	  xvfb-run -a $(RELEASE_DIR)/bin/corvelssh; \
	else \
	  $(RELEASE_DIR)/bin/corvelssh; \
	fi

# PREFIX (default /usr/local) and DESTDIR pass through to cmake --install.
PREFIX ?= /usr/local
install: build-release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)"

# The Debian package, build/release/corvelssh_<version>_<arch>.deb.
package: build-release
	cd $(RELEASE_DIR) && cpack -G DEB

build-debug: $(DEPS_STAMP)
	cmake -S . -B $(DEBUG_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCVL_SANITIZE=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)

test: build-debug
	cd $(DEBUG_DIR) && ctest -L 'unit|integration|ui|journey|screen' --output-on-failure -j $(JOBS) --no-tests=error

bench: $(DEPS_STAMP)
	bench/install-terminals
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCVL_BUILD_TESTS=ON -DCVL_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@set -e; for b in $(BENCH_DIR)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# libFuzzer targets built with clang, each run for FUZZ_SECONDS, JOBS at once (not part of CI).
fuzz: $(DEPS_STAMP)
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVL_BUILD_FUZZ=ON -DCVL_BUILD_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	fuzz/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
