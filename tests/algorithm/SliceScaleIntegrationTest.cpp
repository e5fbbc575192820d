// SPDX-License-Identifier: Apache-2.0
// Slice scale integration: the frame event list, the cut to one row's exposure window, the
// trapezoid mean and the frame's mean scale. The reference timing is readout 30000 µs, move
// 3000 µs, exposure 10000 µs (span 40000, move duration 7.5 percent), start DAC 300 and one
// move at 5 percent to DAC 700, sensor output and crop window 4000 rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsc/FSC_Algorithm.h"
#include "support/Calibrations.h"
#include "support/FloatBits.h"
#include "support/LogCapture.h"

namespace {

using Events = std::vector<std::pair<float, float>>;
using fsc_test::floatFromBits;

// A model with the reference timing whose polynomial is the identity, so that a sample's scale
// is its mean DAC.
FSC_Algorithm makeIdentityModel(int afTime = 3000) {
    FSC_Algorithm model(fsc_test::kRatioA, fsc_test::kCroppedA, 300, 700, 200, 800, 30000, afTime);
    model.dacScaleSlope = 1.0f;
    model.dacScaleIntercept = 0.0f;
    return model;
}

// Frame 1 starts at DAC 300 (a record of frame 0) and moves to 700 at 5 percent.
void recordReferenceMove(FSC_Algorithm& model) {
    model.updateDAC(0, 50, 300);
    model.updateDAC(1, 5, 700);
}

void expectEvents(const Events& expected, int count, const float (*events)[2]) {
    ASSERT_EQ(static_cast<int>(expected.size()), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_BITS(expected[i].first, events[i][0]);
        EXPECT_FLOAT_BITS(expected[i].second, events[i][1]);
    }
}

class SliceScaleIntegrationTest : public ::testing::Test {
  protected:
    fsc_test::PropertyScope properties_;
};

TEST_F(SliceScaleIntegrationTest, FrameEventLists) {
    struct Case {
        const char* what;
        int startDac;
        std::vector<std::pair<int, int>> records;
        Events expected;
    };
    const Case cases[] = {
        {"no record: the start DAC alone", 300, {}, {{0, 300}}},
        {"one move of 7.5 percent", 300, {{5, 700}}, {{0, 300}, {5, 300}, {12.5f, 700}}},
        {"a move overtaken by the next is complete at the next's start",
         300,
         {{5, 700}, {10, 600}},
         {{0, 300}, {5, 300}, {10, 700}, {10, 700}, {17.5f, 600}}},
        {"records out of time order are not sorted",
         400,
         {{50, 500}, {20, 450}},
         {{0, 400}, {50, 400}, {20, 500}, {20, 500}, {27.5f, 450}}},
    };
    FSC_Algorithm model = makeIdentityModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int records[FSC_Algorithm::kMaxFrameRecords][2] = {};
        for (size_t i = 0; i < c.records.size(); ++i) {
            records[i][0] = c.records[i].first;
            records[i][1] = c.records[i].second;
        }
        float events[FSC_Algorithm::kMaxDacEvents][2] = {};
        int count = -1;
        model.getDacEvents(c.startDac, static_cast<int>(c.records.size()), records, 10000.0f,
                           &count, events);
        expectEvents(c.expected, count, events);
    }
}

