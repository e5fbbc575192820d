#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fsc.batch's throughput on a simulated corpus, next to a baseline measured in the same run (a
# benchmark, not a test).
#
#   scripts/batch-throughput.sh [xargs|clusters] [--recordings N] [--seconds S] [--size WxH]
#                               [--codec ffv1|h264] [--jobs "P1 P2 ..."] [--workers N] [--rounds R]
#                               [--keep DIR]
#
# xargs (the default): the corpus through the command-line tools by `xargs -P P`, each
# recording the same four calls as fsc.batch makes (pair, compensate --mode warp, measure of
# the compensated video, report --no-video), for every P of --jobs (default: a quarter, half,
# three quarters and all of the processors); then `python3 -m fsc.batch` on its default local
# cluster; R rounds of both in turn (default 1), each figure the best of its rounds, so that a
# shared machine's load falls on both alike. Prints each throughput and fsc.batch's over the
# best loop's.
#
# clusters: one Dask scheduler and two sets of workers (dask-worker with --nworkers N/2 each,
# N = --workers or the processors), each set held to its own half of the processors as a
# second machine would be. fsc.batch with only the first set joined, then with the second
# joined too (stopped again before the next round), R rounds; each figure the best of its
# rounds. Prints both throughputs and their ratio.
#
# Every run's line ends with the machine's load average (one minute) as it finished: the
# processors are shared, and the figures are read against it.
#
# The corpus: N recordings (default 40) of S seconds (default 60) at 30 fps, SIZE (default
# 1280x720), CODEC (default h264, as a phone writes it), made by `fsc-video simulate` under
# DIR/corpus and kept there for the next run of the same parameters (DIR: --keep, default a
# temporary folder removed afterwards). Every fourth recording's lens breathes more than its
# capture says (a FAIL), the others start a few frames late. Needs the default build (make
# build) and Dask (scripts/install-deps.sh python).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=xargs
recordings=40
seconds=60
size=1280x720
codec=h264
jobs=""
workers=""
keep=""
rounds=1
case "${1:-}" in xargs | clusters) mode=$1; shift ;; esac
while [ $# -gt 0 ]; do
    case "$1" in
        --recordings) recordings=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --codec) codec=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --workers) workers=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        *) echo "batch-throughput: unknown argument '$1' (see the script's head)" >&2; exit 2 ;;
    esac
done

tool=$root/build/default/tools/fsc-video/fsc-video
python=/usr/bin/python3
export PYTHONPATH=$root/build/default/python FSC_LOG_STDERR=0
if [ ! -x "$tool" ] || ! $python -c "import fsc.batch, distributed" 2> /dev/null; then
    echo "batch-throughput: needs the default build (make build) and Dask (scripts/install-deps.sh python)" >&2
    exit 1
fi
processors=$(nproc)
workers=${workers:-$processors}
if [ -z "$jobs" ]; then
    jobs=$(printf '%s\n' $(((processors + 3) / 4)) $(((processors + 1) / 2)) $(((3 * processors + 3) / 4)) "$processors" | sort -nu | tr '\n' ' ')
fi

if [ -n "$keep" ]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# --- The corpus --------------------------------------------------------------------------
frames=$((seconds * 30))
corpus=$work/corpus
stamp="$recordings recordings, $frames frames, $size, $codec"
if [ "$(cat "$corpus/stamp" 2> /dev/null)" != "$stamp" ]; then
    rm -rf "$corpus"
    mkdir -p "$corpus"
    for i in $(seq 1 "$recordings"); do
        id=$(printf 'r%03d' "$i")
        if [ $((i % 4)) = 0 ]; then variant="--true-ratio 11500"; else variant="--record-start $((i % 4))"; fi
        echo "$id --frames $frames --size $size --codec $codec $variant"
    done > "$corpus/list"
    # shellcheck disable=SC2016 # expanded by the inner shell
    xargs -P "$processors" -L 1 sh -c 'id=$1; shift; exec "$0" simulate -o "'"$corpus"'/$id" "$@" > /dev/null' "$tool" < "$corpus/list"
    extension=$([ "$codec" = h264 ] && echo mp4 || echo mkv)
    {
        echo "id,capture,video,variant"
        while read -r id rest; do
            echo "$id,$id/capture.log,$id/raw.$extension,$(echo "$rest" | awk '{ print $(NF - 1) }' | tr -d -)"
        done < "$corpus/list"
    } > "$corpus/manifest.csv"
    echo "$stamp" > "$corpus/stamp"
fi
manifest=$corpus/manifest.csv
echo "batch-throughput: $stamp ($seconds s at 30 fps each), $processors processors"

