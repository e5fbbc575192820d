#!/usr/bin/env bash
# The measured goals of fsc-video, for the README's table: the default linear sweep as simulate
# captures it, then the default sweep and the curved lens, ringing actuator and
# overlapping-move variants with the resting lens reported before the first move, each
# simulated, compensated both ways and measured (scripts/demo-video.sh, table only); then the
# warp's speed on 1920 x 1080 frames against one plain cv::warpAffine (fsc-video-bench).
#
#   scripts/video-goals.sh [DIR]     default DIR: build/video-goals
set -euo pipefail

dir=${1:-build/video-goals}
build=${FSC_VIDEO_BUILD:-build/default}
mkdir -p "$dir"
scripts/demo-video.sh "$dir/linear" --table-only
scripts/demo-video.sh "$dir/linear-resting" --table-only --resting-lens
scripts/demo-video.sh "$dir/curved" --table-only --resting-lens -- --lens curved
scripts/demo-video.sh "$dir/settle" --table-only --resting-lens -- --settle
scripts/demo-video.sh "$dir/overlapping" --table-only --resting-lens -- --overlapping-moves
echo "== speed"
"$build/tools/fsc-video/fsc-video-bench"
