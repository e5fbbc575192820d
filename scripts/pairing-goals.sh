#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The pairing goals, measured in one run: the default simulated focus pull (1280 x 720, 60
# frames) recorded as a phone may record it (starting late, dropping frames, one frame off),
# each compensated with the pairing compensate finds by itself, against the same run's
# baselines: the frames compensated under the pairing they were made with (hand-paired), by
# count from the first frame queried (what a plain offset of 0 gives), and the raw breathing.
# Residual and breathing are the largest peak |m - 1| of measure's four bands, ppm.
#
#   scripts/pairing-goals.sh [DIR]
#
# DIR (default build/pairing-goals) receives the simulation, the recordings and their outputs.
# Tools from build/default (FSC_VIDEO_BUILD overrides the build directory).
set -euo pipefail

dir=${1:-build/pairing-goals}
build=${FSC_VIDEO_BUILD:-build/default}
video=$build/tools/fsc-video/fsc-video
export FSC_LOG_STDERR=0

rm -rf "$dir"
mkdir -p "$dir"
"$video" simulate -o "$dir/pull" --png > /dev/null
mkdir -p "$dir/paired"
"$video" compensate "$dir/pull/capture.log" "$dir/pull/raw" -o "$dir/paired" \
    --frame-offset 0 > /dev/null 2>&1

# DIR/NAME holding the source frames listed, renumbered from 0.
recording() {
    local source=$1 target=$2
    shift 2
    mkdir -p "$target"
    local k=0
    for f in "$@"; do
        cp "$source/$(printf %05d "$f").png" "$target/$(printf %05d "$k").png"
        k=$((k + 1))
    done
}

# The largest band peak measure prints for a video, ppm.
peak() {
    "$video" measure "$1" | awk '$1 ~ /^(top|middle|bottom|whole)$/ && $3 > p { p = $3 } END { printf "%.0f", p }'
}

echo "| recording | pairing found | residual, automatic | hand-paired | by count | raw breathing | automatic / hand-paired | automatic / raw |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
run() {
    local name=$1 what=$2
    shift 2
    recording "$dir/pull/raw" "$dir/$name" "$@"
    recording "$dir/paired" "$dir/$name-hand" "$@"
    mkdir -p "$dir/$name-auto" "$dir/$name-count"
    local line
    line=$("$video" compensate "$dir/pull/capture.log" "$dir/$name" -o "$dir/$name-auto" 2>&1 |
        sed -n 's/^fsc-video: pairing: \(.*\) (from the pictures)$/\1/p')
    "$video" compensate "$dir/pull/capture.log" "$dir/$name" -o "$dir/$name-count" \
        --frame-offset 0 > /dev/null 2>&1 || true
    local auto hand count raw
    auto=$(peak "$dir/$name-auto")
    hand=$(peak "$dir/$name-hand")
    count=$(peak "$dir/$name-count")
    raw=$(peak "$dir/$name")
    awk -v w="$what" -v l="$line" -v a="$auto" -v h="$hand" -v c="$count" -v r="$raw" 'BEGIN {
        printf "| %s | %s | %d | %d | %d | %d | %.2f | %.2f %% |\n", w, l, a, h, c, r, a / h, 100 * a / r
    }'
}
run late "starts 10 frames late" $(seq 10 59)
run drops "drops frames 17, 33 and 48" $(seq 0 16) $(seq 18 32) $(seq 34 47) $(seq 49 59)
run one-off "one frame off (starts at the second)" $(seq 1 59)
