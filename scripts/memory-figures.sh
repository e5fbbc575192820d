#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Peak resident memory of `fsc-video measure` and `fsc-video compensate` at four frame sizes,
# next to decoding the same recording alone, in one run (a benchmark, not a test).
#
#   scripts/memory-figures.sh [FRAMES] [CODEC]   # default 8 frames, ffv1 (or h264)
#
# For 1280x720, 1920x1080, 3840x2160 and 4096x3072 it simulates a focus pull of FRAMES frames
# with `fsc-video simulate`, decodes it with `ffmpeg` on one thread into nothing (the
# decode-only baseline), measures it and compensates it into an .mp4, and prints each peak
# resident memory (MB of 1024 kB), its bytes per pixel of a frame, and the bytes per pixel
# above the baseline. Made in a temporary directory, removed afterwards. Needs the default
# build (make build), the ffmpeg command (scripts/install-deps.sh video) and /usr/bin/time
# (scripts/install-deps.sh perf).
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-8}
codec=${2:-ffv1}
video=${FSC_VIDEO:-build/default/tools/fsc-video/fsc-video}  # another build's tool by FSC_VIDEO
name=memory-figures
. scripts/measured-runs.sh
require_programs --ffmpeg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s frames, %s, on %s cores\n' "$frames" "$codec" "$(nproc)"
printf '%-10s %9s | %9s | %9s %7s %7s | %9s %7s %7s\n' size pixels "decode MB" \
    "measure MB" "B/px" "+B/px" "compensate MB" "B/px" "+B/px"
for size in 1280x720 1920x1080 3840x2160 4096x3072; do
    dir="$work/$size"
    "$video" simulate -o "$dir" --frames "$frames" --size "$size" --codec "$codec" > /dev/null
    recording="$dir/raw.mkv"
    if [ "$codec" = h264 ]; then
        recording="$dir/raw.mp4"
    fi
    pixels=$((${size%x*} * ${size#*x}))
    decode=$(measured %M ffmpeg -v error -threads 1 -i "$recording" -f null -)
    measure=$(measured %M "$video" measure "$recording")
    compensate=$(measured %M "$video" compensate "$dir/capture.log" "$recording" -o "$dir/out.mp4")
    awk -v size="$size" -v px="$pixels" -v d="$decode" -v m="$measure" -v c="$compensate" \
        'BEGIN { printf "%-10s %9d | %9.0f | %10.0f %7.1f %7.1f | %13.0f %7.1f %7.1f\n", size, px,
                 d / 1024, m / 1024, m * 1024 / px, (m - d) * 1024 / px,
                 c / 1024, c * 1024 / px, (c - d) * 1024 / px }'
done
