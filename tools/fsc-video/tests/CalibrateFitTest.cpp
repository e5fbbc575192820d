// SPDX-License-Identifier: Apache-2.0
// The lens-model fit on ratios made from the lens formula itself (magnification linear in DAC
// code, 1.0 at dac_Inf), and the max_cropped_ratio a lens needs, worked out by hand from the
// crop cap 1 / (1 - r) and the lens model's maximum m(af_table_end) / m(af_table_start).
#include <gtest/gtest.h>

#include <vector>

#include "calibrate/CropNeed.h"
#include "calibrate/LensFit.h"

namespace fsc_video {
namespace {

constexpr int kDacInf = 300;
constexpr int kDacMacro = 700;

// m(d) = 1 + k (d - dac_Inf), k = (R - 1) / (dac_Macro - dac_Inf).
double lens(double ratio, int dac) {
    return 1.0 + (ratio - 1.0) / (kDacMacro - kDacInf) * (dac - kDacInf);
}

TEST(CalibrateFit, RecoversTheRatioAgainstAReferenceAwayFromInfinity) {
    // The reference rests at 500, not at dac_Inf: the ratios are m(d) / m(500). Fitting them as
    // if they were m(d) would give 1 + (1.065 - 1) / m(500) = 1.0604, not 1.065.
    constexpr double kTrue = 1.065;
    constexpr int kReference = 500;
    std::vector<RatioObservation> observations;
    for (int dac : {200, 350, 500, 650, 800}) {
        observations.push_back({dac, lens(kTrue, dac) / lens(kTrue, kReference)});
    }
    const LensFit fit = fitLensModel(observations, kReference, kDacInf, kDacMacro);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.macroToInfRatio, kTrue, 1e-12);
    EXPECT_NEAR(fit.residualRms, 0.0, 1e-12);
    EXPECT_NEAR(fit.uncertainty, 0.0, 1e-9);
    EXPECT_EQ(fit.used, 5);
}

TEST(CalibrateFit, ResidualAndStandardErrorFromTheScatter) {
    // Reference at dac_Inf, so r(d) = 1 + k b with b = d - 300 and dr/dk = b. Two frames at
    // b = 200 and two at b = 400, each pair off the line by +e and -e: the scatter is
    // orthogonal to dr/dk, so k stays 0.06 / 400 and the RMS residual is e. Standard error of
    // k: sqrt(SSR / (n - 1) / sum b^2) = sqrt(4 e^2 / 3 / 400000); of R, 400 times that:
    // e * 0.7302967.
    constexpr double kTrue = 1.06;
    constexpr double e = 1e-4;
    std::vector<RatioObservation> observations = {
        {500, lens(kTrue, 500) + e},
        {500, lens(kTrue, 500) - e},
        {700, lens(kTrue, 700) + e},
        {700, lens(kTrue, 700) - e},
    };
    const LensFit fit = fitLensModel(observations, kDacInf, kDacInf, kDacMacro);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.macroToInfRatio, kTrue, 1e-12);
    EXPECT_NEAR(fit.residualRms, e, 1e-12);
    EXPECT_NEAR(fit.uncertainty, e * 0.7302967, 1e-10);
    ASSERT_EQ(fit.residuals.size(), 4u);
    EXPECT_NEAR(fit.residuals[0], e, 1e-12);
    EXPECT_NEAR(fit.residuals[3], -e, 1e-12);
}

TEST(CalibrateFit, NoSpreadOfDacCodesIsNoFit) {
    // All frames at the reference's DAC code say nothing about the slope.
    EXPECT_FALSE(fitLensModel({{500, 1.0}, {500, 1.00001}}, 500, kDacInf, kDacMacro).valid);
    // One frame leaves no degree of freedom for the uncertainty.
    EXPECT_FALSE(fitLensModel({{700, 1.05}}, kDacInf, kDacInf, kDacMacro).valid);
}

TEST(CalibrateCropNeed, SmallestRatioWhoseCapLetsTheLensModelThrough) {
    struct Case {
        const char* what;
        int macroToInfRatio;  // 1/10000
        double maxScale;      // m(800) / m(200), by hand
        int needed;           // smallest r in 1/10000 with 1 / (1 - r) >= maxScale
    };
    const Case cases[] = {
        // k = 0.05 / 400: m(800) = 1.0625, m(200) = 0.9875, 1.0759494; 1 - 1 / 1.0759494 =
        // 0.070588, so 0.0706: its cap 1.075963 lets 1.0759494 through, 0.0705's 1.075847 not.
        {"calibration A", 10500, 1.0759494, 706},
        // k = 0.065 / 400: m(800) = 1.08125, m(200) = 0.98375, 1.0991105; 1 - 0.98375 / 1.08125
        // = 0.090173, so 0.0902 (cap 1.099143); 0.0901's cap 1.099022 is below.
        {"the lens of 10650", 10650, 1.0991105, 902},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FSC_INIT_STRUCT calibration = {
            c.macroToInfRatio, 1500, 300, 700, 200, 800, 30000, 10000};
        const CropNeed need = neededMaxCroppedRatio(calibration);
        ASSERT_TRUE(need.found);
        EXPECT_NEAR(need.uncappedMaxScale, c.maxScale, 1e-6);
        EXPECT_EQ(need.maxCroppedRatio, c.needed);
    }
}

}  // namespace
}  // namespace fsc_video
