#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The fsc-video demo: simulate a focus pull, compensate it with the library's answers in both
# modes, measure the raw and both compensated videos, then make the report: the page to open in
# a browser, which prints the table of breathing before and after.
#
#   scripts/demo-video.sh DIR [-- SIMULATE OPTIONS...]
#
# DIR receives raw.mkv, capture.log, truth.csv (simulate), crop.mkv and warp.mkv (compensate),
# {raw,crop,warp}.csv and .json (measure), report/index.html and report/side-by-side.webm
# (report), and printed.txt, a copy of what the demo prints (scripts/readme-figures.sh reads
# it). Tools from build/default (FSC_VIDEO_BUILD overrides the build directory).
set -euo pipefail

dir=${1:?usage: scripts/demo-video.sh DIR [-- SIMULATE OPTIONS...]}
shift
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    echo "demo-video: unknown option $1" >&2
    exit 2
fi
[ "${1:-}" != "--" ] || shift

build=${FSC_VIDEO_BUILD:-build/default}
video=$build/tools/fsc-video/fsc-video

rm -rf "$dir"
mkdir -p "$dir"
{
    "$video" simulate -o "$dir" "$@"
    "$video" compensate "$dir/capture.log" "$dir/raw.mkv" -o "$dir/warp.mkv" --mode warp
    "$video" compensate "$dir/capture.log" "$dir/raw.mkv" -o "$dir/crop.mkv" --mode crop
    for name in raw crop warp; do
        echo "== measure $name.mkv"
        "$video" measure "$dir/$name.mkv" --csv "$dir/$name.csv" --json "$dir/$name.json"
    done
    title="fsc-video simulate ${*:-(defaults)}: magnification per frame"
    noise=$(awk '$1 == "--noise" { print $2 }' <<<"$*")
    "$video" report "$dir/capture.log" "$dir/raw.mkv" -o "$dir/report" --truth "$dir/truth.csv" \
        --title "$title" ${noise:+--noise "$noise"}
} | tee "$dir/printed.txt"
