#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The tuning loop on a simulated focus sweep: the lens breathes by 1.0650 at dac_Macro while
# the capture (and so the library) says 1.0500. Compensate with the capture's value and
# measure what is left, calibrate the lens from the sweep, compensate again with the measured
# value and measure again, and print the two side by side. Then an ordinary pull whose lens
# moves in 6000 us and whose sensor reads in 20000 us while the capture says 10000 and 30000:
# calibrate fits both times to the rows' magnification and the recovered values are printed. What it prints is also kept in
# OUTPUT_DIR/printed.txt (scripts/readme-figures.sh reads it).
#
#   scripts/demo-calibrate.sh FSC_VIDEO OUTPUT_DIR
set -euo pipefail

tool=$1
out=$2
true_ratio=10650
noise=2
true_af_time=6000
true_readout=20000

rm -rf "$out"
mkdir -p "$out"
{

    echo "== simulate: a steps sweep of a lens of $true_ratio, the capture saying 10500"
    "$tool" simulate -o "$out/sweep" --sweep steps --true-ratio "$true_ratio" --noise "$noise"

    echo "== compensate with the capture's calibration, and measure"
    "$tool" compensate "$out/sweep/capture.log" "$out/sweep/raw.mkv" -o "$out/before.mkv"
    "$tool" measure "$out/before.mkv" --json "$out/before.json" | tee "$out/before.txt"

    echo "== calibrate"
    "$tool" calibrate "$out/sweep/capture.log" "$out/sweep/raw.mkv" \
        --json "$out/calibration.json" --plot "$out/calibration.svg"
    # Keys of the top level (indented by two): "calibration" holds a macro_to_inf_ratio of its own.
    calibration=$(sed -n 's/^  "calibration_option": "\([-0-9,]*\)".*/\1/p' "$out/calibration.json")
    measured=$(sed -n 's/^  "macro_to_inf_ratio": \([-0-9]*\).*/\1/p' "$out/calibration.json")
    uncertainty=$(sed -n 's/^  "uncertainty": \([-0-9.e+]*\).*/\1/p' "$out/calibration.json")

    echo "== compensate with the measured calibration ($calibration), and measure"
    "$tool" compensate "$out/sweep/capture.log" "$out/sweep/raw.mkv" -o "$out/after.mkv" \
        --calibration "$calibration"
    "$tool" measure "$out/after.mkv" --calibration "$calibration" --json "$out/after.json" | tee "$out/after.txt"

    # Peak and RMS ppm of one band from measure's summary lines "band rows peak rms floor".
    band() { awk -v b="$2" '$1 == b { print $3, $4 }' "$1"; }

    echo
    echo "== residual breathing of the sweep, measured against frame 0 (ppm)"
    printf 'true macro_to_inf_ratio %d; measured %d, uncertainty %.2f (1/10000)\n' \
        "$true_ratio" "$measured" "$uncertainty"
    printf '%-7s %26s %26s %8s %8s\n' "band" "capture's 10500 peak/rms" \
        "measured $measured peak/rms" "peak x" "rms x"
    for b in top middle bottom whole; do
        read -r bp br <<<"$(band "$out/before.txt" "$b")"
        read -r ap ar <<<"$(band "$out/after.txt" "$b")"
        awk -v b="$b" -v bp="$bp" -v br="$br" -v ap="$ap" -v ar="$ar" 'BEGIN {
            printf "%-7s %13.1f %12.1f %13.1f %12.1f %8.1f %8.1f\n", b, bp, br, ap, ar,
                   (ap > 0 ? bp / ap : 0), (ar > 0 ? br / ar : 0) }'
    done
    echo "outputs in $out (calibration.svg: measured ratio and fit against DAC code)"

    # The timing: an ordinary pull whose moves fall inside frames, the lens and the sensor
    # faster than the capture says; calibrate fits both times to the rows' slices.
    echo
    echo "== simulate: a pull whose lens moves in $true_af_time us and sensor reads in $true_readout us, the capture saying 10000 and 30000"
    # Kept off the printed lines: scripts/readme-figures.sh takes the sweep's peak from them.
    "$tool" simulate -o "$out/pull" --sweep pull --frames 120 --noise "$noise" \
        --true-af-time "$true_af_time" --true-readout-time "$true_readout" > "$out/pull-simulate.txt"
    echo "== calibrate the pull"
    "$tool" calibrate "$out/pull/capture.log" "$out/pull/raw.mkv" --json "$out/pull-calibration.json" \
        > "$out/pull-calibrate.txt"
    grep -E '^(slices|macro_to_inf_ratio|af_time_mus|readout_time_mus)' "$out/pull-calibrate.txt"
    af=$(sed -n 's/^    "af_time_mus": \([0-9]*\),*$/\1/p' "$out/pull-calibration.json" | head -n 1)
    readout=$(sed -n 's/^    "readout_time_mus": \([0-9]*\),*$/\1/p' "$out/pull-calibration.json" | head -n 1)
    printf 'true af_time_mus %d, readout_time_mus %d; recovered %d and %d\n' \
        "$true_af_time" "$true_readout" "$af" "$readout"
} | tee "$out/printed.txt"
