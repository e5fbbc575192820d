// SPDX-License-Identifier: Apache-2.0
// Writes the rendered frames losslessly: an FFV1 video in a Matroska file through OpenCV's
// FFmpeg backend, or one PNG file per frame (%05d.png from 00000) in a directory.
#ifndef FSC_VIDEO_IO_FRAME_WRITER_H
#define FSC_VIDEO_IO_FRAME_WRITER_H

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>

namespace fsc_video {

class FrameWriter {
  public:
    // Opens an FFV1 video of 8-bit grey frames at `path` (which must end in .mkv). Returns
    // false when the backend cannot write FFV1 there.
    bool openVideo(const std::string& path, cv::Size frameSize, double framesPerSecond);
    // OpenCV's FFmpeg writer rounds odd frame sizes down to even ones, so a video holds frames
    // of even width and height only.
    static bool videoKeepsSize(cv::Size frameSize);
    // Writes frames as PNG files into `directory`, which must exist.
    void openPngDirectory(const std::string& directory);

    // Writes the next frame (CV_8UC1); false, with a reason in `error`, when it cannot.
    bool write(const cv::Mat& frame, std::string& error);
    // Finishes the video; nothing more may be written.
    void close();

  private:
    cv::VideoWriter video_;
    std::string directory_;  // PNG frames go here when it is set
    int written_ = 0;
};

// The name of PNG frame k, as `raw/%05d.png` gives it.
std::string pngFrameName(int frame);

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_FRAME_WRITER_H
