# SPDX-License-Identifier: Apache-2.0
# One-line commands over the CMake presets. Each target installs what it needs first.

# Tests run in parallel on every processor of the machine unless JOBS says otherwise.
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps build test clean replay demo demo-video video-goals bench-video

all: build

# The host build: the library, its tests, the install-and-consume tests (pkg-config),
# fsc-replay with its tests (command line and JSON packages) and the Python module with its
# pytest suite (pybind11, numpy, pytest).
# Each step installs only what is missing (Debian, as root); FSC_SKIP_DEPS=1 or a system that
# is not Debian skips it with a note.
deps:
	scripts/install-deps.sh core packaging replay video python

# The suite also needs what the report's browser test runs in: Debian's chromium and node, and
# playwright-core from tests/browser's lock file. FSC_BROWSER_TEST=skip leaves them out, and
# the browser test then skips instead of failing.
test-deps:
	@if [ "$${FSC_BROWSER_TEST:-}" = skip ]; then \
		echo "make test: the browser test skipped (FSC_BROWSER_TEST=skip)"; \
	else \
		scripts/install-deps.sh browser; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default

test: build test-deps
	ctest --preset default --parallel $(JOBS)

clean:
	rm -rf build

# fsc-replay: the offline replay tool, and the demo that replays the bundled focus-pull capture.
REPLAY := build/default/tools/fsc-replay/fsc-replay
DEMO_PLOT := build/demo/focus-pull.svg

replay: build

demo: replay
	mkdir -p $(dir $(DEMO_PLOT))
	$(REPLAY) examples/focus-pull.log --plot $(DEMO_PLOT)
	$(MAKE) --no-print-directory demo-video

# fsc-video: a focus pull simulated, compensated with the library's answers (warp and crop) and
# measured; the table printed and the report (build/demo-video/report/index.html, the page to
# open in a browser, with the side-by-side video it shows).
demo-video: build
	scripts/demo-video.sh build/demo-video

# The measured goals of fsc-video (the table of docs/video.md): four variants of the focus pull and the
# warp's speed against cv::warpAffine.
video-goals: build
	scripts/video-goals.sh build/video-goals

bench-video: build
	build/default/tools/fsc-video/fsc-video-bench

# The Python module installed twice outside the build tree and imported there: by
# `cmake --install` into a scratch prefix, and by `pip install --no-build-isolation .` into a
# scratch virtual environment that sees Debian's numpy.
.PHONY: python-install-check
python-install-check: build
	scripts/python-install-check.sh build/default build/python-install-check

# fsc.batch over a small simulated corpus on the default local cluster (one worker process per
# processor): four focus pulls, as recorded and as a phone might record them (late start,
# dropped frames, H.264), and one whose lens breathes more than its capture says, which fails.
# The table, the index page and each recording's report in build/demo-batch (open
# build/demo-batch/index.html).
DEMO_BATCH := build/demo-batch
DEMO_BATCH_VIDEO := build/default/tools/fsc-video/fsc-video
DEMO_BATCH_PULL := --frames 48 --size 640x360
.PHONY: demo-batch
demo-batch: build
	rm -rf $(DEMO_BATCH)
	mkdir -p $(DEMO_BATCH)/corpus
	$(DEMO_BATCH_VIDEO) simulate -o $(DEMO_BATCH)/corpus/pull $(DEMO_BATCH_PULL)
	$(DEMO_BATCH_VIDEO) simulate -o $(DEMO_BATCH)/corpus/late $(DEMO_BATCH_PULL) --record-start 6
	$(DEMO_BATCH_VIDEO) simulate -o $(DEMO_BATCH)/corpus/drops $(DEMO_BATCH_PULL) --drop 11,23
	$(DEMO_BATCH_VIDEO) simulate -o $(DEMO_BATCH)/corpus/phone $(DEMO_BATCH_PULL) --codec h264
	$(DEMO_BATCH_VIDEO) simulate -o $(DEMO_BATCH)/corpus/strong $(DEMO_BATCH_PULL) --true-ratio 11500
	printf '%s\n' 'id,capture,video,module,scene' \
		'pull,pull/capture.log,pull/raw.mkv,A,chart' \
		'late-start,late/capture.log,late/raw.mkv,A,chart' \
		'dropped-frames,drops/capture.log,drops/raw.mkv,A,chart' \
		'phone-h264,phone/capture.log,phone/raw.mp4,B,chart' \
		'lens-breathes-more,strong/capture.log,strong/raw.mkv,B,chart' \
		> $(DEMO_BATCH)/corpus/manifest.csv
	PYTHONPATH=$(CURDIR)/build/default/python /usr/bin/python3 -m fsc.batch \
		$(DEMO_BATCH)/corpus/manifest.csv -o $(DEMO_BATCH) --reports --fsc-video $(DEMO_BATCH_VIDEO)

