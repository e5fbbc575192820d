#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The demo figures of the README and the docs pages, written from what the demos printed: the
# fsc-video demo's tables and the goals it measures (make demo-video, scripts/demo-video.sh), the
# calibrate demo's table and the figures around it (make demo-calibrate,
# scripts/demo-calibrate.sh). Each demo keeps a copy of what it printed in DIR/printed.txt; this
# reads those copies, so it runs no demo itself.
#
#   scripts/readme-figures.sh [--check] [VIDEO_DEMO_DIR [CALIBRATE_DEMO_DIR [PAGE...]]]
#       defaults: build/demo-video build/demo-calibrate README.md docs/*.md
#
# In a page a figure is marked by name, inline
#     <!-- figure NAME -->text<!-- /figure -->
# or as a block of lines, the markers on lines of their own. The text between the markers is
# rewritten; everything else is kept. With --check nothing is written: the script names every
# figure that differs from what the demos printed by more than its tolerance (below), with both
# values, and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
video_dir=${1:-build/demo-video}
calibrate_dir=${2:-build/demo-calibrate}
shift $(($# < 2 ? $# : 2))
docs=("$@")
[ ${#docs[@]} -gt 0 ] || docs=(README.md docs/*.md)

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
awk -v video="$video_dir/printed.txt" -v calibrate="$calibrate_dir/printed.txt" -v floorfile="$work/floor" '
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
            if (f[5] + 0 > largestFloor) largestFloor = f[5] + 0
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
            for (b = 1; b <= 4; b++) text = text " " fixed(cell[row, b], 0) " |"
            table = table "\n" text
        }
    }
    # The largest top - bottom difference of a frame: one figure per series, a table of its own.
    table = table "\n\n| largest top \342\210\222 bottom in a frame, ppm | truth | raw | crop | warp |"
    table = table "\n|---|---:|---:|---:|---:|\n| rows 0 and H \342\210\222 1 (truth), the top and bottom bands |"
    for (b = 1; b <= 4; b++) table = table " " fixed(cell["top - bottom, ppm", b], 0) " |"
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
    # The band where the truth peaks (from the renderer, the same on every CPU), so that the band
    # named does not turn on the last digits of the estimator.
    top = 1
    for (b = 2; b <= 4; b++) if (cell["truth peak", b] > cell["truth peak", top]) top = b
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
        n = split(line, f, " ")
        if (n == 5 && f[1] ~ /^(top|middle|bottom|whole)$/ && f[2] ~ /^[0-9]+-[0-9]+$/ && f[5] + 0 > largestFloor)
            largestFloor = f[5] + 0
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
    figure("calibrate-outcome", (measuredratio - truth < 0 ? truth - measuredratio : measuredratio - truth) " (1/10000) off the true one")
    figure("calibrate-gain-range", fixed(gainlow, 0) " to " fixed(gainhigh, 0))
    if (floorppm + 0 > largestFloor) largestFloor = floorppm + 0
    print largestFloor > floorfile
}
END { if (failed) exit 2 }
' > "$work/figures"

# How closely each figure must match what the demos printed, in --check. A figure the
# library gives (a frame count, a DAC code, the renderer's truth) is the same on every CPU and
# is compared exactly; that is the rule for every figure not named here. A figure that comes
# from image registration differs between CPUs in its last digits (OpenCV picks its SIMD paths
# at run time), so it is compared within what the estimator can tell apart:
#   ppm     within the estimator's floor (the largest floor the demos printed, and at least
#           20 ppm, its goal) or 0.1 % of the figure, whichever is larger;
#   points  a percentage of a registered figure, within 0.1 percentage points;
#   ratio   macro_to_inf_ratio fitted to registered frames, within 1 (1/10000);
#   factor  a breathing divided by a residual near the floor, within 25 % of itself;
#   exact   the same number.
# Each line: the figure's name, then clauses PATTERN=RULE,RULE,... separated by ";". A line of
# the figure's text takes the first clause whose pattern (an awk regular expression, * for any
# line) it matches; its numbers take the rules in turn, the last rule repeating.
rules=$(cat << 'RULES'
video-table             truth (peak|RMS)=exact;rows 0=exact,exact,exact,ppm;breathing=exact;*=ppm
zoom-error-range        *=ppm
rerendered-floor-range  *=ppm
measure-floor-range     *=ppm
raw-vs-truth-range      *=points
raw-peak                *=ppm,exact
warp-peak-share         *=points
warp-peaks              *=ppm
warp-rms-range          *=ppm
crop-whole-rms          *=ppm
raw-whole-rms           *=ppm
crop-top-bottom         *=ppm
raw-top-bottom          *=ppm
calibrate-table         ^true=exact,ratio,ratio,exact;^band=exact,ratio;^(top|middle|bottom|whole) =ppm,ppm,ppm,ppm,factor
calibrate-residual      *=ppm
calibrate-floor         *=ppm
calibrate-outcome       *=ratio,exact
calibrate-gain-range    *=factor
RULES
)

# Every figure marked in DOC, one "@ NAME" line each followed by its text, as the figures file.
extract() {
    awk '
    { text = text (NR > 1 ? "\n" : "") $0 }
    END {
        opening = "<!-- figure "; closing = "<!-- /figure -->"
        while ((at = index(text, opening)) > 0) {
            text = substr(text, at)
            end = index(text, "-->")
            name = substr(text, length(opening) + 1, end - length(opening) - 1)
            sub(/ +$/, "", name)
            text = substr(text, end + 3)
            stop = index(text, closing)
            if (stop == 0) {
                print "readme-figures: figure \"" name "\" has no end marker" > "/dev/stderr"
                exit 2
            }
            value = substr(text, 1, stop - 1)
            sub(/^\n/, "", value); sub(/\n$/, "", value)
            print "@ " name; print value
            text = substr(text, stop + length(closing))
        }
    }' "$1"
}

# DOC with the text between every pair of markers replaced by its figure.
rewrite() {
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
            print "readme-figures: " FILENAME " names an unknown figure \"" name "\"" > "/dev/stderr"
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
' "$1"
}

# The figures marked in DOC (extracted into WRITTEN) against the demos' (FIGURES), each by its
# rule; prints one line per figure outside its tolerance and fails if there is any.
compare() {
    awk -v doc="$1" -v written="$2" -v figures="$work/figures" -v floorfile="$work/floor" -v rules="$rules" '
function load(file, into,    line, name) {
    while ((getline line < file) > 0) {
        if (line ~ /^@ /) { name = substr(line, 3); into[name] = "\001"; continue }
        into[name] = (into[name] == "\001" ? "" : into[name] "\n") line
    }
    close(file)
}
# Splits a line into its numbers (NUM[1..]) and the text around them (the skeleton, with each
# number as "#" and runs of blanks as one, since column padding follows the numbers widths).
# A number may carry a sign (-, +, or the typographic minus) and thousands grouped by spaces.
function tokens(line, num,    n, skeleton, rest, lead, body, whole) {
    n = 0; skeleton = ""
    rest = line
    while (match(rest, /(\342\210\222|[-+])?[0-9]+(\.[0-9]+)?/)) {
        lead = substr(rest, 1, RSTART - 1)
        body = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
        # Groups of three digits after a space continue a number of at most three leading digits.
        whole = body; sub(/^(\342\210\222|[-+])/, "", whole); sub(/\..*/, "", whole)
        if (body !~ /\./ && length(whole) <= 3) {
            while (match(rest, /^ [0-9][0-9][0-9]([^0-9]|$)/)) {
                if (substr(rest, 5, 1) == ".") {
                    match(rest, /^ [0-9][0-9][0-9]\.[0-9]+/)
                    body = body substr(rest, 1, RLENGTH); rest = substr(rest, RLENGTH + 1)
                    break
                }
                body = body substr(rest, 1, 4); rest = substr(rest, 5)
            }
        }
        skeleton = skeleton lead "#"
        gsub(/ /, "", body); sub(/^\342\210\222/, "-", body)
        num[++n] = body + 0
    }
    skeleton = skeleton rest
    gsub(/[ \t]+/, " ", skeleton)
    num[0] = n
    return skeleton
}
function within(rule, a, b,    d, m) {
    d = a - b; if (d < 0) d = -d
    m = (a < 0 ? -a : a); if ((b < 0 ? -b : b) > m) m = (b < 0 ? -b : b)
    if (rule == "exact") return d == 0
    if (rule == "ppm") return d <= (tolerance > 0.001 * m ? tolerance : 0.001 * m)
    if (rule == "points") return d <= 0.1 + 1e-9
    if (rule == "ratio") return d <= 1 + 1e-9
    if (rule == "factor") return d <= 0.25 * m
    print "readme-figures: unknown rule \"" rule "\"" > "/dev/stderr"
    exit 2
}
function describe(rule) {
    if (rule == "ppm") return "within " sprintf("%.1f", tolerance) " ppm or 0.1 %"
    if (rule == "points") return "within 0.1 percentage points"
    if (rule == "ratio") return "within 1 (1/10000)"
    if (rule == "factor") return "within 25 %"
    return "exactly"
}
# The rules for one line of figure NAME: its clause, split into RULE[1..].
function rulesfor(name, line, rule,    clauses, k, c, eq, pattern, count) {
    rule[0] = 1; rule[1] = "exact"
    if (!(name in ruleline)) return
    c = split(ruleline[name], clauses, ";")
    for (k = 1; k <= c; k++) {
        eq = index(clauses[k], "=")
        pattern = substr(clauses[k], 1, eq - 1)
        if (pattern == "*" || line ~ pattern) {
            count = split(substr(clauses[k], eq + 1), rule, ",")
            rule[0] = count
            return
        }
    }
}
BEGIN {
    getline tolerance < floorfile
    tolerance += 0
    if (tolerance < 20) tolerance = 20
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; i++) {
        if (match(lines[i], /[ \t]+/)) ruleline[substr(lines[i], 1, RSTART - 1)] = substr(lines[i], RSTART + RLENGTH)
    }
    load(figures, printed)
    load(written, shown)
    for (name in shown) {
        if (!(name in printed)) {
            print "readme-figures: " doc " names an unknown figure \"" name "\"" > "/dev/stderr"
            exit 2
        }
        a = shown[name]; b = printed[name]
        if (a == "\001") a = ""
        if (b == "\001") b = ""
        na = split(a, la, "\n"); nb = split(b, lb, "\n")
        bad = (na != nb)
        for (l = 1; !bad && l <= na; l++) {
            delete x; delete y; delete rule
            if (tokens(la[l], x) != tokens(lb[l], y) || x[0] != y[0]) { bad = 1; break }
            rulesfor(name, lb[l], rule)
            for (k = 1; k <= x[0]; k++) {
                r = rule[k <= rule[0] ? k : rule[0]]
                if (!within(r, x[k], y[k])) {
                    bad = 1
                    why = ": " x[k] " against " y[k] ", " describe(r)
                    break
                }
            }
        }
        if (bad) {
            failed++
            print "readme-figures: " doc ": figure " name " is \"" a "\", the demos printed \"" b "\"" (why != "" ? why : "") > "/dev/stderr"
            why = ""
        }
    }
    exit failed ? 1 : 0
}'
}

status=0
for doc in "${docs[@]}"; do
    grep -q '<!-- figure ' "$doc" || continue
    if [ "$check" = 1 ]; then
        extract "$doc" > "$work/written"
        compared=0
        compare "$doc" "$work/written" || compared=$?
        [ "$compared" != 2 ] || exit 2
        [ "$compared" = 0 ] || status=1
    else
        rewrite "$doc" > "$work/doc"
        cmp -s "$doc" "$work/doc" || cp "$work/doc" "$doc"
    fi
done

if [ "$check" = 1 ]; then
    if [ "$status" != 0 ]; then
        echo "readme-figures: figures outside their tolerance; scripts/readme-figures.sh rewrites them" >&2
        exit 1
    fi
    echo "readme-figures: the docs hold what the demos printed, within each figure's tolerance"
fi
