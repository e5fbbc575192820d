#!/usr/bin/env bash
# The fsc-video demo: simulate a focus pull, compensate it with the library's answers in both
# modes, measure the raw and both compensated videos, then print the table of breathing before
# and after and write the side-by-side video and the magnification plot.
#
#   scripts/demo-video.sh DIR [--table-only] [--resting-lens] [-- SIMULATE OPTIONS...]
#
# --resting-lens compensates with the capture of a pipeline that also reports where the lens
# rests before its first move (an AF update for frame 0 at 0 %, to dac_Inf), as the
# integration guide asks: capture-resting.log, simulate's capture with that one update added
# after the calibration lines.
#
# DIR receives raw.mkv, capture.log, truth.csv (simulate), crop.mkv and warp.mkv (compensate),
# {raw,crop,warp}.csv and .json (measure), side-by-side.mkv and magnification.svg. Tools from
# build/default (FSC_VIDEO_BUILD overrides the build directory).
set -euo pipefail

dir=${1:?usage: scripts/demo-video.sh DIR [--table-only] [-- SIMULATE OPTIONS...]}
shift
report_options=()
resting=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --table-only) report_options+=(--table-only) ;;
        --resting-lens) resting=1 ;;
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
"$video" simulate -o "$dir" "$@"
capture=$dir/capture.log
if [ -n "$resting" ]; then
    capture=$dir/capture-resting.log
    dac_inf=$(sed -n 's/.*dac_Inf(\([0-9-]*\)).*/\1/p' "$dir/capture.log" | head -n 1)
    awk -v rest="D/AlgoFSC: updateDAC_ALL: 0,0,$dac_inf" \
        '{ print } /readout_time_mus\(/ && !done { print rest; done = 1 }' \
        "$dir/capture.log" > "$capture"
fi
"$video" compensate "$capture" "$dir/raw.mkv" -o "$dir/warp.mkv" --mode warp
"$video" compensate "$capture" "$dir/raw.mkv" -o "$dir/crop.mkv" --mode crop
for name in raw crop warp; do
    echo "== measure $name.mkv"
    "$video" measure "$dir/$name.mkv" --csv "$dir/$name.csv" --json "$dir/$name.json"
done
title="fsc-video simulate ${*:-(defaults)}${resting:+, resting lens reported}: magnification per frame"
"$report" "$dir" --title "$title" "${report_options[@]}" ${FSC_VIDEO_STILL:+--still "$FSC_VIDEO_STILL" --still-png "$dir/still.png"}