# The tuning notebook executed and its outputs (the text and the inline figures) stored in
# examples/notebooks/tuning.ipynb, as they are committed; its files in build/notebook/tuning,
# and its plot breathing.png copied to docs/python-tuning.png. The suite checks that the
# committed outputs have the shape of a fresh run's: run this after changing the notebook.
.PHONY: notebook
notebook: build
	PYTHONPATH=$(CURDIR)/build/default/python /usr/bin/python3 examples/notebooks/execute.py \
		examples/notebooks/tuning.ipynb --work $(CURDIR)/build/notebook/tuning
	cp build/notebook/tuning/breathing.png docs/python-tuning.png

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

# aarch64: cross-build with the Debian cross compiler and run the whole suite under qemu-aarch64.
.PHONY: test-arm64
test-arm64:
	scripts/install-deps.sh core packaging replay arm64
	cmake --preset arm64
	cmake --build --preset arm64
	ctest --preset arm64 --parallel $(JOBS)

# The whole suite built with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
.PHONY: test-sanitize
test-sanitize:
	scripts/install-deps.sh core packaging replay sanitize
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize --parallel $(JOBS)

# Several instances on several threads under clang's ThreadSanitizer: the concurrency test with
# the library's sources built into it, and fsc-replay's reading, replay and output threads.
.PHONY: test-thread
test-thread:
	scripts/install-deps.sh core packaging replay sanitize
	cmake --preset thread
	cmake --build --preset thread
	ctest --preset thread --parallel $(JOBS)

# The libFuzzer targets over their committed seed corpora, any finding fails: the library's
# interface for FUZZ_SECONDS seconds, then the capture's line reader against its reference
# splitter for FUZZ_LINES_SECONDS (make fuzz-capture runs that one alone). New inputs go to
# build/fuzz/fuzz/corpus/NAME, findings to build/fuzz/fuzz/findings/NAME.
FUZZ_SECONDS ?= 60
FUZZ_LINES_SECONDS ?= 30
.PHONY: fuzz fuzz-build fuzz-capture
fuzz-build:
	scripts/install-deps.sh core fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz: fuzz-build
	fuzz/run-fuzzer.sh build/fuzz/fuzz/fsc_fuzz_interface fuzz/corpus $(FUZZ_SECONDS)
	fuzz/run-fuzzer.sh build/fuzz/fuzz/fsc_fuzz_lines fuzz/corpus-lines $(FUZZ_LINES_SECONDS)

fuzz-capture: fuzz-build
	fuzz/run-fuzzer.sh build/fuzz/fuzz/fsc_fuzz_lines fuzz/corpus-lines $(FUZZ_LINES_SECONDS)

# The exported interface of libfsc.so against the committed ABI baseline; abi-update rewrites
# the baseline after a deliberate interface change.
.PHONY: abi-check abi-update
abi-check: build
	scripts/install-deps.sh abi
	scripts/abi.sh check build/default/src/libfsc.so abi/libfsc.abi

abi-update: build
	scripts/install-deps.sh abi
	scripts/abi.sh update build/default/src/libfsc.so abi/libfsc.abi

# fsc-video calibrate: the tuning loop on a simulated focus sweep whose lens breathes more than
# its capture says; prints the residual breathing before and after (docs/tuning.md).
.PHONY: demo-calibrate
demo-calibrate: build
	scripts/demo-calibrate.sh build/default/tools/fsc-video/fsc-video build/demo-calibrate

# The demo tables and figures of the README and docs/*.md rewritten from what the demos print
# (scripts/readme-figures.sh; CI runs it with --check after the demos).
.PHONY: readme-figures
readme-figures: demo demo-calibrate
	scripts/readme-figures.sh

# Every C++ source and header of the tree as .clang-format lays it out.
.PHONY: format-check
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
