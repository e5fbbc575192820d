#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# fsc-replay's threads (reading and splitting, the replay, the outputs) under ThreadSanitizer,
# which ends a run with a status of its own on any data race: a generated capture and the
# bundled one replayed with every output, then the generated capture again through a pipe that
# stops halfway, so that the reading waits on it while the lines before are replayed. The
# CSV of the second run is compared with the first's: the same lines give the same rows
# whatever the pace of their arrival (the tool compared with itself, on purpose).
#
#   ReplayThreads.sh REPLAY GENERATE EXAMPLE WORKDIR
set -eu
replay=$1
generate=$2
example=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
"$generate" "$work/capture.log" 2 1
"$replay" "$work/capture.log" "$example" --csv "$work/file.csv" --json "$work/file.json" \
    --jsonl "$work/file.jsonl" --plot "$work/file.svg" > "$work/file.txt"
half=$(($(wc -c < "$work/capture.log") / 2))
{ head -c "$half" "$work/capture.log"; sleep 1; tail -c +"$((half + 1))" "$work/capture.log"; } |
    "$replay" - "$example" --csv "$work/pipe.csv" --jsonl "$work/pipe.jsonl" > "$work/pipe.txt"
cmp "$work/file.csv" "$work/pipe.csv"
