#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The pairing goals, measured in one run: the default simulated focus pull (1280 x 720, 60
# frames) recorded as a phone may record it (starting late, dropping frames, one frame off; and,
# starting late, as a scaled copy and as a portrait H.264 recording), each compensated with the
# pairing compensate finds by itself, against the same run's baselines: the frames compensated
# under the pairing they were made with (hand-paired), by count from the first frame queried
# (what a plain offset of 0 gives), and the raw breathing. Residual and breathing are the
# largest peak |m - 1| of measure's four bands, ppm. Then the exit status of compensate for
# videos that do not belong to the capture (a still scene, another recording).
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
    row "$what" "$dir/pull/capture.log" "$dir/$name" "$dir/$name-auto" "$dir/$name-hand" \
        "$dir/$name-count"
}
# One row: WHAT CAPTURE VIDEO AUTO_OUT HAND_OUT COUNT_OUT, the hand-paired output made.
row() {
    local what=$1 capture=$2 recording=$3 auto=$4 hand=$5 count=$6
    local line
    line=$("$video" compensate "$capture" "$recording" -o "$auto" 2>&1 |
        sed -n 's/^fsc-video: pairing: \(.*\) (from the pictures)$/\1/p')
    "$video" compensate "$capture" "$recording" -o "$count" --frame-offset 0 > /dev/null 2>&1 || true
    local a h c r
    a=$(peak "$auto")
    h=$(peak "$hand")
    c=$(peak "$count")
    r=$(peak "$recording")
    awk -v w="$what" -v l="$line" -v a="$a" -v h="$h" -v c="$c" -v r="$r" 'BEGIN {
        printf "| %s | %s | %d | %d | %d | %d | %.2f | %.2f %% |\n", w, l, a, h, c, r, a / h, 100 * a / r
    }'
}
# A phone recording of the pull that starts 10 frames late, simulated with OPTIONS into
# DIR/NAME; hand-paired, it is compensated at the offset it was made with.
phone() {
    local name=$1 what=$2 ext=$3
    shift 3
    "$video" simulate -o "$dir/$name" --record-start 10 "$@" > /dev/null
    "$video" compensate "$dir/$name/capture.log" "$dir/$name/raw.$ext" \
        -o "$dir/$name/hand.$ext" --frame-offset 10 > /dev/null 2>&1
    row "$what" "$dir/$name/capture.log" "$dir/$name/raw.$ext" "$dir/$name/auto.$ext" \
        "$dir/$name/hand.$ext" "$dir/$name/count.$ext"
}
run late "starts 10 frames late" $(seq 10 59)
run drops "drops frames 17, 33 and 48" $(seq 0 16) $(seq 18 32) $(seq 34 47) $(seq 49 59)
run one-off "one frame off (starts at the second)" $(seq 1 59)
phone scaled "scaled to 640 × 360, starting 10 frames late" mkv --record-size 640x360
phone rotated "portrait H.264 (rotation 90), starting 10 frames late" mp4 --rotate 90 --codec h264

# Videos that are not the capture's: refused with exit 10, nothing written.
echo
echo "| video against the pull's capture | exit status | output written |"
echo "|---|---:|---|"
"$video" simulate -o "$dir/still" --png --true-ratio 10000 > /dev/null
"$video" simulate -o "$dir/other" --png --sweep steps > /dev/null
refused() {
    local what=$1 recording=$2 status=0
    mkdir -p "$dir/refused"
    "$video" compensate "$dir/pull/capture.log" "$recording" -o "$dir/refused/out.mkv" \
        > /dev/null 2>&1 || status=$?
    local written=no
    [ -e "$dir/refused/out.mkv" ] && written=yes
    echo "| $what | $status | $written |"
    rm -rf "$dir/refused"
}
refused "a still scene (the same chart, a lens that does not breathe)" "$dir/still/raw"
refused "another recording (a calibration sweep through the AF table in steps)" "$dir/other/raw"