// The move duration is (af_time_mus / span) * 100: quotient first. With the worked example's
// span 40000 the move's end lands on 12.5 under either grouping; with exposure 5000 (span 35000)
// it does not. By hand: 3000 / 35000 = 0.0857142857..., rounded 0.0857142881 (0x3DAF8AF9);
// times 100 = 8.57142881, which lies 5.1e-7 above 8.57142830 (0x41092492), more than half the
// spacing of 9.5e-7, so it rounds up to 8.57142925 (0x41092493); the move at 5 ends at
// 13.5714293 (0x41592493). Grouped (3000 * 100) / 35000 or 3000 * (100 / 35000), the duration is
// 0x41092492 and the end 13.5714283 (0x41592492).
TEST_F(SliceScaleIntegrationTest, MoveDurationIsTheQuotientTimesOneHundred) {
    FSC_Algorithm model = makeIdentityModel(3000);
    int records[FSC_Algorithm::kMaxFrameRecords][2] = {{5, 700}, {0, 0}, {0, 0}, {0, 0}};
    float events[FSC_Algorithm::kMaxDacEvents][2] = {};
    int count = -1;
    model.getDacEvents(300, 1, records, 5000.0f, &count, events);
    expectEvents({{0, 300}, {5, 300}, {floatFromBits(0x41592493), 700}}, count, events);
}

TEST_F(SliceScaleIntegrationTest, SliceEventLists) {
    float frame[3][2] = {{0, 300}, {5, 300}, {12.5f, 700}};
    struct Case {
        const char* what;
        int h_sensor_out;
        int y_sensor_crop;
        int h_sensor_crop;
        int sliceCount;
        float slicePosition;
        Events expected;
    };
    const Case cases[] = {
        {"centre of slice 0: window 2.34375 to 27.34375",
         4000,
         0,
         4000,
         16,
         0.5f,
         {{2.34375f, 300}, {5, 300}, {12.5f, 700}, {27.34375f, 700}}},
        {"centre of slice 1 starts inside the move",
         4000,
         0,
         4000,
         16,
         1.5f,
         {{7.03125f, 408.3333435058594f}, {12.5f, 700}, {32.03125f, 700}}},
        {"window after the move: two events",
         4000,
         0,
         4000,
         16,
         3.5f,
         {{16.40625f, 700}, {41.40625f, 700}}},
        {"top boundary of 18 slices: window 0 to 25",
         4000,
         0,
         4000,
         18,
         0.0f,
         {{0, 300}, {0, 300}, {5, 300}, {12.5f, 700}, {25, 700}}},
        {"bottom boundary of 18 slices: window 75 to 100",
         4000,
         0,
         4000,
         18,
         18.0f,
         {{75, 700}, {100, 700}}},
        {"an event exactly at the start follows the start event",
         3000,
         0,
         3000,
         15,
         1.0f,
         {{5, 300}, {5, 300}, {12.5f, 700}, {30, 700}}},
        {"crop window from row 125: row 625, the window of the worked example's sample 2",
         4000,
         125,
         2250,
         18,
         4.0f,
         {{11.71875f, 658.3333129882812f}, {12.5f, 700}, {36.71875f, 700}}},
        {"an event exactly at the end closes the window",
         3000,
         -500,
         0,
         1,
         0.0f,
         {{-12.5f, 300}, {0, 300}, {5, 300}, {12.5f, 700}}},
    };
    FSC_Algorithm model = makeIdentityModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float events[FSC_Algorithm::kMaxDacEvents][2] = {};
        int count = -1;
        model.getDacEvents_1Slice(c.h_sensor_out, c.y_sensor_crop, c.h_sensor_crop, c.sliceCount,
                                  c.slicePosition, 10000.0f, 3, frame, &count, events);
        expectEvents(c.expected, count, events);
    }
}

TEST_F(SliceScaleIntegrationTest, WorkedExampleOfTheMeanScale) {
    FSC_Algorithm model = makeIdentityModel();
    recordReferenceMove(model);

    float scales[17];
    for (float& s : scales) {
        s = -1.0f;
    }
    model.getImageSlicesScale(1, 4000, 0, 4000, 16, false, 10000.0f, scales);
    EXPECT_FLOAT_BITS(597.5f, scales[0]);
    EXPECT_FLOAT_BITS(668.0989990234375f, scales[1]);
    EXPECT_FLOAT_BITS(699.3489990234375f, scales[2]);
    for (int i = 3; i < 16; ++i) {
        EXPECT_FLOAT_BITS(700.0f, scales[i]) << "sample " << i;
    }
    EXPECT_FLOAT_BITS(-1.0f, scales[16]);  // exactly 16 samples

    EXPECT_FLOAT_BITS(691.5592651367188f, model.getImageScale(1, 4000, 0, 4000, 10000));
}

