#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The report's browser test (report.test.js): on REPORT_DIR (a report with printed.txt one level
# up, as the demo leaves it), or on a small focus pull it simulates and reports itself with the
# fsc-video named by FSC_VIDEO into FSC_REPORT_WORK. make test installs what it needs (Debian's
# chromium and node, and npm ci here); where any of it is missing the test fails with the command
# that installs it, unless FSC_BROWSER_TEST=skip, which turns the failure into a skip (exit 77,
# which ctest counts as skipped).
#
#   tests/browser/run.sh [REPORT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# missing WHAT COMMAND: the test cannot run; fails, or skips where the caller asked for that.
missing() {
    if [ "${FSC_BROWSER_TEST:-}" = skip ]; then
        echo "report browser test skipped (FSC_BROWSER_TEST=skip): $1"
        exit 77
    fi
    echo "report browser test cannot run: $1; run: $2 (or set FSC_BROWSER_TEST=skip)" >&2
    exit 1
}

browser=${FSC_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || missing "no chromium" "scripts/install-deps.sh browser"
command -v node > /dev/null || missing "no node" "scripts/install-deps.sh browser"
[ -d "$here/node_modules/playwright-core" ] ||
    missing "no playwright-core in tests/browser/node_modules" "(cd tests/browser && npm ci)"
export FSC_CHROMIUM=$browser

if [ $# -gt 0 ]; then
    FSC_REPORT_DIR=$(cd "$1" && pwd)
    export FSC_REPORT_DIR
else
    work=${FSC_REPORT_WORK:?FSC_REPORT_WORK names where the small report goes}
    video=${FSC_VIDEO:?FSC_VIDEO names the fsc-video to report with}
    rm -rf "$work"
    mkdir -p "$work"
    # 48 frames: the test clicks frame 37.
    "$video" simulate -o "$work" --frames 48 --size 640x360 > /dev/null
    "$video" report "$work/capture.log" "$work/raw.mkv" -o "$work/report" \
        --truth "$work/truth.csv" --title "browser test: a focus pull of 48 frames" \
        | tee "$work/printed.txt"
    export FSC_REPORT_DIR=$work/report
fi
cd "$here"
node --test report.test.js
