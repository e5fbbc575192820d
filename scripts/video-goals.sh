#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The measured goals of fsc-video, for the table of docs/video.md: the default linear sweep and the
# curved lens, ringing actuator and overlapping-move variants, each simulated, compensated both
# ways and measured (scripts/demo-video.sh); then the warp's speed on 1920 x 1080
# frames against one plain cv::warpAffine (fsc-video-bench).
#
#   scripts/video-goals.sh [DIR]     default DIR: build/video-goals
set -euo pipefail

dir=${1:-build/video-goals}
build=${FSC_VIDEO_BUILD:-build/default}
mkdir -p "$dir"
scripts/demo-video.sh "$dir/linear"
scripts/demo-video.sh "$dir/curved" -- --lens curved
scripts/demo-video.sh "$dir/settle" -- --settle
scripts/demo-video.sh "$dir/overlapping" -- --overlapping-moves
echo "== speed"
"$build/tools/fsc-video/fsc-video-bench"
