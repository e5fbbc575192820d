#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the libFuzzer target for a given time, starting from the committed seed corpus.
#
#   fuzz/run-fuzzer.sh FUZZER SEED_CORPUS SECONDS
#
# The committed seeds stay as they are: the fuzzer works on a copy next to the binary
# (corpus/NAME, NAME the fuzzer's file name) and keeps what it learns there between runs. A
# crash, a contract violation, a leak, a timeout or running out of memory is a finding: its input
# is saved under findings/NAME/ next to the binary and the script fails. A finding is reproduced
# with: FUZZER path/to/finding
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 FUZZER SEED_CORPUS SECONDS" >&2; exit 2; }
fuzzer=$1
seeds=$2
seconds=$3

name=$(basename "$fuzzer")
corpus=$(dirname "$fuzzer")/corpus/$name
findings=$(dirname "$fuzzer")/findings/$name
mkdir -p "$corpus" "$findings"
cp "$seeds"/* "$corpus/"

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

echo "fuzz: $fuzzer for $seconds s from $seeds"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus"
echo "fuzz: no finding in $seconds s"
