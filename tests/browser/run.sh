#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The report's browser test (report.test.js) where a browser and playwright-core are there:
# on REPORT_DIR (a report with printed.txt one level up, as the demo leaves it), or on a small
# focus pull it simulates and reports itself with the fsc-video named by FSC_VIDEO into
# FSC_REPORT_WORK. Without chromium or node_modules it says so and exits 77, which ctest counts
# as skipped (.ci/run installs both: apt-get install chromium; npm ci here).
#
#   tests/browser/run.sh [REPORT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

browser=${FSC_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ] || ! command -v node > /dev/null; then
    echo "report browser test skipped: no chromium or node (apt-get install chromium nodejs)"
    exit 77
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
    echo "report browser test skipped: no playwright-core (npm ci in tests/browser)"
    exit 77
fi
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