// A crop window that starts below the sensor output's top row: 18 slices of 125 rows from row
// 125, so boundary i lies at row 125 * (i + 1) and starts its exposure at
// (125 * (i + 1) * 30000 / 4000) / 40000 * 100 = 2.34375 * (i + 1), every step exact.
//   - rows 125, 375 and 625 are the worked example's samples 0, 1 and 2: 597.5, 668.098999 and
//     699.348999;
//   - row 250, window 4.6875 to 29.6875: (0.3125 * 600 + 7.5 * 1000 + 17.1875 * 1400) / 2 = 15875,
//     over 25 gives 635, every step exact;
//   - row 500, window 9.375 to 34.375: the curve is 4000 / 7.5 = 533.333313 at 9.375, the
//     trapezoids (3.125 * 1233.33325) / 2 + (21.875 * 1400) / 2 = 1927.08325 + 15312.5 =
//     17239.584, over 25 gives 689.583374 (0x442C6556);
//   - from row 750 on (window from 14.0625) the lens has settled at 700.
TEST_F(SliceScaleIntegrationTest, CropWindowBelowTheTopRow) {
    FSC_Algorithm model = makeIdentityModel();
    recordReferenceMove(model);
    float scales[19] = {};
    model.getImageSlicesScale(1, 4000, 125, 2250, 18, true, 10000.0f, scales);
    EXPECT_FLOAT_BITS(597.5f, scales[0]);
    EXPECT_FLOAT_BITS(635.0f, scales[1]);
    EXPECT_FLOAT_BITS(668.0989990234375f, scales[2]);
    EXPECT_FLOAT_BITS(floatFromBits(0x442C6556), scales[3]);
    EXPECT_FLOAT_BITS(699.3489990234375f, scales[4]);
    for (int i = 5; i < 19; ++i) {
        EXPECT_FLOAT_BITS(700.0f, scales[i]) << "sample " << i;
    }
}

TEST_F(SliceScaleIntegrationTest, BoundarySamplingWritesSliceCountPlusOne) {
    FSC_Algorithm model = makeIdentityModel();
    recordReferenceMove(model);
    float scales[20];
    for (float& s : scales) {
        s = -1.0f;
    }
    model.getImageSlicesScale(1, 4000, 0, 4000, 18, true, 10000.0f, scales);
    // Sample 0: window 0 to 25, (5 * 300 + 7.5 * 500 + 12.5 * 700) / 25.
    EXPECT_FLOAT_BITS(560.0f, scales[0]);
    EXPECT_FLOAT_BITS(700.0f, scales[18]);
    EXPECT_FLOAT_BITS(-1.0f, scales[19]);
}

// Relative tolerance for "equal up to single-precision rounding of the area and the division".
constexpr double kFewUlps = 4.0 / (1 << 23);

TEST_F(SliceScaleIntegrationTest, FrameWithoutMovesHasTheStartDac) {
    FSC_Algorithm model = makeIdentityModel();
    model.updateDAC(3, 10, 450);
    float scales[16] = {};
    model.getImageSlicesScale(9, 3000, 0, 3000, 16, false, 10000.0f, scales);
    for (float s : scales) {
        EXPECT_NEAR(450.0, s, 450.0 * kFewUlps);
    }
}

