#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Speed and peak memory of `fsc-video compensate` on a long H.264 recording, next to a plain
# ffmpeg transcode of the same file with the same encoder settings, in one run (a benchmark,
# not a test).
#
#   scripts/compensate-speed.sh [SECONDS] [WIDTHxHEIGHT]
#
# The recording (default 600 s of 1920x1080 at 30 fps) is a 2 s simulated focus pull in H.264,
# repeated by stream copy to the length asked for, with its capture repeated as many times
# (one session per repeat), so that every frame of the long recording is compensated. Both
# runs decode with two frame threads and encode H.264 with libx264 at crf 18, preset medium,
# four slice threads, an 8-frame lookahead, yuv420p, into MP4 with +faststart, audio copied:
# the settings fsc-video compensate uses (its --threads is ffmpeg's encoder -threads). Prints
# the frames per second of both, their ratio (compensate / ffmpeg), the peak resident memory
# of both and the machine's load around the runs. Made in a temporary directory, removed
# afterwards. Needs the
# default build (make build), the ffmpeg command (scripts/install-deps.sh video) and
# /usr/bin/time (scripts/install-deps.sh perf).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
size=${2:-1920x1080}
fps=30
clip_frames=60
threads=4  # libx264's slice threads, in both runs
video=${FSC_VIDEO:-build/default/tools/fsc-video/fsc-video}  # another build's tool by FSC_VIDEO
name=compensate-speed
. scripts/measured-runs.sh
require_programs --ffmpeg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$video" simulate -o "$work/clip" --frames "$clip_frames" --size "$size" --codec h264 --audio \
    > /dev/null
repeats=$(( (seconds * fps + clip_frames - 1) / clip_frames ))
ffmpeg -v error -stream_loop $((repeats - 1)) -i "$work/clip/raw.mp4" -c copy "$work/long.mp4"
for _ in $(seq "$repeats"); do cat "$work/clip/capture.log"; done > "$work/capture.log"
frames=$(( repeats * clip_frames ))
cat "$work/long.mp4" > /dev/null  # read from the page cache from here on

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r ffmpeg_seconds ffmpeg_kb < <(measured "%e %M" \
    ffmpeg -v error -y -threads 2 -i "$work/long.mp4" \
    -c:v libx264 -crf 18 -preset medium -threads "$threads" -thread_type slice -rc-lookahead 8 \
    -pix_fmt yuv420p -c:a copy -movflags +faststart "$work/ffmpeg.mp4")
read -r compensate_seconds compensate_kb < <(measured "%e %M" \
    "$video" compensate "$work/capture.log" \
    "$work/long.mp4" -o "$work/compensated.mp4" --crf 18 --threads "$threads")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v frames="$frames" -v size="$size" -v fs="$ffmpeg_seconds" -v cs="$compensate_seconds" \
    -v fk="$ffmpeg_kb" -v ck="$compensate_kb" -v threads="$threads" -v lb="$load_before" \
    -v la="$load_after" 'BEGIN {
    printf "recording: %d frames of %s (%.0f s at 30 fps), H.264 to H.264 (crf 18, medium, " \
        "%d slice threads, lookahead 8)\n", frames, size, frames / 30, threads
    printf "ffmpeg transcode:     %6.1f s  %6.1f frames/s  peak %4.0f MB resident\n",
        fs, frames / fs, fk / 1024
    printf "fsc-video compensate: %6.1f s  %6.1f frames/s  peak %4.0f MB resident\n",
        cs, frames / cs, ck / 1024
    printf "speed ratio (compensate / ffmpeg): %.2fx\n", fs / cs
    printf "load average (1, 5, 15 min) before: %s, after: %s\n", lb, la
}'
