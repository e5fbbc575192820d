#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# readme-figures.sh --check on a small page against the two demo outputs kept in figures/ (a
# copy of what make demo and make demo-calibrate printed): figures from image registration
# pass within their tolerance and fail beyond it, with both values named; figures from the
# library pass only when equal; a changed word fails; an unknown figure is refused.
#
# The demos' largest floor in figures/ is 20.7 ppm (calibrate's "estimator floor 20.7 ppm"),
# so a ppm figure may move by 20.7 ppm; the gain range 290 to 530 by 25 % of itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../readme-figures.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# check WHAT EXPECTED_STATUS EXPECTED_TEXT PAGE_TEXT: the page is checked, its status and
# (when given) a line of its messages compared.
check() {
    local what=$1 expected=$2 message=$3 page=$4 status=0
    printf '%s\n' "$page" > "$work/page.md"
    "$script" --check "$here/figures/video" "$here/figures/calibrate" "$work/page.md" \
        > "$work/out" 2>&1 || status=$?
    if [ "$status" != "$expected" ]; then
        echo "FAIL $what: status $status, expected $expected"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    elif [ -n "$message" ] && ! grep -qF -- "$message" "$work/out"; then
        echo "FAIL $what: no line with \"$message\""
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "ok   $what"
    fi
}

# What the demos printed, worked from figures/: warp peaks 46.1, 33.9, 37.0, 33.1 ppm; 49
# resting frames; the band where the truth peaks first is the top band (62 500.0 there and in
# the bottom band), where raw peaks at 62 497.9; the gain range is 290.3 to 529.9.
check "figures as printed" 0 "" \
    'Warp <!-- figure warp-peaks -->46, 34, 37, 33<!-- /figure --> ppm, <!-- figure calibrate-frames -->49<!-- /figure --> frames,
<!-- figure raw-peak -->peak 62 498 ppm in the top band, truth 62 500<!-- /figure -->.'
# Another CPU's registration: within 20.7 ppm and 25 %.
check "registered figures within their tolerance" 0 "" \
    'Warp <!-- figure warp-peaks -->46, 34, 57, 13<!-- /figure --> ppm, gain <!-- figure calibrate-gain-range -->293 to 538<!-- /figure -->,
<!-- figure raw-peak -->peak 62 495 ppm in the top band, truth 62 500<!-- /figure -->.'
check "a ppm figure beyond the floor" 1 \
    "figure warp-peaks is \"46, 34, 58, 33\", the demos printed \"46, 34, 37, 33\": 58 against 37, within 20.7 ppm" \
    'Warp <!-- figure warp-peaks -->46, 34, 58, 33<!-- /figure --> ppm.'
check "a factor beyond 25 %" 1 "figure calibrate-gain-range is \"290 to 390\"" \
    'Gain <!-- figure calibrate-gain-range -->290 to 390<!-- /figure -->.'
check "a library figure off by one" 1 "48 against 49, exactly" \
    '<!-- figure calibrate-frames -->48<!-- /figure --> frames.'
check "the truth in the table is exact" 1 "62501 against 62500, exactly" \
    '<!-- figure raw-peak -->peak 62 498 ppm in the top band, truth 62 501<!-- /figure -->.'
check "a changed word" 1 "figure raw-peak is" \
    '<!-- figure raw-peak -->peak 62 498 ppm in the bottom band, truth 62 500<!-- /figure -->.'
check "an unknown figure" 2 "unknown figure \"no-such-figure\"" \
    '<!-- figure no-such-figure -->1<!-- /figure -->'

[ "$failures" = 0 ] || exit 1
