#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The fsc-video demo: simulate a focus pull, compensate it with the library's answers in both
# modes, measure the raw and both compensated videos, then print the table of breathing before
# and after and write the side-by-side video and the magnification plot.
#
#   scripts/demo-video.sh DIR [--table-only] [-- SIMULATE OPTIONS...]
#
# DIR receives raw.mkv, capture.log, truth.csv (simulate), crop.mkv and warp.mkv (compensate),
# {raw,crop,warp}.csv and .json (measure), side-by-side.mkv and magnification.svg, and
# printed.txt, a copy of what the demo prints (scripts/readme-figures.sh reads it). Tools from
# build/default (FSC_VIDEO_BUILD overrides the build directory).
set -euo pipefail

dir=${1:?usage: scripts/demo-video.sh DIR [--table-only] [-- SIMULATE OPTIONS...]}
shift
report_options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --table-only) report_options+=(--table-only) ;;
        *) echo "demo-video: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ "${1:-}" != "--" ] || shift

build=${FSC_VIDEO_BUILD:-build/default}
video=$build/tools/fsc-video/fsc-video
report=$build/tools/fsc-video/fsc-video-report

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
    "$report" "$dir" --title "$title" "${report_options[@]}" ${FSC_VIDEO_STILL:+--still "$FSC_VIDEO_STILL" --still-png "$dir/still.png"}
} | tee "$dir/printed.txt"
