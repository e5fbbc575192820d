// SPDX-License-Identifier: Apache-2.0
// Writing the frames of a video, losslessly, as one output of a run's output set.
//
// A video is written as FFV1, lossless, in the container its file name's extension names
// (.mkv), or as PNG frames 00000.png, 00001.png, ... when the output path is a directory (it
// exists, or ends in '/'). The output set checks it before any work and publishes it with the
// run's other outputs (see OutputSet.h): a folder of frames is only ever replaced whole, when
// these tools wrote it. FFmpeg does not report a failed write through OpenCV, so a finished
// video file is read back: it must hold every frame written, or the run fails.
#ifndef FSC_VIDEO_IO_VIDEO_OUTPUT_H
#define FSC_VIDEO_IO_VIDEO_OUTPUT_H

#include <opencv2/core.hpp>
#include <string>

#include "OutputSet.h"
#include "io/FrameWriter.h"

namespace fsc_video {

class VideoOutput {
  public:
    // Adds the video to `outputs`, checked and its temporary made at once. False, with the
    // reason in `error` and the refusal in outputs.refusal(), when it is refused.
    bool add(fsc_tools::OutputSet& outputs, const std::string& label, const std::string& path,
             std::string& error);
    bool isFrameFolder() const { return folder_; }
    // Gives the video up: nothing is published under its name.
    void drop();

    // Starts the frames (their size known from the first): the encoder of a video file opens.
    bool open(cv::Size size, bool colour, double framesPerSecond, std::string& error);
    bool write(const cv::Mat& frame, std::string& error);
    // Finishes the frames and checks the video holds every one; the output set publishes it.
    bool close(std::string& error);

  private:
    fsc_tools::OutputSet* outputs_ = nullptr;
    int index_ = -1;
    std::string path_;
    bool folder_ = false;
    FrameWriter encoder_;
    int written_ = 0;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_VIDEO_OUTPUT_H
