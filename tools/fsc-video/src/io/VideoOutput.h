// SPDX-License-Identifier: Apache-2.0
// Writing the frames of a video as one output of a run's output set.
//
// A video file is written through FFmpeg's libraries (MediaWriter.h): .mp4 as H.264 for
// playing, .mkv as FFV1, lossless; a directory (it exists, or the name ends in '/') receives
// PNG frames 00000.png, 00001.png, ... The output set checks it before any work and publishes
// it with the run's other outputs (see OutputSet.h): a folder of frames is only ever replaced
// whole, when these tools wrote it. Every write to a video file is checked, its trailer too, so
// that a full disk fails the run. Frames in hand (FrameStack.h) keep the frames in memory
// instead, each as the folder's PNG frame would hold it, and no file is written.
#ifndef FSC_VIDEO_IO_VIDEO_OUTPUT_H
#define FSC_VIDEO_IO_VIDEO_OUTPUT_H

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/OutputSet.h"
#include "io/FrameStack.h"
#include "io/MediaWriter.h"
#include "io/Picture.h"

namespace fsc_video {

class VideoOutput {
  public:
    // Adds the video to `outputs`, checked and its temporary made at once. False, with the
    // reason in `error` and the refusal in outputs.refusal(), when it is refused.
    bool add(fsc_common::OutputSet& outputs, const std::string& label, const std::string& path,
             std::string& error);
    // Instead of add: the frames are kept in `frames` (grey or BGR, with their times), up to
    // `limit` bytes of pixels; a write beyond fails with overLimit() set.
    void keep(FrameStack& frames, size_t limit = kFrameStackBytes);
    bool overLimit() const { return overLimit_; }
    bool isFrameFolder() const { return folder_; }
    // Gives the video up: nothing is published under its name.
    void drop();

    // Starts the frames (their size and layout known from the first): the encoder of a video
    // file opens, with the timing, rotation and carried streams of `source`.
    bool open(cv::Size size, PlaneLayout layout, bool fullRange, const MediaSource& source,
              const EncoderSettings& settings, std::string& error);
    // The same for frames handed over as pictures of their own, shown at `framesPerSecond`.
    bool open(cv::Size size, bool colour, double framesPerSecond, std::string& error);
    // The planes of the encoder's own picture for the next frame of `layout`, to fill in place
    // before write() of a picture of them (see MediaWriter::framePlanes); false for a folder
    // of frames and where the encoder converts the frame.
    bool framePlanes(PlaneLayout layout, std::vector<cv::Mat>& planes);
    // A frame at its presentation time (the source's time base).
    bool write(const Picture& picture, std::string& error);
    // The next frame, one frame period after the one before.
    bool write(const cv::Mat& frame, std::string& error);
    // A packet of a carried stream (see MediaWriter::writeCarried); a folder of frames drops it.
    bool writeCarried(AVPacket* packet, int carried, std::string& error);
    // Finishes the frames; the output set publishes them.
    bool close(std::string& error);

  private:
    fsc_common::OutputSet* outputs_ = nullptr;
    int index_ = -1;
    std::string path_;
    bool folder_ = false;
    MediaWriter encoder_;
    int written_ = 0;
    FrameStack* kept_ = nullptr;
    size_t keptBytes_ = 0;
    size_t keptLimit_ = kFrameStackBytes;
    bool overLimit_ = false;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_VIDEO_OUTPUT_H
