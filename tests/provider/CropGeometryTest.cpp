// SPDX-License-Identifier: Apache-2.0
// Crop geometry: the sensor and input crop rectangles in 1/256 pixel and the remaining size
// ratio. Unless a case says otherwise maxScale is the float nearest to 1.05, the sensor crop
// window (0, 0, 4000, 3000) and the input-domain image 1920 x 1080.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fsc/FocalScalingProvider.h"
#include "support/Calibrations.h"
#include "support/LogCapture.h"

namespace {

using Rectangles = std::array<int, 8>;

// Each test gets its own provider of calibration A with maxScale pinned to 1.05f, then changes the
// model directly through the public algo pointer. The crop tests turn the ratio of a scale to
// maxScale into centred rectangles, and the frame-based calls first take their scale from the
// model. The fixture owns the provider and deletes it in TearDown, which runs before properties_
// is destroyed.
class CropGeometryTest : public ::testing::Test {
  protected:
    void SetUp() override { setUpProvider(); }

    // Overwrites provider_ without deleting the old one, so a test that calls this again must
    // delete the provider first. The pinned maxScale replaces the model's own value, so the
    // expected numbers rest on 1.05f alone.
    void setUpProvider() {
        provider_ = fsc_test::newProviderA();
        provider_->algo->maxScale = 1.05f;
    }
    void TearDown() override { delete provider_; }

    // Every sample of every frame has the scale `scale`.
    void makeScalesConstant(float scale) {
        // With a zero slope the DAC code drops out and the scale equals the intercept, so no AF
        // records need to be set up before a frame is measured.
        provider_->algo->dacScaleSlope = 0.0f;
        provider_->algo->dacScaleIntercept = scale;
    }

    // x, y, w and h are the sensor crop window. The result holds left, top, width and height of
    // the sensor crop, then the same four for the input crop.
    Rectangles byScale(float scale, int x = 0, int y = 0, int w = 4000, int h = 3000) {
        Rectangles out;
        // An entry the provider failed to write would stay -1 and fail the comparison.
        out.fill(-1);
        EXPECT_TRUE(provider_->getCropSettingsByScale(scale, 4000, 3000, x, y, w, h, 1920, 1080,
                                                      out.data()));
        return out;
    }

