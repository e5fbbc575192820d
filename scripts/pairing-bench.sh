#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The pairing benchmark: N random phone-like recordings made with ffmpeg from simulated
# captures (starts before and after the first queried frame, drops in lens moves and in rests,
# repeats, stalls, frame-rate conversion, jittered, even or absent times, two capture sessions,
# foreign stretches, H.264 and HEVC, scaling, hand shake, grain, blur, photograph scenes), each
# paired by `fsc-video pair` and scored against the pairing it was made with: frames mis-paired
# (harmlessly or not), frames flagged doubtful, recordings silently wrong, and the posterior's
# calibration. Not a test of the pairing's goals: it reports them.
#
#   scripts/pairing-bench.sh N SEED [DIR]     DIR default build/pairing-bench
#   scripts/pairing-bench.sh --test DIR       the scorer's own cases, then 6 small recordings
#
# FSC_VIDEO names the tool (default: build/default/tools/fsc-video/fsc-video, FSC_VIDEO_BUILD
# overriding the build directory); PAIRING_BENCH_JOBS recordings are made at once (default 4).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench=$here/pairing-bench
export FSC_VIDEO=${FSC_VIDEO:-${FSC_VIDEO_BUILD:-build/default}/tools/fsc-video/fsc-video}
export FSC_LOG_STDERR=0

# The recordings need ffmpeg with H.264 and HEVC encoders.
encoders=$(ffmpeg -hide_banner -encoders 2> /dev/null || true)
if [[ $encoders != *libx264* || $encoders != *libx265* ]]; then
    echo "pairing-bench: needs ffmpeg with libx264 and libx265 (scripts/install-deps.sh)" >&2
    [[ ${1:-} == --test ]] && exit 77
    exit 2
fi

if [[ ${1:-} == --test ]]; then
    dir=${2:?usage: pairing-bench.sh --test DIR}
    python3 "$bench/score.py" --self-test
    rm -rf "$dir"
    # The benchmark ran when every recording was made and scored; the pairing's results are
    # reported, not judged.
    python3 "$bench/bench.py" 6 1 "$dir" --small --jobs 6
    rows=$(($(wc -l < "$dir/summary.csv") - 1))
    if [[ $rows != 6 ]] || awk -F, 'NR > 1 && ($5 == "" || $NF != "") { bad = 1 } END { exit !bad }' "$dir/summary.csv"; then
        echo "pairing-bench: $dir/summary.csv does not hold 6 scored recordings" >&2
        exit 1
    fi
    exit 0
fi

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: pairing-bench.sh N SEED [DIR] | --test DIR" >&2
    exit 1
fi
exec python3 "$bench/bench.py" "$1" "$2" "${3:-build/pairing-bench}"
