// SPDX-License-Identifier: Apache-2.0
// measure's floor under hand shake: a simulated pull whose frames are shifted by whole pixels
// (a camera held by hand), so that no frame is a noisy copy of the reference where the
// reference shows it. The noise the floor adds must still be that of two takes of the rendered
// sensor noise, not the difference of two shifted pictures.
#include <gtest/gtest.h>
#include <math.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "measure/MeasureCommand.h"
#include "simulate/SimulateCommand.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRenderedSigma = 3.0;  // grey levels

TEST(MeasureFloor, HoldsWhenTheCameraMoves) {
    const std::string dir = fsc_video_test::tempDir("floor");
    fsc_video::SimulateOptions pull = fsc_video_test::smallPullOptions(dir + "/pull");
    // 30 frames: the lens rests in frames 0 and 1 and in the last two, a picture of the
    // reference's magnification for the floor.
    pull.frames = 30;
    pull.png = true;
    pull.noiseSigma = kRenderedSigma;
    ASSERT_EQ(fsc_video::runSimulate(pull), fsc_video::kExitOk);

    struct Case {
        const char* what;
        int shake;  // largest shift, whole pixels, of every frame but the reference
    };
    const Case cases[] = {
        {"a camera on a tripod", 0},
        // Shifts of -2 to 2 pixels in x and y, frame by frame.
        {"a hand-held camera", 2},
        // Up to 6 pixels.
        {"a shakier hand", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string video = dir + "/shake-" + std::to_string(c.shake);
        fs::create_directories(video);
        char name[32];
        for (int k = 0; k < pull.frames; ++k) {
            snprintf(name, sizeof(name), "/%05d.png", k);
            const cv::Mat frame = cv::imread(pull.outputDir + "/raw" + name, cv::IMREAD_UNCHANGED);
            // Whole-pixel shifts copy the pixels, noise and all, so the frames keep the
            // rendered noise.
            const int span = 2 * c.shake + 1;
            const double dx = k == 0 ? 0 : (k * 7) % span - c.shake;
            const double dy = k == 0 ? 0 : (k * 3) % span - c.shake;
            const cv::Matx23d shift(1, 0, dx, 0, 1, dy);
            cv::Mat shaken;
            cv::warpAffine(frame, shaken, shift, frame.size(), cv::INTER_NEAREST,
                           cv::BORDER_REFLECT);
            ASSERT_TRUE(cv::imwrite(video + name, shaken));
        }
        fsc_video::MeasureOptions options;
        options.videoPath = video;
        fsc_video::Measurement m;
        ASSERT_EQ(fsc_video::measureVideo(options, m), fsc_video::kExitOk);
        // Two takes of the rendered noise and each one's 8-bit rounding differ by
        // sqrt(2 (3^2 + 1/12)) = 4.26 grey levels; the floor's noise is that within 10 %
        // (the nearest picture of the old floor, shifted by pixels, differs by tens).
        const double twoTakes = sqrt(2.0 * (kRenderedSigma * kRenderedSigma + 1.0 / 12.0));
        EXPECT_NEAR(m.floorNoiseSigma, twoTakes, 0.1 * twoTakes) << m.floorMethod;
        if (c.shake > 0) {
            EXPECT_NE(m.floorMethod.find("registered onto it"), std::string::npos) << m.floorMethod;
        }
        for (const fsc_video::BandSummary& band : m.bands) {
            EXPECT_LT(band.floorPpm, 1000.0);
        }
    }
}

}  // namespace
