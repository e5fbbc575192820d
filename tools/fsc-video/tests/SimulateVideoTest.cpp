// SPDX-License-Identifier: Apache-2.0
// The lossless video: frames written as FFV1 in Matroska come back through FFmpeg's libraries
// exactly, over the full range of grey levels, each at its frame period's time; a frame size a
// video file cannot keep (odd) is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/MediaReader.h"
#include "io/MediaWriter.h"
#include "simulate/render/Renderer.h"

namespace fsc_video {
namespace {

TEST(SimulateVideoTest, Ffv1RoundTripIsExact) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("fsc-video-ffv1-" + std::to_string(getpid()) + ".mkv");
    const cv::Size size(66, 50);
    const Scene scene = makeChart(size);
    std::vector<cv::Mat> frames;
    for (int k = 0; k < 3; ++k) {
        frames.push_back(renderStill(scene, 1.0 + 0.01 * k, 3.0, k));
    }
    cv::Mat ramp(size, CV_8UC1);
    for (int i = 0; i < ramp.rows * ramp.cols; ++i) {
        ramp.at<uint8_t>(i / ramp.cols, i % ramp.cols) = static_cast<uint8_t>(i % 256);
    }
    frames.push_back(ramp);

    std::string error;
    const MediaSource source = frameRateSource(30.0);
    {
        MediaWriter odd;
        EXPECT_FALSE(odd.open(path.string(), path.string(), cv::Size(65, 49), PlaneLayout::kGrey,
                              true, source, EncoderSettings(), error));
    }
    std::filesystem::remove(path);
    MediaWriter writer;
    ASSERT_TRUE(writer.open(path.string(), path.string(), size, PlaneLayout::kGrey, true, source,
                            EncoderSettings(), error))
        << error;
    for (size_t k = 0; k < frames.size(); ++k) {
        Picture picture;
        picture.planes.assign(1, frames[k]);
        picture.timestamp = static_cast<int64_t>(k);
        ASSERT_TRUE(writer.write(picture, error)) << error;
    }
    ASSERT_TRUE(writer.finish(error)) << error;

    MediaReader reader;
    ASSERT_TRUE(reader.open(path.string(), error)) << error;
    for (size_t k = 0; k < frames.size(); ++k) {
        Picture read;
        ASSERT_TRUE(reader.read(read)) << "frame " << k;
        ASSERT_EQ(read.layout, PlaneLayout::kGrey);
        ASSERT_EQ(pictureSize(read), size);
        EXPECT_EQ(cv::norm(read.planes[0], frames[k], cv::NORM_INF), 0.0) << "frame " << k;
        // Matroska keeps milliseconds: frame k at k / 30 s within half of one.
        EXPECT_NEAR(read.seconds, k / 30.0, 0.0005) << "frame " << k;
    }
    Picture extra;
    EXPECT_FALSE(reader.read(extra));
    EXPECT_TRUE(reader.failure().empty()) << reader.failure();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace fsc_video
