#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The cost of `fsc-video report` on a long recording, next to `fsc-video compensate` of the same
# recording in the same run (a benchmark, not a test).
#
#   scripts/report-long.sh [FRAMES] [WIDTHxHEIGHT] [LARGE]
#   # defaults: 600 frames of 1280x720; LARGE 1920x1080 (none: skip that run)
#
# Simulates a focus pull of FRAMES frames in H.264, then runs compensate (warp, paired from the
# pictures) and report (paired from the pictures, the side-by-side video included) on it, one
# after the other, and prints the wall time and peak resident memory of both, the report's time
# over compensate's, the page's size and the video's size and bit rate, and the machine's load
# around the runs. Then the report of a pull of as many frames at the LARGE size, for its peak
# resident memory. Made in a temporary directory, removed afterwards. Needs the default build
# (make build) and /usr/bin/time (scripts/install-deps.sh perf).
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-600}
size=${2:-1280x720}
large=${3:-1920x1080}
video=${FSC_VIDEO:-build/default/tools/fsc-video/fsc-video}  # another build's tool by FSC_VIDEO
name=report-long
. scripts/measured-runs.sh
require_programs

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$video" simulate -o "$work/clip" --frames "$frames" --size "$size" --codec h264 > /dev/null
cat "$work/clip/raw.mp4" > /dev/null  # read from the page cache from here on

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r compensate_seconds compensate_kb < <(measured "%e %M" \
    "$video" compensate "$work/clip/capture.log" \
    "$work/clip/raw.mp4" -o "$work/compensated.mp4")
read -r report_seconds report_kb < <(measured "%e %M" \
    "$video" report "$work/clip/capture.log" \
    "$work/clip/raw.mp4" -o "$work/report")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
page_bytes=$(stat -c %s "$work/report/index.html")
video_bytes=$(stat -c %s "$work/report/side-by-side.webm")
fps=30  # simulate's frame rate

large_line="report at $large: not run"
if [ "$large" != none ]; then
    "$video" simulate -o "$work/large" --frames "$frames" --size "$large" --codec h264 > /dev/null
    read -r large_seconds large_kb < <(measured "%e %M" \
        "$video" report "$work/large/capture.log" \
        "$work/large/raw.mp4" -o "$work/large-report")
    large_line=$(awk -v s="$large_seconds" -v k="$large_kb" -v size="$large" \
        'BEGIN { printf "fsc-video report at %s: %6.1f s  peak %5.0f MB resident", size, s, k / 1024 }')
fi

awk -v frames="$frames" -v size="$size" -v cs="$compensate_seconds" -v rs="$report_seconds" \
    -v ck="$compensate_kb" -v rk="$report_kb" -v page="$page_bytes" -v vb="$video_bytes" \
    -v fps="$fps" -v lb="$load_before" -v la="$load_after" 'BEGIN {
    printf "recording: %d frames of %s (%.0f s at %d fps), H.264\n", frames, size, frames / fps, fps
    printf "fsc-video compensate: %6.1f s  peak %5.0f MB resident\n", cs, ck / 1024
    printf "fsc-video report:     %6.1f s  peak %5.0f MB resident\n", rs, rk / 1024
    printf "time ratio (report / compensate): %.2fx\n", rs / cs
    printf "page: %.2f MB; video: %.2f MB, %.2f Mbit/s\n", page / 1048576, vb / 1048576,
        vb * 8 / (frames / fps) / 1e6
    printf "load average (1, 5, 15 min) before: %s, after: %s\n", lb, la
}'
echo "$large_line"
