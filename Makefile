# The README's two commands: `make run` starts Kelvor, `make test` passes the tests.
# Both install what is missing first (scripts/setup) and build what changed.

JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
CLANG_BUILD := build-clang
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Let ccache reuse objects between clones of the project (CI builds a fresh clone every time).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run test setup configure build build-asan build-clang check check-asan check-clang bench fuzz clean

# The benchmark programs: bench/<name>.cpp builds build/bench/bench_<name>.
BENCHES := $(patsubst bench/%.cpp,bench_%,$(wildcard bench/*.cpp))

# Only the app and what it links, not the tests and benchmarks.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Kelvor
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: no display here, so kelvor runs offscreen" >&2; export QT_QPA_PLATFORM=offscreen; fi; \
	  exec $(BUILD)/Kelvor/app/kelvor

test: check check-clang check-asan

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan: setup
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DKELVOR_SANITIZE=ON -DKELVOR_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# Every target, tests included, built with clang-16 as well, so the code stays portable C++ that
# clang's tools can read. make test only reads the programs' own code with it (check-clang).
build-clang: setup
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(CLANG_BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)

check: build
	scripts/test-env ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The programs' own code read by clang-16 with warnings as errors (front end only, no objects): a
# warning only clang gives fails make test as a g++ one does. scripts/clang-check --all reads the
# tests too.
check-clang: build
	@scripts/clang-check $(BUILD)

check-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/test-env ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(BENCHES)
	@for b in $(BENCHES); do echo "== $$b"; scripts/test-env $(BUILD)/bench/$$b || exit 1; done

# Every fuzz target for FUZZ_SECONDS (default 60) each, built with clang-16; see scripts/fuzz.
FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) build-fuzz
