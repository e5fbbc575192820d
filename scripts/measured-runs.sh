# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts that measure the tools (compensate-speed.sh, memory-figures.sh,
# report-long.sh): the programs they need, and one command's wall time and peak resident
# memory through /usr/bin/time. The sourcing script sets `name` (its own, for its messages)
# and, before calling `measured`, `work` (its temporary directory).

# Ends the script when a program it runs is missing: the tool (make build) and /usr/bin/time
# (scripts/install-deps.sh perf), and ffmpeg with `--ffmpeg`.
require_programs() {
    local program
    for program in "$video" /usr/bin/time; do
        if [ ! -x "$program" ]; then
            echo "$name: $program is missing (make build; scripts/install-deps.sh perf)" >&2
            exit 1
        fi
    done
    if [ "${1:-}" = --ffmpeg ] && ! command -v ffmpeg > /dev/null; then
        echo "$name: ffmpeg is missing (scripts/install-deps.sh video)" >&2
        exit 1
    fi
}

# Runs COMMAND under /usr/bin/time with FORMAT (%e wall seconds, %M peak resident kilobytes)
# and prints what it measured; the command's output is kept in $work, and its failure, with its
# standard error, ends the script.
#   measured FORMAT COMMAND [ARG ...]
measured() {
    local format=$1
    shift
    /usr/bin/time -f "$format" -o "$work/time" "$@" > "$work/stdout" 2> "$work/stderr" || {
        echo "$name: $* failed:" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    cat "$work/time"
}
