// SPDX-License-Identifier: Apache-2.0
// A small focus pull end to end: simulate renders it, compensate warps and crops it with the
// library's answers, measure estimates the breathing before and after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "compensate/CompensateCommand.h"
#include "compensate/FrameCompensation.h"
#include "io/VideoInput.h"
#include "measure/MeasureCommand.h"
#include "pairing/VideoPairing.h"

namespace {

using fsc_video::kBandCount;

std::vector<cv::Mat> readFrames(const std::string& video) {
    fsc_video::VideoInput reader;
    std::string error;
    EXPECT_EQ(reader.open(video, error), fsc_video::OpenResult::kOk) << error;
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    while (reader.read(frame)) {
        frames.push_back(frame.clone());
    }
    return frames;
}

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

TEST(EndToEnd, FramesAfterOnesThatPassThroughAreWarpedFromTheirOwnPictures) {
    // Paired two frames late, video frames 0 and 1 have no queried frame and are written as
    // read; every later frame k is warped with the (k - 2)-th query. A frame written as read
    // must not leave the compensated frame's buffer on the decoder's picture, which the
    // decoder takes back and decodes later frames into. Lossless in and out, so each frame is
    // compared to the warp of the raw frame (the tool's warp against the same function on
    // purpose: what is checked is which pixels reach the output).
    const std::string dir = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("late"));
    fsc_video::CompensateOptions options;
    options.capturePath = dir + "/capture.log";
    options.videoPath = dir + "/raw.mkv";
    options.outputPath = dir + "/late.mkv";
    options.hasFrameOffset = true;
    options.frameOffset = -2;
    // The two frames without a query are said in the exit status.
    ASSERT_EQ(fsc_video::runCompensate(options), fsc_video::kExitFramesPassedThrough);
    std::vector<fsc_video::QueriedFrame> queried;
    std::string error;
    ASSERT_EQ(fsc_video::loadCaptureFrames(options.capturePath, std::nullopt, queried, error),
              fsc_video::kExitOk)
        << error;
    const std::vector<cv::Mat> raw = readFrames(options.videoPath);
    const std::vector<cv::Mat> out = readFrames(options.outputPath);
    ASSERT_EQ(raw.size(), 12u);
    ASSERT_EQ(out.size(), raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
        cv::Mat expected;
        if (k >= 2) {
            fsc_video::warpFrame(raw[k], queried[k - 2], expected);
        } else {
            expected = raw[k];
        }
        EXPECT_EQ(cv::norm(out[k], expected, cv::NORM_INF), 0.0) << "frame " << k;
    }
}

}  // namespace
