#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that a fresh machine lacks for one or more parts of the build.
#
#   scripts/install-deps.sh [GROUP...]     groups: core (default), perf, packaging, replay, video, arm64,
#                                          sanitize, fuzz, abi, python, browser
#
# Only missing packages are installed, with apt-get; that needs root. Without root the script
# names the missing packages and the command to run, and fails. With FSC_SKIP_DEPS=1, or on a
# system without Debian's package tools, it checks nothing and says so: the build then finds
# what it needs, or names what it lacks.
set -euo pipefail

if [ "${FSC_SKIP_DEPS:-0}" = 1 ]; then
    echo "install-deps: skipped (FSC_SKIP_DEPS=1): $*"
    exit 0
fi
if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
    echo "install-deps: skipped: not a Debian system, install the packages of group(s) '$*' yourself"
    exit 0
fi

declare -A GROUPS_PACKAGES=(
    [core]="cmake ninja-build g++ make binutils googletest libgtest-dev libgmock-dev"
    [perf]="valgrind libbenchmark-dev time"
    [packaging]="pkgconf"
    [replay]="libcli11-dev nlohmann-json3-dev zlib1g-dev"  # fsc-replay: command line, JSON, gzip
    # fsc-video: images and registration; recordings read and written through FFmpeg's libraries
    # (found with pkgconf), the ffmpeg command for the tests and the speed script; command line, JSON
    [video]="libopencv-dev libcli11-dev nlohmann-json3-dev pkgconf libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg"
    [arm64]="g++-aarch64-linux-gnu qemu-user googletest"
    [sanitize]="clang libclang-rt-dev"
    [fuzz]="clang libclang-rt-dev"
    [abi]="abigail-tools"
    # The report's browser test: Debian's chromium, and node with npm for playwright-core
    # (npm ci in tests/browser)
    [browser]="chromium nodejs:node npm:npm"
    # The Python module for Debian's python3: headers, pybind11, numpy, pytest, pandas for
    # to_pandas(), and what `pip install --no-build-isolation .` builds with (pip, venv,
    # setuptools, wheel) and the module links (nlohmann-json, zlib); the tuning notebook's
    # kernel, its executor and reader, its plots and their inline display (ipykernel,
    # nbclient, nbformat, matplotlib, matplotlib-inline); Dask's distributed
    # scheduler for fsc.batch, which runs a corpus of recordings one task per recording on a
    # local cluster or a shared one, retrying a task whose worker is lost (python3-distributed)
    [python]="python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-pandas python3-pip python3-venv python3-setuptools python3-wheel nlohmann-json3-dev zlib1g-dev python3-ipykernel python3-nbclient python3-nbformat python3-matplotlib python3-matplotlib-inline python3-distributed"
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(core)

missing=()
for group in "${groups[@]}"; do
    packages=${GROUPS_PACKAGES[$group]:-}
    if [ -z "$packages" ]; then
        echo "install-deps: unknown group '$group' (known: ${!GROUPS_PACKAGES[*]})" >&2
        exit 2
    fi
    for package in $packages; do
        # PACKAGE:COMMAND counts as present when COMMAND is on PATH, whoever installed it: a
        # Node.js from another source brings its own npm, which Debian's npm package conflicts with.
        if [[ $package == *:* ]]; then
            command -v "${package#*:}" > /dev/null && continue
            package=${package%%:*}
        fi
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
done

# The browser group also brings the browser test's npm packages (playwright-core, as
# tests/browser/package-lock.json pins it), installed with npm ci where they are missing or
# older than the lock file. That needs node and npm, so it runs after the packages.
browser_packages() {
    local dir
    dir=$(cd "$(dirname "$0")/../tests/browser" && pwd)
    [[ " ${groups[*]} " == *" browser "* ]] || return 0
    if [ -d "$dir/node_modules/playwright-core" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
        return 0
    fi
    echo "install-deps: npm ci in tests/browser"
    if ! (cd "$dir" && npm ci --no-audit --no-fund); then
        echo "install-deps: npm ci failed; run: (cd tests/browser && npm ci), or set FSC_BROWSER_TEST=skip" >&2
        exit 1
    fi
}

if [ ${#missing[@]} -eq 0 ]; then
    browser_packages
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: installing needs root; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
browser_packages
