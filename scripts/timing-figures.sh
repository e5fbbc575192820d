#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The timing calibration on the four simulated pulls of docs/tuning.md, in one run: each pull
# (120 frames of 1280 x 720, noise sigma 2, the capture saying a move of 10000 us and a readout
# of 30000 us while the lens moves in 6000 or 15000 us and the sensor reads in 20000 or
# 33000 us) recorded twice, on a tripod in lossless FFV1 and hand-held (simulate --shake) in
# H.264. calibrate fits the ratio and both times from each, paired from the pictures as a
# recording from a device is. Then every recording is compensated (warp) under the capture's
# calibration, the true one and the fitted one, the three paired alike (video frame k with the
# k-th frame queried, which a simulation's recording is), and measured; what each leaves is
# taken over the frames during lens moves, those whose rows the truth gives different
# magnifications. Prints two markdown tables (the fits; what each calibration leaves) and keeps
# every output in OUTPUT_DIR.
#
#   scripts/timing-figures.sh FSC_VIDEO OUTPUT_DIR [SHAKE_PIXELS]
set -euo pipefail

tool=$1
out=$2
shake=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
frames=120
noise=2
ratio=10500  # the example module's, which the capture keeps and the lens has
# The example module's calibration with the given times: ratio, max_cropped_ratio, dac_Inf,
# dac_Macro, af_table_start, af_table_end, readout_time_mus, af_time_mus.
calibration_with() { echo "$ratio,1500,300,700,200,800,$2,$1"; }

if [ ! -x "$tool" ] || [ ! -x "$python" ]; then
    echo "timing-figures: $tool or $python is missing (make build)" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"

# recording NAME AF READOUT: simulates, calibrates, compensates under the three calibrations
# and measures; everything in $out/NAME.
recording() {
    local name=$1 af=$2 readout=$3 dir="$out/$1" video
    shift 3
    "$tool" simulate -o "$dir" --sweep pull --frames "$frames" --noise "$noise" \
        --true-af-time "$af" --true-readout-time "$readout" "$@" > "$dir.simulate.txt"
    video=$(ls "$dir"/raw.m*)
    # A refusal (the pairing from the pictures failing, say) is kept for the table.
    local status=0
    "$tool" calibrate "$dir/capture.log" "$video" --json "$dir/calibration.json" \
        > "$dir/calibrate.txt" 2>&1 || status=$?
    echo "$status" > "$dir/calibrate.status"
    local fitted="" which option
    if [ -f "$dir/calibration.json" ]; then
        fitted=$(sed -n 's/^  "calibration_option": "\([-0-9,]*\)".*/\1/p' "$dir/calibration.json")
    fi
    for which in capture true fitted; do
        if [ "$which" = fitted ] && [ -z "$fitted" ]; then
            continue
        fi
        case $which in
            capture) option=() ;;
            true) option=(--calibration "$(calibration_with "$af" "$readout")") ;;
            fitted) option=(--calibration "$fitted") ;;
        esac
        "$tool" compensate "$dir/capture.log" "$video" -o "$dir/$which.mkv" --frame-offset 0 \
            "${option[@]}" > /dev/null 2>&1
        "$tool" measure "$dir/$which.mkv" --csv "$dir/$which.csv" > "$dir/$which.txt" 2>&1
    done
}

cases=("6000 20000" "6000 33000" "15000 20000" "15000 33000")
for c in "${cases[@]}"; do
    read -r af readout <<<"$c"
    recording "tripod-$af-$readout" "$af" "$readout" --codec ffv1
    recording "handheld-$af-$readout" "$af" "$readout" --codec h264 --shake "$shake"
done
"$python" "$here/timing-figures/tables.py" "$out" "$shake" "${cases[@]}" | tee "$out/tables.md"
