#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Throughput and peak memory of fsc-replay on a large generated capture, next to
# `grep -c AlgoFSC` of the same file in the same run (a benchmark, not a test).
#
#   scripts/replay-throughput.sh [MEGABYTES] [FOREIGN_PER_LIBRARY_LINE] [REPETITIONS]
#
# The capture (default 200 MB) is one long session of a lens sweeping up and down, driven
# through the library with the debug switch on, in logcat threadtime form, with
# FOREIGN_PER_LIBRARY_LINE lines of other programs after each of the library's (default 4, as
# in a field dump; 0 gives a capture of the library's lines alone). It is made in a temporary
# directory and removed afterwards. Each time is the median of REPETITIONS runs (default 5),
# grep and fsc-replay taking turns in every round, so that both see the same load of a shared
# machine. Needs the default build (make build) and /usr/bin/time
# (scripts/install-deps.sh perf).
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes=${1:-200}
foreign=${2:-4}
repetitions=${3:-5}
replay=build/default/tools/fsc-replay/fsc-replay
generate=build/default/tools/fsc-replay/tests/fsc_generate_capture
for program in "$replay" "$generate" /usr/bin/time; do
    if [ ! -x "$program" ]; then
        echo "replay-throughput: $program is missing (make build; scripts/install-deps.sh perf)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
capture=$work/capture.log
"$generate" "$capture" "$megabytes" "$foreign"
bytes=$(stat -c %s "$capture")
grep -c AlgoFSC "$capture" > /dev/null  # the capture is read from the page cache from here on

# Seconds of a command, by the shell's clock. Its output goes to a file: GNU grep stops at the
# first match when its output is /dev/null.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" > "$work/stdout"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# Peak resident memory of a command, kB.
peak() {
    /usr/bin/time -f %M "$@" 2>&1 > "$work/stdout" | tail -1
}
rate() {
    awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.0f", b / 1048576 / s }'
}
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'
}

# The median of the lines of a file of numbers.
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
rm -f "$work"/*.s
for ((round = 0; round < repetitions; ++round)); do
    seconds grep -c AlgoFSC "$capture" >> "$work/grep.s"; echo >> "$work/grep.s"
    seconds "$replay" "$capture" >> "$work/report.s"; echo >> "$work/report.s"
    seconds "$replay" "$capture" --csv /dev/null --json /dev/null >> "$work/csv_json.s"
    echo >> "$work/csv_json.s"
    seconds "$replay" "$capture" --csv /dev/null --jsonl /dev/null --json /dev/null \
        >> "$work/all.s"
    echo >> "$work/all.s"
done
grep_s=$(median "$work/grep.s")
report_s=$(median "$work/report.s")
csv_json_s=$(median "$work/csv_json.s")
all_s=$(median "$work/all.s")
report_kb=$(peak "$replay" "$capture")
csv_json_kb=$(peak "$replay" "$capture" --csv /dev/null --json /dev/null)
all_kb=$(peak "$replay" "$capture" --csv /dev/null --jsonl /dev/null --json /dev/null)

printf 'capture: %s MB, %s lines of other programs per library line; median of %s runs\n' \
    "$((bytes / 1048576))" "$foreign" "$repetitions"
printf 'load average of the machine before and after: %s, %s (%s processors)\n' "$load_before" \
    "$(cut -d ' ' -f 1-3 /proc/loadavg)" "$(nproc)"
printf '%-40s %8.2f s %8s MB/s\n' "grep -c AlgoFSC" "$grep_s" "$(rate "$grep_s")"
printf '%-40s %8.2f s %8s MB/s  %6s MB peak  (%s times grep)\n' "fsc-replay, report" "$report_s" \
    "$(rate "$report_s")" "$((report_kb / 1024))" "$(ratio "$report_s" "$grep_s")"
printf '%-40s %8.2f s %8s MB/s  %6s MB peak  (%s times grep)\n' "fsc-replay, report + CSV + JSON" \
    "$csv_json_s" "$(rate "$csv_json_s")" "$((csv_json_kb / 1024))" "$(ratio "$csv_json_s" "$grep_s")"
printf '%-40s %8.2f s %8s MB/s  %6s MB peak  (%s times grep)\n' "fsc-replay, report + CSV + JSONL + JSON" \
    "$all_s" "$(rate "$all_s")" "$((all_kb / 1024))" "$(ratio "$all_s" "$grep_s")"