now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
# Recordings per minute.
rate() { awk -v n="$recordings" -v s="$1" 'BEGIN { printf "%.2f", n * 60 / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The verdicts of a results table, counted: both ways must agree on what they ran.
verdicts() { $python -c 'import csv, sys, collections
rows = list(csv.DictReader(open(sys.argv[1])))
print(", ".join(f"{n} {k}" for k, n in sorted(collections.Counter(r["verdict"] or r["status"] for r in rows).items())))' "$1"; }

batch() {  # OUT [fsc.batch options]: the run's seconds
    local out=$1 start
    shift
    rm -rf "$out"
    start=$(now)
    $python -m fsc.batch "$manifest" -o "$out" --fsc-video "$tool" "$@" > "$out.log" 2>&1 || {
        cat "$out.log" >&2; exit 1; }
    elapsed "$start"
}

if [ "$mode" = xargs ]; then
    # One recording as fsc.batch runs it: the same four calls, in the same order, into OUT/ID.
    one=$work/one-recording.sh
    cat > "$one" << 'EOF'
#!/bin/sh
tool=$1 out=$2 id=$3 capture=$4 video=$5
mkdir -p "$out/$id" && cd "$out/$id" || exit 1
# A call goes on, as fsc.batch goes on, after the statuses that write their outputs: frames
# passed through (9), a recording not whole (11), frames paired with doubt (12).
call() {
    "$@" >> log.txt 2>&1
    s=$?
    case $s in 0 | 9 | 11 | 12) return 0 ;; *) return $s ;; esac
}
: > log.txt
call "$tool" pair "$capture" "$video" --pairing pairing.csv &&
call "$tool" compensate "$capture" "$video" -o warp.mkv --mode warp &&
call "$tool" measure warp.mkv --json warp.json &&
rm -f warp.mkv &&
call "$tool" report "$capture" "$video" -o report --no-video --title "$id"
status=$?
grep '^verdict: ' log.txt | cut -d' ' -f2 > verdict
rm -rf report
exit $status
EOF
    chmod +x "$one"
    tail -n +2 "$manifest" | while IFS=, read -r id capture video _; do
        echo "$id $corpus/$capture $corpus/$video"
    done > "$work/calls"
    # Rounds: every P, then fsc.batch, in turn, so that the two see the same load of a shared
    # machine; each figure is the best of its rounds.
    declare -A best
    batch_best=0
    for round in $(seq 1 "$rounds"); do
        for p in $jobs; do
            out=$work/xargs-$p
            rm -rf "$out"
            mkdir -p "$out"
            start=$(now)
            xargs -P "$p" -L 1 "$one" "$tool" "$out" < "$work/calls" || true
            s=$(elapsed "$start")
            r=$(rate "$s")
            counted=$(cat "$out"/*/verdict | sort | uniq -c | awk '{ printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2 }')
            echo "round $round: xargs -P $p: $s s, $r recordings/min ($counted), load $(load)"
            best[$p]=$(awk -v a="$r" -v b="${best[$p]:-0}" 'BEGIN { print (a > b) ? a : b }')
        done
        s=$(batch "$work/batch")
        r=$(rate "$s")
        echo "round $round: fsc.batch, local cluster: $s s, $r recordings/min ($(verdicts "$work/batch/results.csv")), load $(load)"
        batch_best=$(awk -v a="$r" -v b="$batch_best" 'BEGIN { print (a > b) ? a : b }')
    done
    best_rate=0
    best_jobs=0
    for p in $jobs; do
        if awk -v a="${best[$p]}" -v b="$best_rate" 'BEGIN { exit !(a > b) }'; then best_rate=${best[$p]}; best_jobs=$p; fi
    done
    echo "best xargs: -P $best_jobs, $best_rate recordings/min; fsc.batch: $batch_best recordings/min"
    echo "fsc.batch / best xargs: $(ratio "$batch_best" "$best_rate") (goal: at least 0.8)"
    exit 0
fi

# --- Two sets of workers on one scheduler -------------------------------------------------
half=$((workers / 2))
cpus_half=$((processors / 2))
port=$($python -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address=tcp://127.0.0.1:$port
pids=()
stop() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
}
trap 'stop; [ -n "$keep" ] || rm -rf "$work"' EXIT
dask-scheduler --host 127.0.0.1 --port "$port" --no-dashboard > "$work/scheduler.log" 2>&1 &
pids+=($!)
# A set of workers held to processors FIRST-LAST, as a machine of that many; its process id in
# set_pid.
worker_set() {
    taskset -c "$1-$2" env OMP_NUM_THREADS=1 OPENCV_FOR_THREADS_NUM=1 OPENCV_NUM_THREADS=1 \
        dask-worker "$address" --nworkers "$half" --nthreads 1 --no-dashboard \
        --local-directory "$work/dask-$1" >> "$work/workers-$1.log" 2>&1 &
    set_pid=$!
    pids+=("$set_pid")
}
wait_for() {  # until the scheduler has exactly N workers
    $python -c 'import sys, time; from distributed import Client
c = Client(sys.argv[1], timeout=60)
deadline = time.monotonic() + 120
while len(c.scheduler_info()["workers"]) != int(sys.argv[2]):
    if time.monotonic() > deadline:
        sys.exit("batch-throughput: the scheduler has %d workers, not %s" % (len(c.scheduler_info()["workers"]), sys.argv[2]))
    time.sleep(0.5)
c.close()' "$address" "$1"
}
worker_set 0 $((cpus_half - 1))
wait_for "$half"
best_one=0
best_two=0
for round in $(seq 1 "$rounds"); do
    s1=$(batch "$work/batch-one" --scheduler "$address")
    r1=$(rate "$s1")
    echo "round $round: fsc.batch, one set of $half workers (processors 0-$((cpus_half - 1))): $s1 s, $r1 recordings/min ($(verdicts "$work/batch-one/results.csv")), load $(load)"
    worker_set "$cpus_half" $((2 * cpus_half - 1))
    second=$set_pid
    wait_for $((2 * half))
    s2=$(batch "$work/batch-two" --scheduler "$address")
    r2=$(rate "$s2")
    echo "round $round: fsc.batch, both sets, $((2 * half)) workers (processors 0-$((2 * cpus_half - 1))): $s2 s, $r2 recordings/min ($(verdicts "$work/batch-two/results.csv")), load $(load)"
    kill "$second"
    wait "$second" 2> /dev/null || true
    wait_for "$half"
    best_one=$(awk -v a="$r1" -v b="$best_one" 'BEGIN { print (a > b) ? a : b }')
    best_two=$(awk -v a="$r2" -v b="$best_two" 'BEGIN { print (a > b) ? a : b }')
done
echo "one set: $best_one recordings/min; both sets: $best_two recordings/min"
echo "both sets / one set: $(ratio "$best_two" "$best_one") (goal: at least 1.7)"
