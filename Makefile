# kx — top-level build.  Every target runs the setup check first.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
BUILD ?= build
ASAN  ?= build-asan
FUZZ  ?= build-fuzz
PREFIX ?= /usr/local
# Extra CMake settings for the configured builds (CI: -DKX_WERROR=ON).
CMAKE_FLAGS ?=

.PHONY: all setup configure test test-fast test-asan run bench fuzz clean install

all: setup configure
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@bash scripts/setup.sh

configure:
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# The whole suite, then the whole suite again under ASan + UBSan.
test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-asan

test-asan: setup
	@test -f $(ASAN)/build.ninja || cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

test-fast: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: all
	@bash scripts/seed-drive.sh $(BUILD)/kxdrive $(BUILD)/kx
	$(BUILD)/kx pc --drive $(BUILD)/kxdrive

# kx into $(PREFIX)/bin (DESTDIR is honoured, for packaging).
install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Benchmarks measure an optimised build of their own (Release: -O3).
BENCH ?= build-bench
bench: setup
	@test -f $(BENCH)/build.ninja || cmake -S . -B $(BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH) -j $(JOBS)
	@bash scripts/bench.sh $(BENCH)

fuzz: setup
	@test -f $(FUZZ)/build.ninja || CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCH)
