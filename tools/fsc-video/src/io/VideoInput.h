// SPDX-License-Identifier: Apache-2.0
// Reading the frames of a video.
//
// A video is read from a file that OpenCV's FFmpeg backend opens, from a directory of PNG
// frames (taken in name order), or from a printf pattern of PNG frames such as
// "raw/%05d.png" (numbered from 0 or 1). A colour video whose three channels are equal (as
// FFmpeg decodes a grey FFV1 video) is read as grey.
#ifndef FSC_VIDEO_IO_VIDEO_INPUT_H
#define FSC_VIDEO_IO_VIDEO_INPUT_H

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

namespace fsc_video {

enum class OpenResult { kOk, kUnreadable, kEmpty };

// The exit status of a command whose video input opened with `result`.
int exitStatusOf(OpenResult result);

class VideoInput {
  public:
    // Opens the video and reads its first frame (kEmpty: it has none).
    OpenResult open(const std::string& path, std::string& error);
    // Next frame, 8-bit, 1 or 3 channels; false after the last, or when a frame does not read
    // or has another size than the first (failure() then says which, and the video is not to
    // be taken as ending there).
    bool read(cv::Mat& frame);
    const std::string& failure() const { return failure_; }
    cv::Size size() const { return size_; }
    double framesPerSecond() const { return framesPerSecond_; }

  private:
    bool readRaw(cv::Mat& frame);

    cv::VideoCapture capture_;
    std::vector<std::string> files_;  // PNG frames, when not a video file
    size_t next_ = 0;
    cv::Mat first_;  // read by open, handed out by the first read
    bool haveFirst_ = false;
    bool grey_ = false;  // three equal channels, handed out as one
    int read_ = 0;       // frames handed out
    std::string failure_;
    cv::Size size_;
    double framesPerSecond_ = 0.0;
};

// A frame as read (1 or 3 channels, 8-bit) as an 8-bit grey picture of its own, which the next
// read does not overwrite.
cv::Mat greyCopy(const cv::Mat& frame);
}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_VIDEO_INPUT_H
