// SPDX-License-Identifier: Apache-2.0
// Warping scale list: 19 boundary scales in millionths, their rounding, which inputs enter
// the result, and the debug lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsc/FocalScalingProvider.h"
#include "support/Calibrations.h"
#include "support/FloatBits.h"
#include "support/LogCapture.h"

namespace {

// 19 entries and one canary behind them.
using ScaleList = std::array<int, 20>;
// Fills the whole array before a call, so it also exposes an entry among the first 19 that was
// never written.
constexpr int kCanary = 0x5A5A5A5A;

// Compares the provider's integer list with scales that the tests set or read in the model behind
// it. The fixture owns the provider, and a test may rebuild it after changing a property.
class WarpingScaleListTest : public ::testing::Test {
  protected:
    void SetUp() override { build(); }
    void TearDown() override { delete provider_; }

    // Can be called repeatedly: the old provider is deleted first, and on the first call that is a
    // null pointer, which delete ignores.
    void build() {
        delete provider_;
        provider_ = fsc_test::newProviderA();
    }

    // Frame 40, the exposure of 10000 and the 3000 rows are fixed, so a test sets up lens moves
    // for frame 40. The parameters are the inputs that must not affect the result.
    ScaleList list(int w_sensor_out = 4000, int x_sensor_crop = 0, int w_sensor_crop = 4000,
                   int w_input = 1920, int h_input = 1080) {
        ScaleList out;
        out.fill(kCanary);
        EXPECT_TRUE(provider_->getFSC_Param_ScaleList(40, 10000, w_sensor_out, 3000, x_sensor_crop,
                                                      0, w_sensor_crop, 3000, w_input, h_input,
                                                      out.data()));
        EXPECT_EQ(kCanary, out[19]) << "more than 19 entries written";
        return out;
    }

    fsc_test::PropertyScope properties_;
    FocalScalingProvider* provider_ = nullptr;
};

TEST_F(WarpingScaleListTest, ModelValuesInMillionths) {
    struct Case {
        const char* what;
        float scale;
        int expected;
    };
    // The product with 1000000 is rounded to single precision before 0.5 is added and the fraction
    // dropped. For 0x3F828F71 the exact product is about 1020002.484, which as a float becomes
    // 1020002.5 and ends as 1020003; a double product would end as 1020002. The largest float
    // below 1.0 gives 999999.9375, which rounds up to 1000000.
    const Case cases[] = {
        {"exactly 1.0", 1.0f, 1000000},
        {"nearest to 1.05", 1.05f, 1050000},
        {"largest below 1.0", fsc_test::floatFromBits(0x3F7FFFFF), 1000000},
        {"single-precision product lands on a half and carries up",
         fsc_test::floatFromBits(0x3F828F71), 1020003},
        {"not a number stores 0", NAN, 0},
        {"beyond the int32 range saturates", 3000.0f, INT32_MAX},
        {"far below saturates", -3000.0f, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A zero slope makes every boundary scale the intercept.
        provider_->algo->dacScaleSlope = 0.0f;
        provider_->algo->dacScaleIntercept = c.scale;
        const ScaleList out = list();
        for (int i = 0; i < 19; ++i) {
            EXPECT_EQ(c.expected, out[i]) << "entry " << i;
        }
    }
}

TEST_F(WarpingScaleListTest, FollowsTheLensMoveDownTheRows) {
    // Calibration A: a move of frame 40 from 300 to 700; top rows see the start, bottom rows
    // the target. The model's boundary scales, converted, are the list.
    provider_->updateDAC(39, 50, 300);
    // Frame 39 left the lens at 300, which gives this move its starting point.
    provider_->updateDAC(40, 5, 700);
    float scales[20];
    for (float& s : scales) {
        s = -1.0f;
    }
    // Frame, rows and exposure match those that list() passes, otherwise the two results could not
    // be compared entry by entry.
    provider_->getImageScale(40, 3000, 0, 3000, 10000, scales);
    EXPECT_FLOAT_BITS(-1.0f, scales[19]);  // exactly 19 floats
    const ScaleList out = list();
    for (int i = 0; i < 19; ++i) {
        // Repeats the conversion with the product kept in float. Adding 0.5 and truncating rounds
        // correctly here because these scales are positive.
        EXPECT_EQ(static_cast<int>(static_cast<double>(scales[i] * 1000000.0f) + 0.5), out[i]);
    }
    // The bottom boundary sees DAC 700 only: getDacScale(700) of calibration A.
    EXPECT_FLOAT_BITS(provider_->algo->getDacScale(700.0f), scales[18]);
    // In calibration A the scale grows with the DAC code, so a move from 300 to 700 makes the
    // bottom entry larger than the top one.
    EXPECT_LT(out[0], out[18]);
}

TEST_F(WarpingScaleListTest, WidthsAndInputSizeEnterOnlyTheLog) {
    // The move makes the entries differ from row to row, so the comparison covers more than one
    // repeated value. Zero and negative sizes must still return true.
    provider_->updateDAC(39, 50, 300);
    provider_->updateDAC(40, 5, 700);
    const ScaleList reference = list();
    EXPECT_EQ(reference, list(1, 2, 3, 4, 5));
    EXPECT_EQ(reference, list(-9000, 77, 0, 0, 0));
}

TEST_F(WarpingScaleListTest, DebugLinesComeBeforeTheModelsOwn) {
    properties_.set(fsc_test::kDebugEnableKey, "1");
    // Rebuilds the provider so that it is constructed with the debug switch on.
    build();
    for (int i = 0; i < 5; ++i) {
        // Updating the model directly bypasses the provider's own updateDAC lines. All five
        // records belong to frame 40, which makes the model report the excess when the list is
        // computed.
        provider_->algo->updateDAC(40, 10 * i, 300 + 50 * i);  // four records of frame 40 after
    }
    fsc_test::LogCapture log;
    ScaleList out;
    provider_->getFSC_Param_ScaleList(40, 10000, 4000, 3000, 1, 0, 3998, 3000, 1920, 1080,
                                      out.data());
    // The model's line comes last because the provider logs its inputs before asking for the
    // scales, the reverse of its order in updateDAC.
    EXPECT_EQ((std::vector<std::string>{
                  "ScaleList: requestFrameNum(40) exposureTime_mus(10000) w_sensor_out(4000) "
                  "h_sensor_out(3000)",
                  "ScaleList: x_sensor_crop(1) y_sensor_crop(0) w_sensor_crop(3998) "
                  "h_sensor_crop(3000) w_input(1920) h_input(1080)",
                  "ScaleList_ALL: 40,10000,4000,3000,1,0,3998,3000,1920,1080",
                  "[AlgoFSC] getAfRecords() AF record > 4",
              }),
              log.messages());
}

}  // namespace
