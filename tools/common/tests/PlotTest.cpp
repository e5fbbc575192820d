// SPDX-License-Identifier: Apache-2.0
// The plot writer: ticks at round values, worked out by hand from the 1-2-5 rule; text that
// fits its width; and the document a figure writes: escaped, well-formed, with a gap where a
// value is not a number, data clipped to its panel and a lone point drawn as a dot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/plot/Figure.h"
#include "common/plot/TextFit.h"
#include "common/plot/Ticks.h"
#include "testing/XmlCheck.h"

namespace fsc_common {
namespace plot {
namespace {

using fsc_testing::elementCount;
using fsc_testing::xmlProblem;

// The text of every <text> element, one blank between: wrapped lines read as one again.
std::string textOf(const std::string& svg) {
    std::string out;
    for (size_t end = svg.find("</text>"); end != std::string::npos;
         end = svg.find("</text>", end + 1)) {
        const size_t start = svg.rfind('>', end) + 1;
        out += (out.empty() ? "" : " ") + svg.substr(start, end - start);
    }
    return out;
}

TEST(PlotTicks, OneTwoFiveStepsAtRoundValues) {
    enum Kind { kWithin, kAround, kForData };
    struct Range {
        double lo, hi;
    };
    struct Case {
        const char* what;
        Kind kind;  // scaleWithin (ticks inside), scaleAround (ends widened to ticks),
                    // scaleForData (at least 0.01 wide, 5% margins, then around)
        Range in;
        int maxIntervals;
        Range expected;
        const char* labels;  // the tick labels, blank-separated
    };
    const Case cases[] = {
        // 62500 / 8 = 7812.5: 5000 gives 12 intervals inside, 10000 gives 6 (0 to 60000).
        {"large values inside the range",
         kWithin,
         {0, 62500},
         8,
         {0, 62500},
         "0 10000 20000 30000 40000 50000 60000"},
        // The magnification plot's old range: -16251 to 66251 over 10 intervals; 10000 rounds
        // it out to -20000 .. 70000, 9 intervals (5000 would take 18).
        {"rounded out around negative and positive",
         kAround,
         {-16251, 66251},
         10,
         {-20000, 70000},
         "-20000 -10000 0 10000 20000 30000 40000 50000 60000 70000"},
        // The old calibration plot's ratios 0.9481 .. 1.0519: 0.01 rounds out to 0.94 .. 1.06,
        // 12 intervals, more than 8; 0.02 to 0.94 .. 1.06, 6 intervals.
        {"ratios near one",
         kAround,
         {0.9481, 1.0519},
         8,
         {0.94, 1.06},
         "0.94 0.96 0.98 1.00 1.02 1.04 1.06"},
        // The old residual panel, -8.6 .. 3.6 ppm: 1 takes 13 intervals (-9 .. 4), 2 takes 7
        // (-10 .. 4), with 0 among the ticks.
        {"residuals across zero", kAround, {-8.6, 3.6}, 8, {-10, 4}, "-10 -8 -6 -4 -2 0 2 4"},
        // A DAC axis 170 .. 830: 100 puts 200 .. 800 inside, 6 intervals (50 would take 13).
        {"DAC codes with a margin",
         kWithin,
         {170, 830},
         8,
         {170, 830},
         "200 300 400 500 600 700 800"},
        // 30 frames over at most 10 intervals: 5 gives 6.
        {"frames", kWithin, {0, 30}, 10, {0, 30}, "0 5 10 15 20 25 30"},
        // All negative: -2501 .. -1 rounds out over 500 to -3000 .. 0, 6 intervals.
        {"all below zero",
         kAround,
         {-2501, -1},
         8,
         {-3000, 0},
         "-3000 -2500 -2000 -1500 -1000 -500 0"},
        // One frame, no width: widened by half a frame each way; a step below 1 is refused.
        {"a single frame", kWithin, {4, 4}, 10, {3.5, 4.5}, "4"},
        // One query's scale, 1.0 .. 1.0: widened to 0.995 .. 1.005, margins to 0.9945 ..
        // 1.0055; 0.001 takes 12 intervals (0.994 .. 1.006), 0.002 takes 6.
        {"data of no width",
         kForData,
         {1.0, 1.0},
         6,
         {0.994, 1.006},
         "0.994 0.996 0.998 1.000 1.002 1.004 1.006"},
        // The lens panel, DAC 300 .. 700: margins of 20 to 280 .. 720; 100 rounds out to
        // 200 .. 800, 6 intervals.
        {"DAC codes of a session",
         kForData,
         {300, 700},
         6,
         {200, 800},
         "200 300 400 500 600 700 800"},
    };
    for (const Case& c : cases) {
        const double lo = c.in.lo;
        const double hi = c.in.hi;
        const Scale s = c.kind == kAround    ? scaleAround(lo, hi, c.maxIntervals)
                        : c.kind == kForData ? scaleForData(lo, hi, 0.01, c.maxIntervals)
                                             : scaleWithin(lo, hi, c.maxIntervals, 1.0);
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(s.lo, c.expected.lo, 1e-9);
        EXPECT_NEAR(s.hi, c.expected.hi, 1e-9);
        std::string labels;
        for (double tick : s.ticks) {
            labels += (labels.empty() ? "" : " ") + s.label(tick);
            // Evenly spaced: each tick a whole multiple of the step.
            EXPECT_NEAR(tick / s.step, std::round(tick / s.step), 1e-9);
        }
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(PlotTicks, RangesThatAreNotNumbersStillGiveAnAxis) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Scale& s : {scaleAround(nan, 1.0, 8), scaleWithin(-inf, inf, 8),
                           scaleAround(1e300, -1e300, 8), scaleWithin(1e20, 1e20 + 1, 8)}) {
        EXPECT_TRUE(std::isfinite(s.lo) && std::isfinite(s.hi) && s.hi > s.lo);
        EXPECT_LE(s.ticks.size(), 11u);
    }
}

TEST(PlotText, WrapsToTheWidthAndSaysOrdinals) {
    const std::string text =
        "macro_to_inf_ratio 10500, max_cropped_ratio 1500 (1/10000); dac_Inf 300, dac_Macro 700";
    const std::vector<std::string> lines = wrapText(text, 12.0, false, 200.0);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(textWidth(line, 12.0, false), 200.0) << line;
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, text);
    // A path with no blank is cut between whole characters: "é" is two bytes.
    const std::string path = "/a/very/long/path/é/é/é/é/é/é/é/é/é/é/é/é/é/é/é/é/capture.log";
    std::string rejoined;
    for (const std::string& line : wrapText(path, 12.0, false, 80.0)) {
        EXPECT_LE(textWidth(line, 12.0, false), 80.0) << line;
        EXPECT_NE(static_cast<unsigned char>(line[0]) & 0xC0, 0x80) << "cut inside a character";
        rejoined += line;
    }
    EXPECT_EQ(rejoined, path);

