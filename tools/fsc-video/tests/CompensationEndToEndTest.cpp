// SPDX-License-Identifier: Apache-2.0
// A small focus pull end to end: simulate renders it, compensate warps and crops it with the
// library's answers, measure estimates the breathing before and after.
#include <gtest/gtest.h>

#include <string>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "compensate/CompensateCommand.h"
#include "measure/MeasureCommand.h"

namespace {

using fsc_video::kBandCount;

fsc_video::Measurement measure(const std::string& video) {
    fsc_video::MeasureOptions options;
    options.videoPath = video;
    fsc_video::Measurement m;
    EXPECT_EQ(fsc_video::measureVideo(options, m), fsc_video::kExitOk) << video;
    EXPECT_EQ(m.failedFrames, 0) << video;
    return m;
}

TEST(EndToEnd, WarpRemovesTheBreathingAndCropTheFrameMean) {
    const std::string dir = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("e2e"));
    const std::string capture = dir + "/capture.log";
    for (fsc_video::CompensationMode mode :
         {fsc_video::CompensationMode::kWarp, fsc_video::CompensationMode::kCrop}) {
        fsc_video::CompensateOptions options;
        options.capturePath = capture;
        options.videoPath = dir + "/raw.mkv";
        options.mode = mode;
        options.outputPath =
            dir + (mode == fsc_video::CompensationMode::kWarp ? "/warp.mkv" : "/crop.mkv");
        ASSERT_EQ(fsc_video::runCompensate(options), fsc_video::kExitOk);
    }
    const fsc_video::Measurement raw = measure(dir + "/raw.mkv");
    const fsc_video::Measurement warp = measure(dir + "/warp.mkv");
    const fsc_video::Measurement crop = measure(dir + "/crop.mkv");
    ASSERT_EQ(raw.frames.size(), 12u);
    ASSERT_EQ(warp.frames.size(), 12u);
    for (int b = 0; b < kBandCount; ++b) {
        // The sweep reaches af_table_end, 6.25 % above dac_Inf: the raw video breathes by
        // several percent in every band, and the warp leaves at most a twentieth of it.
        EXPECT_GT(raw.bands[b].peakPpm, 50000.0) << fsc_video::kBandNames[b];
        EXPECT_LE(warp.bands[b].peakPpm * 20.0, raw.bands[b].peakPpm) << fsc_video::kBandNames[b];
    }
    // The crop takes out the frame's mean magnification; what the rows differ from it by in a
    // frame with a move stays.
    EXPECT_LT(crop.bands[fsc_video::kWholeFrame].rmsPpm * 10.0,
              raw.bands[fsc_video::kWholeFrame].rmsPpm);
}

}  // namespace
