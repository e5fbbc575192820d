# One-line commands over the CMake presets. Each target installs what it needs first.

.PHONY: all deps build test clean replay demo

all: build

# The host build: the library, its tests, the install-and-consume tests (pkg-config) and
# fsc-replay with its tests (command line and JSON packages).
deps:
	scripts/install-deps.sh core packaging replay

build: deps
	cmake --preset default
	cmake --build --preset default

test: build
	ctest --preset default

clean:
	rm -rf build

# fsc-replay: the offline replay tool, and the demo that replays the bundled focus-pull capture.
REPLAY := build/default/tools/fsc-replay/fsc-replay
DEMO_PLOT := build/demo/focus-pull.svg

replay: build

demo: replay
	mkdir -p $(dir $(DEMO_PLOT))
	$(REPLAY) tools/fsc-replay/examples/focus-pull.log --plot $(DEMO_PLOT)

.PHONY: bench instruction-count

# Release build of the benchmarks, then all of them.
bench:
	scripts/install-deps.sh core perf
	cmake --preset release
	cmake --build --preset release --target fsc_bench
	build/release/bench/fsc_bench

# Instructions per call of features 4, 5 and 8 under callgrind, and the budget check.
instruction-count:
	scripts/instruction-count.sh --check
