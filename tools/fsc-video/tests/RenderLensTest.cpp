// SPDX-License-Identifier: Apache-2.0
// The renderer's ground truth: the lens DAC on the recording's clock and each row's mean
// magnification over its exposure window, against values worked out by hand.
//
// Clock of every case: 30 fps, readout 30000 us over 100 rows (300 us per row), exposure
// 10000 us, so pixel row r (row position r + 0.5) is exposed from (r + 0.5) x 300 us for
// 10000 us after its frame starts. One move, reported for frame 0 at 10 % of the frame time
// span (40000 us): from dac_Inf 300 at 4000 us to 700 at 14000 us (af_time_mus 10000), that is
// 0.04 DAC codes per us. Lens: 1.0 at 300, 1.05 at 700.
#include <gtest/gtest.h>

#include <vector>

#include "simulate/render/LensMotion.h"
#include "simulate/render/RollingShutter.h"
#include "simulate/render/TrueLens.h"

namespace fsc_video {
namespace {

constexpr int kRows = 100;

FrameClock testClock() {
    FrameClock clock;
    clock.framePeriodMus = 1.0e6 / 30.0;
    clock.readoutMus = 30000.0;
    clock.exposureMus = 10000.0;
    clock.rows = kRows;
    return clock;
}

TrueLens testLens(LensCurve curve) {
    TrueLens lens;
    lens.dacInf = 300.0;
    lens.dacMacro = 700.0;
    lens.macroRatio = 1.05;
    lens.curve = curve;
    return lens;
}

LensTimeline testTimeline(bool settle) {
    return LensTimeline(testClock(), 10000.0, 300.0, {LensMove{0, 10, 700}}, settle);
}

TEST(RenderLensTest, RowMagnificationIsTheMeanOverItsExposureWindow) {
    struct Case {
        const char* what;
        LensCurve curve;
        int row;
        double expected;
    };
    // Linear lens: the mean magnification is that of the mean DAC, 1 + 0.05 (mean - 300) / 400.
    // Curved lens: with u = (DAC - 300) / 400, magnification 1 + 0.05 (0.7 u + 0.3 u^2); over a
    // ramp of u from 0 to U the mean of u is U / 2 and the mean of u^2 is U^2 / 3.
    const Case cases[] = {
        // Window 150..10150: 300 for 3850 us, then the ramp to 546 for 6150 us:
        // mean DAC (300 x 3850 + 423 x 6150) / 10000 = 375.645.
        {"linear, window over the move's start", LensCurve::kLinear, 0, 1.009455625},
        // Window 3750..13750: 300 for 250 us, ramp to 690 for 9750 us: mean DAC 490.125.
        {"linear, window almost all on the ramp", LensCurve::kLinear, 12, 1.023765625},
        // Window 6150..16150: ramp from 386 to 700 for 7850 us, then 700 for 2150 us:
        // mean DAC (543 x 7850 + 700 x 2150) / 10000 = 576.755.
        {"linear, window over the move's end", LensCurve::kLinear, 20, 1.034594375},
        // Window 14850..24850, after the move: the lens at 700.
        {"linear, window after the move", LensCurve::kLinear, 49, 1.05},
        // Window 150..10150 again: u = 0 for 3850 us, then 0 to U = 0.615 for 6150 us, where
        // the mean of 0.7 u + 0.3 u^2 is 0.7 x 0.3075 + 0.3 x 0.126075 = 0.2530725; over the
        // window 6150 x 0.2530725 / 10000 = 0.1556395875. (The magnification of the mean DAC
        // would be 1.00715539: the window's mean is of the magnification, not of the DAC.)
        {"curved, window over the move's start", LensCurve::kCurved, 0, 1.007781979375},
        {"curved, window after the move", LensCurve::kCurved, 49, 1.05},
    };
    const FrameClock clock = testClock();
    const LensTimeline timeline = testTimeline(false);
    for (const Case& c : cases) {
        const std::vector<double> rows = rowMagnifications(clock, timeline, testLens(c.curve), 0);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
        EXPECT_NEAR(rows[c.row], c.expected, 1e-9) << c.what;
    }
}

TEST(RenderLensTest, FramesOverlapOnTheOneClock) {
    // Frame 1 starts at 33333.3 us: its top row (window 33483.3..43483.3) sees the lens at 700,
    // though the move was reported for frame 0; frame 0's last rows overlap frame 1's first.
    const FrameClock clock = testClock();
    const std::vector<double> rows =
        rowMagnifications(clock, testTimeline(false), testLens(LensCurve::kLinear), 1);
    EXPECT_NEAR(rows.front(), 1.05, 1e-12);
    EXPECT_GT(clock.frameEndMus(0), clock.frameStartMus(1));
}

TEST(RenderLensTest, LensDacOnTheClock) {
    struct Case {
        const char* what;
        bool settle;
        double timeMus;
        double expected;  // DAC code
    };
    // Settling: the move's step of 400 times 0.3 e^(-s / 6000) sin(2 pi s / 16000), s after
    // the ramp's end at 14000 us.
    const Case cases[] = {
        {"at rest at dac_Inf before the first move", false, 3999.0, 300.0},
        {"half way along the ramp", false, 9000.0, 500.0},
        {"at the target once the ramp is over", false, 20000.0, 700.0},
        {"settling: the ramp itself is unchanged", true, 9000.0, 500.0},
        // s = 4000: 120 e^(-2/3) = 61.61005428.
        {"settling: overshoot a quarter period after the ramp", true, 18000.0, 761.61005428},
        // s = 12000: -120 e^-2 = -16.24023399.
        {"settling: undershoot three quarters of a period after", true, 26000.0, 683.75976601},
        {"settling: rung down after 60000 us", true, 74001.0, 700.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(testTimeline(c.settle).dacAt(c.timeMus), c.expected, 1e-6) << c.what;
    }
}

TEST(RenderLensTest, AMoveThatStartsBeforeThePreviousEndsTakesOverFromWhereTheLensIs) {
    // The second move starts at 20 % (8000 us) with the lens at 300 + 0.04 x 4000 = 460 and
    // ramps from there to 300 by 18000 us: at 13000 us, 460 - 160 / 2 = 380. The first move,
    // cut short, never completes and so does not ring.
    for (bool settle : {false, true}) {
        const LensTimeline timeline(testClock(), 10000.0, 300.0,
                                    {LensMove{0, 10, 700}, LensMove{0, 20, 300}}, settle);
        EXPECT_NEAR(timeline.dacAt(8000.0), 460.0, 1e-9) << settle;
        EXPECT_NEAR(timeline.dacAt(13000.0), 380.0, 1e-9) << settle;
        EXPECT_NEAR(timeline.dacAt(17999.0), 300.016, 1e-9) << settle;
    }
}

}  // namespace
}  // namespace fsc_video
