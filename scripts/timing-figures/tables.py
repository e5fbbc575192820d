# SPDX-License-Identifier: Apache-2.0
"""The tables of scripts/timing-figures.sh from the outputs it kept: calibrate's fit of every
recording against the truth, and the breathing each calibration's compensation leaves in the
frames during lens moves.

    tables.py OUTPUT_DIR SHAKE_PIXELS "AF READOUT" ...
"""
import csv
import json
import math
import os
import sys

BANDS = ("top", "middle", "bottom")
PPM = 1e6
SAME = 1e-9  # truth rows this close have one magnification: no move in the frame


def moving_frames(truth_csv):
    """Frames whose rows the truth gives different magnifications."""
    moving = set()
    with open(truth_csv) as f:
        for row in csv.DictReader(f):
            top, middle, bottom = (float(row[k]) for k in ("top", "middle", "bottom"))
            if max(top, middle, bottom) - min(top, middle, bottom) > SAME:
                moving.add(int(row["frame"]))
    return moving


def left(measure_csv, moving):
    """RMS and peak of |scale - 1| in ppm over the moving frames and the three bands."""
    values = []
    with open(measure_csv) as f:
        for row in csv.DictReader(f):
            if int(row["frame"]) in moving:
                values += [abs(float(row[b]) - 1.0) * PPM for b in BANDS]
    values = [v for v in values if math.isfinite(v)]
    return math.sqrt(sum(v * v for v in values) / len(values)), max(values)


def fitted(calibration_json):
    with open(calibration_json) as f:
        timing = json.load(f)["timing"]
    def value(name):
        v = timing[name]  # a value not determined carries its reason instead
        return v.get("value", 0.0), v.get("uncertainty", 0.0), v["determined"]
    return (value("af_time_mus"), value("readout_time_mus"), value("macro_to_inf_ratio"),
            timing["slice_residual_ppm"])


def time_cell(value, truth):
    v, u, determined = value
    if not determined:
        return "not determined"
    return f"{v:.0f} ± {u:.0f} ({(v - truth) / truth * 100:+.1f} %)"


def main():
    out, shake = sys.argv[1], sys.argv[2]
    cases = [tuple(int(x) for x in c.split()) for c in sys.argv[3:]]
    kinds = (("tripod", "FFV1, tripod"), ("handheld", f"H.264, shake {shake} px"))
    print("| true af_time / readout (µs) | recording | fitted af_time_mus (± stated) "
          "| fitted readout_time_mus (± stated) | ratio | residual |")
    print("|---|---|---|---|---|---|")
    for af, readout in cases:
        for kind, label in kinds:
            d = os.path.join(out, f"{kind}-{af}-{readout}")
            if not os.path.exists(os.path.join(d, "calibration.json")):
                with open(os.path.join(d, "calibrate.status")) as f:
                    status = f.read().strip()
                print(f"| {af} / {readout} | {label} | refused (status {status}) | | | |")
                continue
            a, r, q, residual = fitted(os.path.join(d, "calibration.json"))
            ratio = f"{q[0]:.0f}" if q[2] else "not determined"
            print(f"| {af} / {readout} | {label} | {time_cell(a, af)} | {time_cell(r, readout)} "
                  f"| {ratio} | {residual:.1f} ppm |")
    print()
    print("| true af_time / readout (µs) | recording | moving frames | capture's RMS / peak "
          "| true RMS / peak | fitted RMS / peak | fitted / true | fitted / capture's |")
    print("|---|---|---|---|---|---|---|---|")
    for af, readout in cases:
        for kind, label in kinds:
            d = os.path.join(out, f"{kind}-{af}-{readout}")
            moving = moving_frames(os.path.join(d, "truth.csv"))
            capture, true = (left(os.path.join(d, f"{w}.csv"), moving) for w in ("capture", "true"))
            if not os.path.exists(os.path.join(d, "fitted.csv")):
                print(f"| {af} / {readout} | {label} | {len(moving)} "
                      f"| {capture[0]:.0f} / {capture[1]:.0f} | {true[0]:.1f} / {true[1]:.0f} "
                      "| no fit | | |")
                continue
            fit = left(os.path.join(d, "fitted.csv"), moving)
            print(f"| {af} / {readout} | {label} | {len(moving)} "
                  f"| {capture[0]:.0f} / {capture[1]:.0f} | {true[0]:.1f} / {true[1]:.0f} "
                  f"| {fit[0]:.1f} / {fit[1]:.0f} | {fit[0] / true[0]:.2f} "
                  f"| {fit[0] / capture[0]:.3f} |")


if __name__ == "__main__":
    main()
