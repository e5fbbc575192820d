# One-line commands over the CMake presets. Each target installs what it needs first.

.PHONY: all deps build test clean

all: build

deps:
	scripts/install-deps.sh core

build: deps
	cmake --preset default
	cmake --build --preset default

test: build
	ctest --preset default

clean:
	rm -rf build

.PHONY: bench instruction-count

# Release build of the benchmarks, then all of them.
bench:
	scripts/install-deps.sh core perf
	cmake --preset release
	cmake --build --preset release
	build/release/bench/fsc_bench

# Instructions per call of features 4, 5 and 8 under callgrind, and the budget check.
instruction-count:
	scripts/instruction-count.sh --check

# The install-and-consume tests build a consumer through pkg-config.
.PHONY: deps-packaging
deps-packaging: deps
	scripts/install-deps.sh packaging
test: deps-packaging
