// SPDX-License-Identifier: Apache-2.0
// The lossless video: frames written as FFV1 in Matroska come back from OpenCV's FFmpeg
// backend exactly, over the full range of grey levels; a frame size the writer would change
// (odd) is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "io/FrameWriter.h"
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

    FrameWriter writer;
    EXPECT_FALSE(writer.openVideo(path.string(), cv::Size(65, 49), 30.0));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(writer.openVideo(path.string(), size, 30.0));
    std::string error;
    for (const cv::Mat& frame : frames) {
        ASSERT_TRUE(writer.write(frame, error)) << error;
    }
    writer.close();

    cv::VideoCapture reader(path.string(), cv::CAP_FFMPEG);
    ASSERT_TRUE(reader.isOpened());
    for (size_t k = 0; k < frames.size(); ++k) {
        cv::Mat read;
        ASSERT_TRUE(reader.read(read)) << "frame " << k;
        cv::Mat grey = read;
        if (read.channels() == 3) {
            cv::cvtColor(read, grey, cv::COLOR_BGR2GRAY);
        }
        ASSERT_EQ(grey.size(), size);
        EXPECT_EQ(cv::norm(grey, frames[k], cv::NORM_INF), 0.0) << "frame " << k;
    }
    cv::Mat extra;
    EXPECT_FALSE(reader.read(extra));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace fsc_video
