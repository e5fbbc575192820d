#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's demo figures, written from what the demos printed: the fsc-video demo's tables
# and the goals it measures (make demo-video, scripts/demo-video.sh), the calibrate demo's
# table and the figures around it (make demo-calibrate, scripts/demo-calibrate.sh). Each demo
# keeps a copy of what it printed in DIR/printed.txt; this reads those copies, so it runs no
# demo itself.
#
#   scripts/readme-figures.sh [--check] [VIDEO_DEMO_DIR [CALIBRATE_DEMO_DIR]]
#       defaults: build/demo-video build/demo-calibrate
#
# In the README a figure is marked by name, inline
#     <!-- figure NAME -->text<!-- /figure -->
# or as a block of lines, the markers on lines of their own. The text between the markers is
# rewritten; everything else is kept. With --check nothing is written: the script fails, with
# the difference, when the README does not hold what the demos printed (CI runs it after the
# demos, which are deterministic).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
video_dir=${1:-build/demo-video}
calibrate_dir=${2:-build/demo-calibrate}
readme=README.md

for printed in "$video_dir/printed.txt" "$calibrate_dir/printed.txt"; do
    if [ ! -f "$printed" ]; then
        echo "readme-figures: $printed is missing; run make demo and make demo-calibrate first" >&2
        exit 2
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The figures, one "@ NAME" line each followed by its text (one line inline, several for a
# block), from the two printed copies.
awk -v video="$video_dir/printed.txt" -v calibrate="$calibrate_dir/printed.txt" '
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
# 62495.8 -> "62 495.8": thousands grouped with a space, as the README writes numbers.
function group(text,    sign, whole, rest, dot) {
    sign = ""
    if (substr(text, 1, 1) == "-") { sign = "\342\210\222"; text = substr(text, 2) }
    dot = index(text, ".")
    whole = dot ? substr(text, 1, dot - 1) : text
    rest = dot ? substr(text, dot) : ""
    while (length(whole) > 3) {
        rest = " " substr(whole, length(whole) - 2) rest
        whole = substr(whole, 1, length(whole) - 3)
    }
    return sign whole rest
}
function fixed(value, decimals) { return group(sprintf("%." decimals "f", value)) }
# With an explicit sign, the minus as the README writes it: -0.1 -> "−0.1", 0.6 -> "+0.6".
function signed(value,    text) {
    text = sprintf("%.1f", value)
    if (text == "-0.0") text = "0.0"
    return (substr(text, 1, 1) == "-" ? "" : (text == "0.0" ? "" : "+")) group(text)
}
# The smallest and the largest of the four values of a table row, and a row that must be there.
function lowest(row,    b, m) {
    m = cell[row, 1]
    for (b = 2; b <= 4; b++) if (cell[row, b] < m) m = cell[row, b]
    return m
}
function highest(row,    b, m) {
    m = cell[row, 1]
    for (b = 2; b <= 4; b++) if (cell[row, b] > m) m = cell[row, b]
    return m
}
function range(row, decimals) {
    need(row)
    return fixed(lowest(row), decimals) " to " fixed(highest(row), decimals)
}
function need(row) {
    if (!((row, 1) in cell)) {
        print "readme-figures: no row \"" row "\" in " video > "/dev/stderr"
        failed = 1
        exit 2
    }
}
function figure(name, text) { print "@ " name; print text }
BEGIN {
    band[1] = "top"; band[2] = "middle"; band[3] = "bottom"; band[4] = "whole"
    # The fsc-video demo: the rows of the tables the report prints, by label, and the band
    # lines measure prints for each video.
    while ((getline line < video) > 0) {
        if (line ~ /^== measure /) {
            measured = line
            sub(/^== measure /, "", measured)
            sub(/\.mkv$/, "", measured)
        }
        n = split(line, f, " ")
        if (measured != "" && n == 5 && f[1] ~ /^(top|middle|bottom|whole)$/ && f[2] ~ /^[0-9]+-[0-9]+$/) {
            bandFloor[measured, f[1]] = f[5]
        }
        if (line ~ /^\| / && split(line, c, "|") >= 6) {
            label = trim(c[2])
            for (b = 1; b <= 4; b++) cell[label, b] = trim(c[b + 2]) + 0
        }
    }
    close(video)
    need("top - bottom, ppm"); need("raw peak against truth peak, %")

    table = "| breathing \\|m \342\210\222 1\\|, ppm | top | middle | bottom | whole |\n|---|---:|---:|---:|---:|"
    split("peak rms", kinds, " ")
    for (k = 1; k <= 2; k++) {
        for (s = 1; s <= 4; s++) {
            row = (s == 1 ? "truth" : s == 2 ? "raw" : s == 3 ? "crop" : "warp") " " kinds[k]
            need(row)
            text = "| " (k == 1 ? row : substr(row, 1, length(row) - 3) "RMS") " |"
            for (b = 1; b <= 4; b++) text = text " " fixed(cell[row, b], 1) " |"
            table = table "\n" text
        }
    }
    # The largest top - bottom difference of a frame: one figure per series, a table of its own.
    table = table "\n\n| largest top \342\210\222 bottom in a frame, ppm | truth | raw | crop | warp |"
    table = table "\n|---|---:|---:|---:|---:|\n| rows 0 and H \342\210\222 1 (truth), the top and bottom bands |"
    for (b = 1; b <= 4; b++) table = table " " fixed(cell["top - bottom, ppm", b], 1) " |"
    figure("video-table", table)

    figure("zoom-error-range", range("known zoom 1.02, error", 1))
    figure("rerendered-floor-range", range("floor, re-rendered with fresh noise", 1))
    low = high = ""
    for (b = 1; b <= 4; b++) {
        if (!(("raw", band[b]) in bandFloor)) {
            print "readme-figures: no floor of raw.mkv in " video > "/dev/stderr"
            failed = 1
            exit 2
        }
        v = bandFloor["raw", band[b]] + 0
        if (low == "" || v < low) low = v
        if (high == "" || v > high) high = v
    }
    figure("measure-floor-range", fixed(low, 1) " to " fixed(high, 1))
    row = "raw peak against truth peak, %"
    figure("raw-vs-truth-range", signed(lowest(row)) " to " signed(highest(row)))
    top = 1
    for (b = 2; b <= 4; b++) if (cell["raw peak", b] > cell["raw peak", top]) top = b
    figure("raw-peak", "peak " fixed(cell["raw peak", top], 0) " ppm in the " \
           (top == 4 ? "whole frame" : band[top] " band") ", truth " fixed(cell["truth peak", top], 0))
    need("warp peak, % of raw peak")
    figure("warp-peak-share", fixed(highest("warp peak, % of raw peak"), 1))
    text = ""
    for (b = 1; b <= 4; b++) text = text (b > 1 ? ", " : "") fixed(cell["warp peak", b], 0)
    figure("warp-peaks", text)
    figure("warp-rms-range", range("warp rms", 0))
    figure("crop-whole-rms", fixed(cell["crop rms", 4], 0))
    figure("raw-whole-rms", fixed(cell["raw rms", 4], 0))
    figure("crop-top-bottom", fixed(cell["top - bottom, ppm", 3], 0))
    figure("raw-top-bottom", fixed(cell["top - bottom, ppm", 2], 0))

    # The calibrate demo: the peak simulate prints, the report of calibrate, the closing table.
    while ((getline line < calibrate) > 0) {
        if (line ~ /peak mean magnification/) { n = split(line, f, " "); sweep = (f[6] - 1) * 1000000 }
        if (line ~ /^resting frames: /) { split(line, f, " "); frames = f[3]; codes = substr(f[5], 2) }
        if (line ~ /^estimator floor [0-9.]+ ppm/) { split(line, f, " "); floorppm = f[3] }
        if (line ~ /the fit.s residual is/) {
            residual = line
            sub(/.*residual is /, "", residual)
            sub(/ .*/, "", residual)
        }
        if (line ~ /^true macro_to_inf_ratio /) {
            intable = 1; block = line
            split(line, f, /[ ;,]+/); truth = f[3]; measuredratio = f[5]
            continue
        }
        if (intable && line ~ /^outputs in /) intable = 0
        if (intable) {
            block = block "\n" line
            n = split(line, f, " ")
            if (f[1] ~ /^(top|middle|bottom|whole)$/) {
                if (gainlow == "" || f[n - 1] + 0 < gainlow) gainlow = f[n - 1] + 0
                if (gainhigh == "" || f[n - 1] + 0 > gainhigh) gainhigh = f[n - 1] + 0
            }
        }
    }
    close(calibrate)
    if (block == "" || frames == "" || floorppm == "" || residual == "" || sweep == "") {
        print "readme-figures: " calibrate " does not hold the report and table of the calibrate demo" > "/dev/stderr"
        failed = 1; exit 2
    }
    figure("calibrate-table", "```\n" block "\n```")
    figure("sweep-peak", fixed(sweep, 0))
    figure("calibrate-frames", frames)
    figure("calibrate-codes", codes)
    figure("calibrate-residual", residual)
    figure("calibrate-floor", floorppm)
    figure("calibrate-outcome", measuredratio == truth ? "the true one" : "off the true one by " (measuredratio - truth))
    figure("calibrate-gain-range", fixed(gainlow, 0) " to " fixed(gainhigh, 0))
}
END { if (failed) exit 2 }
' > "$work/figures"

# The README with the text between every pair of markers replaced by its figure.
awk -v figures="$work/figures" '
BEGIN {
    while ((getline line < figures) > 0) {
        if (line ~ /^@ /) { name = substr(line, 3); value[name] = ""; first[name] = 1; continue }
        value[name] = value[name] (first[name] ? "" : "\n") line
        first[name] = 0
    }
    opening = "<!-- figure "; closing = "<!-- /figure -->"
}
{ text = text (NR > 1 ? "\n" : "") $0 }
END {
    out = ""
    while ((at = index(text, opening)) > 0) {
        out = out substr(text, 1, at - 1)
        text = substr(text, at)
        end = index(text, "-->")
        name = substr(text, length(opening) + 1, end - length(opening) - 1)
        sub(/ +$/, "", name)
        if (!(name in value)) {
            print "readme-figures: the README names an unknown figure \"" name "\"" > "/dev/stderr"
            exit 2
        }
        out = out substr(text, 1, end + 2)
        text = substr(text, end + 3)
        stop = index(text, closing)
        if (stop == 0) {
            print "readme-figures: figure \"" name "\" has no end marker" > "/dev/stderr"
            exit 2
        }
        block = substr(text, 1, 1) == "\n"
        out = out (block ? "\n" value[name] "\n" : value[name]) closing
        text = substr(text, stop + length(closing))
    }
    print out text
}
' "$readme" > "$work/README.md"

if [ "$check" = 1 ]; then
    if ! diff -u "$readme" "$work/README.md"; then
        echo "readme-figures: the README's demo figures differ from what the demos printed;" \
            "scripts/readme-figures.sh rewrites them" >&2
        exit 1
    fi
    echo "readme-figures: the README holds what the demos printed"
else
    cp "$work/README.md" "$readme"
fi