    fsc_test::PropertyScope properties_;
    FocalScalingProvider* provider_ = nullptr;
};

TEST_F(CropGeometryTest, RectanglesByScale) {
    struct Case {
        const char* what;
        float scale;
        Rectangles expected;
    };
    // For scale 1.0 the kept width is 4000 / 1.05 = 3809.52 pixels, or 975238 in 1/256 pixel, and
    // the left edge is half the remainder, 95.238 * 256 = 24380.95, rounded to 24381. Rounding
    // adds 0.5 and truncates toward zero, so at scale 1.06 the left edge of -4876.19 becomes
    // -4875.69 and then -4875.
    const Case cases[] = {
        {"scale equal to maxScale keeps everything",
         1.05f,
         {0, 0, 1024000, 768000, 0, 0, 491520, 276480}},
        {"scale 1.0 keeps 1 / 1.05 of each dimension",
         1.0f,
         {24381, 18286, 975238, 731429, 11703, 6583, 468114, 263314}},
        {"scale above maxScale: larger than the window, edges truncate toward zero",
         1.06f,
         {-4875, -3656, 1033752, 775314, -2340, -1316, 496201, 279113}},
        {"scale 0.0: no size, at the centres", 0.0f, {512000, 384000, 0, 0, 245760, 138240, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, byScale(c.scale));
    }
}

// A window 3 pixels wide keeps 2.857 pixels, so its edges lie at 18.29 and 749.71 in 1/256 pixel.
// Their difference, 731.43, rounds to 731, while subtracting the rounded edges would give 750 - 18
// = 732.
TEST_F(CropGeometryTest, WidthIsTheRoundedDifferenceOfTheUnroundedEdges) {
    const Rectangles got = byScale(1.0f, 0, 0, 3, 3000);
    EXPECT_EQ(18, got[0]);
    EXPECT_EQ(731, got[2]);  // the rounded right edge would be 750
}

TEST_F(CropGeometryTest, MinimumCropRegionIsTheRectangleOfScaleOne) {
    struct Case {
        const char* what;
        int x, y;
        Rectangles expected;
    };
    // The window offset is added in 1/256 pixel: 8 * 256 = 2048 takes left from 24381 to 26429,
    // and 6 * 256 = 1536 takes top from 18286 to 19822.
    const Case cases[] = {
        {"window at the origin", 0, 0, {24381, 18286, 975238, 731429, 11703, 6583, 468114, 263314}},
        {"moved window: only the sensor left and top move, by 8 and 6 pixels",
         8,
         6,
         {26429, 19822, 975238, 731429, 11703, 6583, 468114, 263314}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rectangles out;
        out.fill(-1);
        EXPECT_TRUE(provider_->getMinCropRemainRegion(4000, 3000, c.x, c.y, 4000, 3000, 1920, 1080,
                                                      out.data()));
        EXPECT_EQ(c.expected, out);
    }
}

TEST_F(CropGeometryTest, SensorOutputSizeNeverChangesARectangle) {
    Rectangles a;
    Rectangles b;
    provider_->getMinCropRemainRegion(4000, 3000, 0, 0, 4000, 3000, 1920, 1080, a.data());
    // The absurd output size must neither be rejected nor shift a value.
    provider_->getMinCropRemainRegion(-7, 123456, 0, 0, 4000, 3000, 1920, 1080, b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(byScale(1.0f), byScale(1.0f));
    Rectangles c;
    provider_->getCropSettingsByScale(1.0f, 0, 0, 0, 0, 4000, 3000, 1920, 1080, c.data());
    EXPECT_EQ(a, c);
}

TEST_F(CropGeometryTest, MdpCropUsesTheFramesMeanScale) {
    makeScalesConstant(1.0f);  // 16 centre scales of 1.0 average to exactly 1.0
    Rectangles out;
    out.fill(-1);
    EXPECT_TRUE(provider_->getFSC_Param_MdpCrop(7, 10000, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080,
                                                out.data()));
    EXPECT_EQ((Rectangles{24381, 18286, 975238, 731429, 11703, 6583, 468114, 263314}), out);
}

// The ratio is thisScale / maxScale in millionths: 1.0 / 1.05 gives 952380.95, rounded to 952381.
// A maxScale of 0.0 must give 0 instead of a division by zero.
TEST_F(CropGeometryTest, RemainingSizeRatio) {
    struct Case {
        const char* what;
        float maxScale;
        float thisScale;
        int expected;
    };
    const Case cases[] = {
        {"scale 1.0 under maxScale 1.05", 1.05f, 1.0f, 952381},
        {"scale equal to maxScale keeps everything", 1.0f, 1.0f, 1000000},
        {"scale 0.0 gives 0", 1.05f, 0.0f, 0},
        {"maxScale 0.0 gives 0", 0.0f, 1.0f, 0},
        {"0.95 of an exact maxScale", 1.25f, 1.1875f, 950000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both scales are set again for each case because all cases share one provider.
        provider_->algo->maxScale = c.maxScale;
        makeScalesConstant(c.thisScale);
        EXPECT_EQ(c.expected, provider_->getCropRemainSizeRatio(7, 3000, 0, 3000, 10000));
    }
}

TEST_F(CropGeometryTest, DebugLinesOfTheCropOperations) {
    properties_.set(fsc_test::kDebugEnableKey, "1");
    // The provider from SetUp was built before the switch was set, so it is replaced by one built
    // with the switch on. The capture opens only afterwards, which keeps the construction lines
    // out of the expected list.
    delete provider_;
    setUpProvider();
    makeScalesConstant(0.0f);
    fsc_test::LogCapture log;
    Rectangles out;
    provider_->getFSC_Param_MdpCrop(7, 10000, 4000, 3000, 1, 2, 3990, 2990, 1920, 1080, out.data());
    provider_->getCropRemainSizeRatio(7, 3000, 2, 2990, 10000);
    // The last two calls add nothing to the expected lines: only the operations that take a frame
    // number report here.
    provider_->getMinCropRemainRegion(4000, 3000, 0, 0, 4000, 3000, 1920, 1080, out.data());
    provider_->getCropSettingsByScale(1.0f, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080, out.data());
    EXPECT_EQ((std::vector<std::string>{
                  "MdpCrop: requestFrameNum(7) exposureTime_mus(10000) w_sensor_out(4000) "
                  "h_sensor_out(3000)",
                  "MdpCrop: x_sensor_crop(1) y_sensor_crop(2) w_sensor_crop(3990) "
                  "h_sensor_crop(2990) w_input(1920) h_input(1080)",
                  "MdpCrop_ALL: 7,10000,4000,3000,1,2,3990,2990,1920,1080",
                  "CropRemain: requestFrameNum(7) exposureTime_mus(10000) h_sensor_out(3000) "
                  "y_sensor_crop(2) h_sensor_crop(2990)",
                  "CropRemain: thisScale(0.000000) maxScale(1.050000) resultRatio(0)",
                  "CropRemain_ALL: 7,10000,3000,2,2990,0.000000,1.050000,0",
              }),
              log.messages());
}

TEST_F(CropGeometryTest, NoDebugLinesWhileTheSwitchIsOff) {
    fsc_test::LogCapture log;
    Rectangles out;
    provider_->getFSC_Param_MdpCrop(7, 10000, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080, out.data());
    provider_->getCropRemainSizeRatio(7, 3000, 0, 3000, 10000);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
