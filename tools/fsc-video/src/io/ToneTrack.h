// SPDX-License-Identifier: Apache-2.0
// A generated audio track for a simulated recording: a sine of 440 Hz at 48 kHz, mono, coded as
// AAC (FFmpeg's own encoder), written alongside the video frames up to their time, as a phone
// writes the microphone's sound beside the camera's frames.
#ifndef FSC_VIDEO_IO_TONE_TRACK_H
#define FSC_VIDEO_IO_TONE_TRACK_H

#include <stdint.h>

#include <string>

#include "io/LibavTypes.h"

namespace fsc_video {

class ToneTrack {
  public:
    ToneTrack() = default;
    ~ToneTrack();
    ToneTrack(const ToneTrack&) = delete;
    ToneTrack& operator=(const ToneTrack&) = delete;

    // Adds the audio stream to `format` (before its header is written).
    bool add(AVFormatContext* format, std::string& error);
    // Writes the sound up to `seconds`.
    bool writeUntil(AVFormatContext* format, double seconds, std::string& error);
    // Writes the sound up to `seconds` and drains the encoder.
    bool finish(AVFormatContext* format, double seconds, std::string& error);

  private:
    bool send(AVFormatContext* format, AVFrame* frame, std::string& error);

    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t samples_ = 0;  // written so far
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_TONE_TRACK_H
