// SPDX-License-Identifier: Apache-2.0
// The provider's construction, destruction and forwarding: unit conversion of the ratios, the
// always-written lines and the debug lines of updateDAC and updateDacToScalePolynomial.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "algorithm/SharedGlobals.h"
#include "fsc/FocalScalingProvider.h"
#include "support/Calibrations.h"
#include "support/FloatBits.h"
#include "support/LogCapture.h"

namespace {

using fsc_test::floatFromBits;

// Builds the expected text of a line that names the model. The format must take the tag as %s
// first and the pointer as %p second.
std::string pointerText(const char* format, const void* pointer) {
    char text[128];
    snprintf(text, sizeof(text), format, "AlgoFSC", pointer);
    return text;
}

// Only the two ratios vary; the other arguments are those of calibration A, so 10500 and 1500 give
// exactly that calibration. The caller deletes the provider.
FocalScalingProvider* makeProvider(int macro, int cropped) {
    return new FocalScalingProvider(macro, cropped, 300, 700, 200, 800, 30000, 10000);
}

// The tests build their providers themselves, because some must set a property or open a log
// capture before construction. Each one also deletes its provider, so the fixture holds only the
// property scope.
class ProviderForwardingTest : public ::testing::Test {
  protected:
    fsc_test::PropertyScope properties_;
};

TEST_F(ProviderForwardingTest, RatiosArriveDividedBy10000) {
    struct Case {
        const char* what;
        int ratio;
        uint32_t expectedBits;
    };
    // Bit patterns pin the exact float: 0x00000000 accepts 0.0 but not -0.0, and the negative
    // ratio shows that the conversion does not clamp at zero.
    const Case cases[] = {
        {"10500 is the float nearest to 1.05", 10500, 0x3F866666},
        {"1500 is the float nearest to 0.15", 1500, 0x3E19999A},
        {"0 is 0.0", 0, 0x00000000},
        {"-500 is the float nearest to -0.05", -500, 0xBD4CCCCD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One ratio serves both arguments, so a single expected value checks both. The globals are
        // shared between providers, and every construction overwrites what the previous case left
        // there.
        FocalScalingProvider* provider = makeProvider(c.ratio, c.ratio);
        EXPECT_FLOAT_BITS(floatFromBits(c.expectedBits), fsc::loadShared(g_macro_to_inf_ratio));
        EXPECT_FLOAT_BITS(floatFromBits(c.expectedBits), fsc::loadShared(g_max_cropped_ratio));
        EXPECT_EQ(256, provider->subPixelFactor);
        delete provider;
    }
}

TEST_F(ProviderForwardingTest, ConstructionAndDestructionAlwaysLogTheModel) {
    fsc_test::LogCapture log;
    FocalScalingProvider* provider = makeProvider(10500, 1500);
    // The address is taken while the provider is alive, since the line written on destruction must
    // name the same model.
    const void* model = provider->algo;
    // With the debug switch off these two updates must add no line between construction and
    // destruction.
    provider->updateDAC(1, 10, 400);
    provider->updateDacToScalePolynomial(500);
    delete provider;
    EXPECT_EQ((std::vector<std::string>{pointerText("[%s] new FSC algo %p", model),
                                        pointerText("[%s] free FSC algo %p", model)}),
              log.messages());
    for (const fsc_test::LogLine& line : log.lines()) {
        EXPECT_EQ('D', line.level);
        EXPECT_EQ("AlgoFSC", line.tag);
        EXPECT_EQ(0x10006004, line.module);
    }
}

TEST_F(ProviderForwardingTest, ForwardedUpdatesReachTheModel) {
    FocalScalingProvider* provider = makeProvider(10500, 1500);
    provider->updateDAC(12, 35, 900);
    EXPECT_EQ(12, provider->algo->afRecords[0].requestFrameNum);
    EXPECT_EQ(35, provider->algo->afRecords[0].rollingShutterPercentage);
    // The requested 900 lies beyond the AF table end of 800, so the model stores 800.
    EXPECT_EQ(800, provider->algo->afRecords[0].targetDAC);

    provider->updateDacToScalePolynomial(500);
    // 0x3F86BCA2 is about 1.0526316, the largest scale after the update with DAC 500.
    EXPECT_FLOAT_BITS(floatFromBits(0x3F86BCA2), provider->getMaxFSC_Scale());
    delete provider;
}

TEST_F(ProviderForwardingTest, DebugLinesFollowTheModelsOwn) {
    properties_.set(fsc_test::kDebugEnableKey, "1");
    FocalScalingProvider* provider = makeProvider(10500, 1500);
    fsc_test::LogCapture log;
    provider->updateDAC(12, 35, 900);
    provider->updateDacToScalePolynomial(500);
    // The model's two fsc.debug lines come first because the provider logs an update after
    // forwarding it. The provider prints the DAC code as it was passed in, 900, not the 800 that
    // the model keeps.
    EXPECT_EQ((std::vector<std::string>{
                  "fsc.debug: macro_to_inf_ratio(1.0500) max_cropped_ratio(0.1500) dac_inf(300) "
                  "dac_macro(700)",
                  "fsc.debug: af_table_start(200) af_table_end(800) af_time_mus(10000.000000).",
                  "updateDAC: requestFrameNum(12) rollingShutterPercentage(35) targetDAC(900)",
                  "updateDAC_ALL: 12,35,900",
                  "updateDacToScalePolynomial_ALL: 500",
              }),
              log.messages());
    delete provider;
}

TEST_F(ProviderForwardingTest, MeanScaleIsOverSixteenCentresNotNineteenBoundaries) {
    FocalScalingProvider* provider = makeProvider(10500, 1500);
    // With slope 1 and intercept 0 a scale equals its DAC code, so the result reads as a mean lens
    // position. Frame 0 supplies the start at 300 and frame 1 the move to 700. The expected 691.56
    // is 8.44 below the target, about 135 codes summed over the 16 centres; averaging the 19
    // boundaries would weight the rows differently.
    provider->algo->dacScaleSlope = 1.0f;
    provider->algo->dacScaleIntercept = 0.0f;
    provider->updateDAC(0, 50, 300);
    provider->updateDAC(1, 5, 700);
    // Timing of the worked example needs a 3000 µs move; the calibration has 10000.
    provider->algo->af_time_mus = 3000.0f;
    EXPECT_FLOAT_BITS(691.5592651367188f, provider->getImageScale(1, 4000, 0, 4000, 10000));
    delete provider;
}

}  // namespace
