#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Instructions per call of features 4, 5 and 8 in the four AF record rings of
# bench/RingStates.h, counted by callgrind on the release build, as a Markdown table.
#
#   scripts/instruction-count.sh            print the table and the machine it was taken on
#   scripts/instruction-count.sh --check    also fail when the budget scenario (ring
#                                           four_moves) exceeds its budget per call
#
# callgrind counts executed instructions, so the figures do not depend on the load of the
# machine; they depend on the CPU architecture, the compiler and its version. The budget holds
# for x86-64 and g++; elsewhere --check reports the figures and skips the comparison.
set -euo pipefail
cd "$(dirname "$0")/.."

# Budget per call in the four_moves ring: feature 4 (19 boundary samples), feature 5 (16
# centre samples).
readonly BUDGET_FEATURE4=4200
readonly BUDGET_FEATURE5=3400
readonly CALLS=200
readonly FEATURES=(4 5 8)
readonly RINGS=(no_record one_move four_moves full_ring)

check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *)
        echo "usage: $0 [--check]" >&2
        exit 2
        ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/install-deps.sh core perf
if ! { cmake --preset release && cmake --build --preset release --target fsc_instruction_driver; } \
    >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    echo "instruction-count: the release build failed" >&2
    exit 1
fi
driver=build/release/bench/fsc_instruction_driver

# Instructions per call of one feature in one ring, rounded to the nearest integer.
count() {
    local feature=$1 ring=$2 out="$work/callgrind.$1.$2"
    FSC_PROPERTIES= FSC_LOG_STDERR=0 valgrind --tool=callgrind --callgrind-out-file="$out" \
        --toggle-collect=fscMeasuredCalls --collect-atstart=no "$driver" "$feature" "$ring" \
        "$CALLS" 2>"$out.log" || {
        cat "$out.log" >&2
        return 1
    }
    local total
    total=$(sed -n 's/^totals: \([0-9]*\).*/\1/p' "$out")
    [ -n "$total" ] || total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out")
    # No total (or none collected) means the measured function was not found or callgrind's
    # output changed: a figure of 0 would pass any budget, so the count fails instead.
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "instruction-count: callgrind gave no instruction total for feature $feature" \
            "in ring $ring (is fscMeasuredCalls still the measured function?)" >&2
        cat "$out.log" >&2
        return 1
    fi
    echo $(((total + CALLS / 2) / CALLS))
}

declare -A figures
for feature in "${FEATURES[@]}"; do
    for ring in "${RINGS[@]}"; do
        figures[$feature.$ring]=$(count "$feature" "$ring")
    done
done

header="| Feature |"
rule="|---|"
for ring in "${RINGS[@]}"; do
    header="$header $ring |"
    rule="$rule---:|"
done
echo "$header"
echo "$rule"
for feature in "${FEATURES[@]}"; do
    row="| $feature |"
    for ring in "${RINGS[@]}"; do
        row="$row ${figures[$feature.$ring]} |"
    done
    echo "$row"
done
echo
echo "Instructions per FSCFeatureCtrl call, release build, log level and debug switch off."
echo "Machine: $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/release/CMakeCache.txt)
compiler_id=$(sed -n 's/^set(CMAKE_CXX_COMPILER_ID "\(.*\)")$/\1/p' \
    build/release/CMakeFiles/*/CMakeCXXCompiler.cmake | sed -n 1p)  # reads to the end: no SIGPIPE
echo "Compiler: $("$compiler" --version | head -n1)"

[ "$check" -eq 1 ] || exit 0

if [ "$(uname -m)" != x86_64 ] || [ "$compiler_id" != GNU ]; then
    echo "instruction-count: the budget holds for x86-64 with g++; comparison skipped"
    exit 0
fi
status=0
for entry in "4 $BUDGET_FEATURE4" "5 $BUDGET_FEATURE5"; do
    read -r feature budget <<<"$entry"
    measured=${figures[$feature.four_moves]}
    if [ "$measured" -gt "$budget" ]; then
        echo "instruction-count: feature $feature takes $measured instructions per call, budget $budget" >&2
        status=1
    else
        echo "instruction-count: feature $feature within budget ($measured of $budget instructions per call)"
    fi
done
exit $status
