// SPDX-License-Identifier: Apache-2.0
// Writing the frames of a video, losslessly.
//
// A video is written as FFV1, lossless, in the container its file name's extension names
// (.mkv), or as PNG frames 00000.png, 00001.png, ... when the output path is a directory (it
// exists, or ends in '/'). Either is written under a temporary name beside the output and
// renamed to it only when complete, so an interrupted or failed run leaves nothing
// half-written under the output name.
#ifndef FSC_VIDEO_IO_VIDEO_OUTPUT_H
#define FSC_VIDEO_IO_VIDEO_OUTPUT_H

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>

namespace fsc_video {

class VideoOutput {
  public:
    VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();  // removes what an uncommitted writer wrote

    bool open(const std::string& path, cv::Size size, bool colour, double framesPerSecond,
              std::string& error);
    bool write(const cv::Mat& frame, std::string& error);
    // Closes the output and renames it to its name.
    bool commit(std::string& error);

  private:
    void discard();

    std::string path_;
    std::string temporary_;
    bool directory_ = false;
    bool open_ = false;
    int written_ = 0;
    cv::VideoWriter writer_;
};
}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_VIDEO_OUTPUT_H