TEST_F(SliceScaleIntegrationTest, ZeroExposureTakesTheCurveAtTheWindowStart) {
    // Span 30000 µs: the move lasts 10 percent, (0, 300), (5, 300), (15, 700); a window of no
    // length has the value of the curve at its time.
    FSC_Algorithm model = makeIdentityModel();
    recordReferenceMove(model);
    float scales[16] = {};
    model.getImageSlicesScale(1, 4000, 0, 4000, 16, false, 0.0f, scales);
    EXPECT_FLOAT_BITS(300.0f, scales[0]);  // time 3.125, before the move
    EXPECT_FLOAT_BITS(475.0f, scales[1]);  // time 9.375, inside the move
    for (int i = 2; i < 16; ++i) {
        EXPECT_FLOAT_BITS(700.0f, scales[i]) << "sample " << i;
    }
    // At time 0 the value is the start DAC.
    float top[1] = {};
    model.getImageSlicesScale(1, 4000, 0, 4000, 0, true, 0.0f, top);
    EXPECT_TRUE(std::isnan(top[0]));  // row 0 / 0
    // 18 slices sampled at their 19 boundaries.
    float boundaries[19] = {};
    model.getImageSlicesScale(1, 4000, 0, 4000, 18, true, 0.0f, boundaries);
    EXPECT_FLOAT_BITS(300.0f, boundaries[0]);
}

TEST_F(SliceScaleIntegrationTest, SampleCountsBelowOneWriteNothing) {
    struct Case {
        const char* what;
        int sliceCount;
        bool boundarySampling;
    };
    const Case cases[] = {
        {"no slice, centres", 0, false},
        {"negative, centres", -3, false},
        {"negative, boundaries", -2, true},
        {"INT32_MAX boundaries wrap to a negative count", INT32_MAX, true},
    };
    FSC_Algorithm model = makeIdentityModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float scales[2] = {-1.0f, -1.0f};
        model.getImageSlicesScale(1, 4000, 0, 4000, c.sliceCount, c.boundarySampling, 10000.0f,
                                  scales);
        EXPECT_FLOAT_BITS(-1.0f, scales[0]);
    }
    // Zero slices sampled at their boundaries: one sample at row 0 / 0, not a number.
    float one[2] = {-1.0f, -1.0f};
    model.getImageSlicesScale(1, 4000, 0, 4000, 0, true, 10000.0f, one);
    EXPECT_TRUE(std::isnan(one[0]));
    EXPECT_FLOAT_BITS(-1.0f, one[1]);
}

TEST_F(SliceScaleIntegrationTest, ZeroSensorHeightPutsWindowsAtInfinity) {
    FSC_Algorithm model = makeIdentityModel();
    recordReferenceMove(model);
    float scales[19] = {};
    model.getImageSlicesScale(1, 0, 0, 4000, 18, true, 10000.0f, scales);
    EXPECT_TRUE(std::isnan(scales[0]));  // row 0: 0 / 0
    for (int i = 1; i < 19; ++i) {
        EXPECT_FLOAT_BITS(700.0f, scales[i]) << "sample " << i;  // last frame event's DAC
    }
}

TEST_F(SliceScaleIntegrationTest, ScalesFollowTheRingAtTheTimeOfTheCall) {
    FSC_Algorithm model = makeIdentityModel();
    model.updateDAC(0, 50, 300);
    EXPECT_NEAR(300.0, model.getImageScale(1, 4000, 0, 4000, 10000), 300.0 * kFewUlps);
    model.updateDAC(1, 5, 700);
    EXPECT_FLOAT_BITS(691.5592651367188f, model.getImageScale(1, 4000, 0, 4000, 10000));
}

TEST_F(SliceScaleIntegrationTest, FourMovesWriteNoCapacityLine) {
    FSC_Algorithm model = makeIdentityModel();
    model.updateDAC(0, 50, 300);
    for (int i = 0; i < 4; ++i) {
        model.updateDAC(1, 10 + 20 * i, 400 + 50 * i);
    }
    fsc_test::LogCapture log;
    float scales[19] = {};
    model.getImageSlicesScale(1, 4000, 0, 4000, 18, true, 10000.0f, scales);
    // The four records reach the getAfRecords cap line; neither list reaches its capacity.
    EXPECT_EQ((std::vector<std::string>{"[AlgoFSC] getAfRecords() AF record > 4"}), log.messages());
}

}  // namespace
