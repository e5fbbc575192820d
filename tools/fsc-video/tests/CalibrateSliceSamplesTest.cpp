// SPDX-License-Identifier: Apache-2.0
// The library's scales inside its slices: a capture recorded from the library, replayed with
// every frame asked again with its crop window moved down by a quarter of a slice and more.
// The scales of rows inside the slices are worked out by hand from the library's model (the
// DAC averaged over the row's exposure, the scale linear in it); the mean over a stretch of
// rows from the trapezoids of the straight pieces.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "CalibrateTestCapture.h"
#include "calibrate/SliceSamples.h"
#include "pairing/QueriedFrames.h"

namespace fsc_video {
namespace {

using fsc_video_test::kCalibrationA;

// kCalibrationA's scale of a DAC code: 1 + k (d - 200), k = 0.05 / 395, so that the scale at
// dac_Macro (700) over that at dac_Inf (300) is 1.05.
double scaleOf(double dac) {
    return 1.0 + 0.05 / 395.0 * (dac - 200.0);
}

TEST(CalibrateSliceSamples, RowsInsideTheSlicesTakeTheLensOverTheirOwnExposure) {
    // 240 rows read over 30000 us, exposed 10000 us (span 40000 us): row y starts at 125 y us.
    // Frame 1 moves the lens from 300 to 700 at 50 %, 20000 us, for 10000 us (0.04 code per us).
    // A slice is 13.33 rows: the window moves down by 3, 7 and 10 rows (a quarter, a half and
    // three quarters, rounded to whole rows).
    const std::string text =
        fsc_video_test::recordCapture(kCalibrationA, {{0, {{0, 0, 300}}}, {1, {{1, 50, 700}}}});
    const fsc_capture::Capture capture = fsc_video_test::readText(text);
    const std::vector<QueriedFrame> frames = queriedFramesOf(capture);
    ASSERT_EQ(frames.size(), 2u);
    const SliceSampling sampling(capture, {frames[0].line, frames[1].line});
    std::map<int, SliceScales> byLine;
    ASSERT_TRUE(sampling.replay(kCalibrationA, byLine));
    ASSERT_EQ(byLine.size(), 2u);
    const SliceScales& moving = byLine.at(frames[1].line);
    ASSERT_EQ(moving.position.size(), 18u * 4u + 1u);
    struct Case {
        const char* what;
        size_t sample;    // slice * 4 + step
        double position;  // slices from the top edge
        double scale;
    };
    const Case cases[] = {
        // Row 3 + 13.33 x 4 = 56.33: exposed from 7041.7 to 17041.7 us, before the move.
        {"before the move", 4 * 4 + 1, 4.0 + 3.0 / (240.0 / 18.0), scaleOf(300.0)},
        // Row 7 + 120 = 127: 15875 to 25875 us, 4125 us at 300, then the ramp to 535 for
        // 5875 us: mean DAC (300 x 4125 + 417.5 x 5875) / 10000 = 369.03125.
        {"the ramp's start", 9 * 4 + 2, 9.0 + 7.0 / (240.0 / 18.0), scaleOf(369.03125)},
        // Row 10 + 200 = 210: 26250 to 36250 us, the ramp from 550 to 700 for 3750 us, then 700:
        // (625 x 3750 + 700 x 6250) / 10000 = 671.875.
        {"the ramp's end", 15 * 4 + 3, 15.0 + 10.0 / (240.0 / 18.0), scaleOf(671.875)},
        // The bottom edge, row 240: from 30000 us on, at 700.
        {"the bottom edge", 18 * 4, 18.0, scaleOf(700.0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(moving.position[c.sample], c.position, 1e-12) << c.what;
        // Whole millionths, from the library's single-precision arithmetic.
        EXPECT_NEAR(moving.scale[c.sample], c.scale, 1.5e-6) << c.what;
    }
    // A consistency check of the replay with itself: the boundary rows are the scale list's
    // own, as the plain replay answers it.
    for (int s = 0; s < FSC_SCALE_LIST_COUNT; ++s) {
        EXPECT_DOUBLE_EQ(moving.scale[static_cast<size_t>(s) * 4],
                         frames[1].scaleList.scaleList[s] / 1e6)
            << s;
    }
    // Frame 0 rests: every row at 300.
    for (double scale : byLine.at(frames[0].line).scale) {
        EXPECT_NEAR(scale, scaleOf(300.0), 1.5e-6);
    }
}

TEST(CalibrateSliceSamples, MeanOverRowsFromTheStraightPieces) {
    SliceScales scales;
    scales.position = {0.0, 1.0, 2.0};
    scales.scale = {1.0, 2.0, 2.0};
    struct Case {
        const char* what;
        double from;
        double to;
        double mean;
    };
    const Case cases[] = {
        // 0.5 x (1.5 + 2) / 2 + 0.5 x 2 = 1.875 over 1.
        {"across a bend", 0.5, 1.5, 1.875},
        {"one piece", 0.0, 1.0, 1.5},
        // Beyond the top edge: the rows from 0 to 1 only.
        {"cut at the edge", -1.0, 1.0, 1.5},
        {"a single row", 0.5, 0.5, 1.5},
        {"flat", 1.2, 2.0, 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(scales.meanOver(c.from, c.to), c.mean, 1e-12) << c.what;
    }
}

}  // namespace
}  // namespace fsc_video
