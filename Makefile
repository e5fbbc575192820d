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