    struct Case {
        size_t n;
        const char* expected;
    } const ordinals[] = {{1, "1st"},   {2, "2nd"},     {3, "3rd"},    {4, "4th"},
                          {11, "11th"}, {12, "12th"},   {13, "13th"},  {21, "21st"},
                          {22, "22nd"}, {111, "111th"}, {102, "102nd"}};
    for (const Case& c : ordinals) {
        EXPECT_EQ(ordinal(c.n), c.expected);
    }
    // 22 frames, room for 12 names: every 2nd gives 0, 2, .., 20 and the last, 21: 12 names.
    EXPECT_EQ(legendStride(22, 12), 2u);
    // 48 frames: every 4th gives 12 and the last 13; every 5th gives 10 and the last, 11.
    EXPECT_EQ(legendStride(48, 12), 5u);
    EXPECT_EQ(legendStride(5, 12), 1u);
}

Panel panelOf(std::vector<Series> series) {
    Panel panel;
    panel.title = "panel";
    panel.x = Axis{scaleWithin(0.0, 10.0, 10), "x (units)"};
    panel.y = Axis{scaleAround(0.0, 10.0, 5), "y (units)"};
    panel.series = std::move(series);
    return panel;
}

std::string figureOf(const Panel& panel, const std::string& title = "figure") {
    Figure figure{Layout{}};
    figure.text(title, TextKind::kTitle);
    figure.panel(panel);
    return figure.svg();
}

TEST(PlotFigure, TextIsEscapedAndTheDocumentWellFormed) {
    Panel panel = panelOf({Series{"<b>&amp;", Stroke{}, Mark::kLine, {{0, 1}, {1, 2}}}});
    panel.title = "a \"title\" with 'quotes'";
    panel.references.push_back(Reference{5.0, "5 < 6 & 7 > 6", Stroke{}});
    const std::string svg = figureOf(panel, "<&\"' \x01 bad\xff byte");
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_NE(svg.find("&lt;&amp;&quot;&apos;"), std::string::npos);
    EXPECT_NE(svg.find("&lt;b&gt;&amp;amp;"), std::string::npos);
    EXPECT_EQ(svg.find('\x01'), std::string::npos);
    // The checker itself refuses what an unescaped title would leave.
    EXPECT_NE(xmlProblem("<svg><text>a & b</text></svg>"), "");
    EXPECT_NE(xmlProblem("<svg><text>a <b</text></svg>"), "");
}

TEST(PlotFigure, NotANumberBreaksTheLineAndALonePointIsADot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two stretches of two points around the gap, then one point alone after a second gap.
    const std::string svg =
        figureOf(panelOf({Series{"s",
                                 Stroke{},
                                 Mark::kLine,
                                 {{0, 1}, {1, 2}, {2, nan}, {3, 1}, {4, 2}, {nan, 1}, {6, 3}}}}));
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_EQ(elementCount(svg, "polyline"), 2u);
    EXPECT_EQ(elementCount(svg, "circle"), 1u);
    EXPECT_EQ(svg.find("nan"), std::string::npos);

    // A series none of whose values is a number: its legend entry (wrapped in the legend's
    // margin) and the panel say so, and the panel has no grid of values for nothing.
    const std::string none =
        figureOf(panelOf({Series{"mean scale", Stroke{}, Mark::kLine, {{0, nan}, {1, nan}}}}));
    EXPECT_EQ(xmlProblem(none), "");
    EXPECT_NE(textOf(none).find("mean scale (no finite value)"), std::string::npos);
    EXPECT_NE(textOf(none).find("no value of this panel is a finite number"), std::string::npos);
    EXPECT_EQ(elementCount(none, "polyline") + elementCount(none, "circle"), 0u);
    EXPECT_EQ(none.find("class=\"grid\""), std::string::npos);

    // A session of one query: its single point still shows.
    const std::string one = figureOf(panelOf({Series{"s", Stroke{}, Mark::kLine, {{5, 5}}}}));
    EXPECT_EQ(elementCount(one, "polyline"), 0u);
    EXPECT_EQ(elementCount(one, "circle"), 1u) << "the point (the legend's sample is a line)";
}

TEST(PlotFigure, DataIsClippedToItsPanel) {
    // A line from inside the panel to far above and below it, and a reference line outside.
    Panel panel = panelOf({Series{"fit", Stroke{}, Mark::kLine, {{0, -1e300}, {5, 5}, {10, 1e9}}}});
    panel.references.push_back(Reference{50.0, "outside", Stroke{}});
    const std::string svg = figureOf(panel);
    EXPECT_EQ(xmlProblem(svg), "");
    // Layout{}: the plotting area starts at x 90 and is 900 - 90 - 170 = 640 wide, 260 high.
    const size_t clip = svg.find("<clipPath id=\"panel1\"><rect x=\"90.00\"");
    ASSERT_NE(clip, std::string::npos) << svg;
    EXPECT_NE(svg.find("width=\"640.00\" height=\"260.00\"/></clipPath>", clip), std::string::npos);
    const size_t groupEnd = svg.find("</g>", clip);
    const size_t line = svg.find("<polyline");
    const size_t reference = svg.find("outside");
    EXPECT_TRUE(line > clip && line < groupEnd);
    EXPECT_TRUE(reference > clip && reference < groupEnd);
    EXPECT_EQ(elementCount(svg, "polyline"), 1u);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
}

}  // namespace
}  // namespace plot
}  // namespace fsc_common
