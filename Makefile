# CorvelSSH: `make run` builds and starts the application, `make test` builds and runs every test.
# Both install what is missing first: `make run` what building and running need
# (scripts/install-deps), `make test` what the tests need too (scripts/install-deps --tests).

JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
DEPS_STAMP := .deps/.installed
TEST_DEPS_STAMP := .deps/.installed-tests
CMAKE_GEN := -G Ninja
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps test-deps run test build-debug build-release check-release check-fuzz install uninstall package bench fuzz clean

# What building and running need; `make test-deps` adds what the tests need.
deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --tests

$(DEPS_STAMP): scripts/install-deps $(wildcard scripts/patches/*/*.patch)
	scripts/install-deps

$(TEST_DEPS_STAMP): scripts/install-deps $(wildcard scripts/patches/*/*.patch)
	scripts/install-deps --tests

# The release tree `make run`, `make install` and `make package` use, with all they install.
build-release: $(DEPS_STAMP)
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCVL_BUILD_TESTS=OFF $(RELEASE_OPTIONS)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The same release build as CI keeps it: our code compiles without a warning (-Werror on our
# targets).
check-release:
	$(MAKE) build-release RELEASE_OPTIONS=-DCVL_WERROR=ON

run: build-release
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: starting CorvelSSH under Xvfb"; \
	  xvfb-run -a $(RELEASE_DIR)/bin/corvelssh; \
	else \
	  $(RELEASE_DIR)/bin/corvelssh; \
	fi

# PREFIX (default /usr/local) and DESTDIR pass through to cmake --install, which installs the
# stripped binary, as the package does. What `make install` puts in place is recorded, per
# DESTDIR and PREFIX, in INSTALL_RECORD-files.txt and -folders.txt; `make uninstall` with the
# same DESTDIR and PREFIX removes it again.
PREFIX ?= /usr/local
INSTALL_RECORD = $(abspath $(RELEASE_DIR))/install-records/$(shell printf '%s\n%s' '$(abspath $(DESTDIR))' '$(abspath $(PREFIX))' | sha256sum | cut -c1-16)
install: build-release
	CVL_INSTALL_RECORD="$(INSTALL_RECORD)" DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)" --strip

uninstall:
	cmake -DCVL_INSTALL_RECORD="$(INSTALL_RECORD)" -P cmake/Uninstall.cmake

# The Debian package, build/release/corvelssh_<version>_<arch>.deb.
package: build-release
	cd $(RELEASE_DIR) && cpack -G DEB

build-debug: $(TEST_DEPS_STAMP)
	cmake -S . -B $(DEBUG_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCVL_SANITIZE=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)

# The fuzz targets are compiled with clang first (check-fuzz). The package tests pack the
# release tree, which carries the hardening flags, and run the
# README's build, package and install commands on it. A skipped test fails the run unless it is
# one of the hardware tests (scripts/check-test-skips).
test: build-debug check-release check-fuzz
	cd $(DEBUG_DIR) && status=0 && \
	  CVL_PACKAGE_TREE=$(CURDIR)/$(RELEASE_DIR) ctest -L '^(unit|integration|ui|journey|screen|install)$$' \
	    --output-on-failure -j $(JOBS) --no-tests=error --output-junit $(CURDIR)/$(DEBUG_DIR)/test-results.xml || \
	  status=$$?; \
	  $(CURDIR)/scripts/check-test-skips $(CURDIR)/$(DEBUG_DIR)/test-results.xml || status=1; \
	  exit $$status

bench: $(TEST_DEPS_STAMP)
	bench/install-terminals
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCVL_BUILD_TESTS=ON -DCVL_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@set -e; for b in $(BENCH_DIR)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# The libFuzzer targets built with clang, as `make fuzz` builds them; `make test` builds them
# too, so the command cannot break unseen, but runs none.
check-fuzz: $(TEST_DEPS_STAMP)
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVL_BUILD_FUZZ=ON -DCVL_BUILD_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers

# Each fuzz target run for FUZZ_SECONDS, JOBS at once (not part of CI).
fuzz: check-fuzz
	fuzz/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
