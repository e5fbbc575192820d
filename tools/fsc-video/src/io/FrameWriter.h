// SPDX-License-Identifier: Apache-2.0
// The FFV1 encoder: frames written losslessly as an FFV1 video in a Matroska file through
// OpenCV's FFmpeg backend, and the names of PNG frames (%05d.png from 00000).
#ifndef FSC_VIDEO_IO_FRAME_WRITER_H
#define FSC_VIDEO_IO_FRAME_WRITER_H

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>

namespace fsc_video {

class FrameWriter {
  public:
    // Opens an FFV1 video of 8-bit frames, grey or colour, at `path` (which must end in
    // .mkv). Returns false when the backend cannot write FFV1 there.
    bool openVideo(const std::string& path, cv::Size frameSize, double framesPerSecond,
                   bool colour = false);
    // OpenCV's FFmpeg writer rounds odd frame sizes down to even ones, so a video holds frames
    // of even width and height only.
    static bool videoKeepsSize(cv::Size frameSize);

    // Writes the next frame; false, with a reason in `error`, when it cannot. The backend
    // does not say when a write to the file fails: VideoOutput checks the finished file.
    bool write(const cv::Mat& frame, std::string& error);
    // Finishes the video; nothing more may be written.
    void close();

  private:
    cv::VideoWriter video_;
};

// The name of PNG frame k, as `raw/%05d.png` gives it.
std::string pngFrameName(int frame);

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_FRAME_WRITER_H
