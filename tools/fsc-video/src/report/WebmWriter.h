// SPDX-License-Identifier: Apache-2.0
// The report's video file: BGR frames written as VP9 in WebM through FFmpeg's libraries, which
// every browser plays. Sized by quality, not by a bit rate per pixel: libvpx's constant quality
// under a cap of bits per pixel shown, so that a still scene costs little and a noisy one stays
// bounded. Every write and the trailer are checked, so that a full disk fails the run.
#ifndef FSC_VIDEO_REPORT_WEBM_WRITER_H
#define FSC_VIDEO_REPORT_WEBM_WRITER_H

#include <stdint.h>

#include <opencv2/core.hpp>
#include <string>

#include "io/LibavTypes.h"

namespace fsc_video {

// libvpx's quality, 0 (best) to 63: 40 keeps the overlay text and the chart's edges clear.
constexpr int kWebmQuality = 40;
// The bit rate cap: 0.1 bit per pixel shown (2 Mbit/s for three 640 x 360 panels at 30 frames
// per second), a tenth of the 1 bit per pixel the report's video took before.
constexpr double kWebmBitsPerPixelCap = 0.1;

class WebmWriter {
  public:
    WebmWriter() = default;
    ~WebmWriter();
    WebmWriter(const WebmWriter&) = delete;
    WebmWriter& operator=(const WebmWriter&) = delete;

    // Opens `path` for BGR frames of `size` (even sides) at `framesPerSecond`; false with one
    // line in `error`.
    bool open(const std::string& path, cv::Size size, double framesPerSecond, std::string& error);
    bool write(const cv::Mat& bgr, std::string& error);
    // Drains the encoder and writes the trailer.
    bool finish(std::string& error);

  private:
    bool fail(const std::string& what, int code, std::string& error);
    bool drain(bool flushing, std::string& error);
    void close();

    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    int64_t next_ = 0;  // the next frame's timestamp, in frames
    bool headerWritten_ = false;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_WEBM_WRITER_H
