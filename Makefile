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

# The install-and-consume tests build a consumer through pkg-config.
.PHONY: deps-packaging
deps-packaging: deps
	scripts/install-deps.sh packaging
test: deps-packaging

# fsc-replay: the offline replay tool, and the demo that replays the bundled focus-pull capture.
.PHONY: replay demo

REPLAY := build/default/tools/fsc-replay/fsc-replay
DEMO_PLOT := build/demo/focus-pull.svg

replay:
	scripts/install-deps.sh core replay
	cmake --preset default
	cmake --build --preset default

demo: replay
	mkdir -p $(dir $(DEMO_PLOT))
	$(REPLAY) tools/fsc-replay/examples/focus-pull.log --plot $(DEMO_PLOT)
