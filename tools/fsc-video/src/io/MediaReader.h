// SPDX-License-Identifier: Apache-2.0
// Reading a recording through FFmpeg's libraries: the video stream is demuxed and decoded frame
// by frame (nothing of the video is held but the frame in hand and the decoder's own queue), in
// the pixel layout it was recorded in; each frame keeps its presentation time, so that a
// recording of variable frame rate or with frames dropped shows the gaps. The stored frames are
// taken as they are: a rotation in the stream's display matrix is what a player applies for
// showing, the frames themselves hold sensor rows, which is what compensation acts on. The
// rotation and the recording's audio streams are handed on for the output to carry unchanged.
// A recording of more than 8 bits per sample is refused: nothing here reduces it to 8.
#ifndef FSC_VIDEO_IO_MEDIA_READER_H
#define FSC_VIDEO_IO_MEDIA_READER_H

#include <stdint.h>

#include <deque>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "io/LibavTypes.h"
#include "io/Picture.h"

namespace fsc_video {

class MediaReader {
  public:
    MediaReader() = default;
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // Opens the recording and its video decoder; false with one line in `error`.
    bool open(const std::string& path, std::string& error);
    // The next frame; false after the last, or with failure() set when the recording does not
    // read on. The planes stay valid until the next read.
    bool read(Picture& picture);
    const std::string& failure() const { return failure_; }
    // Once read to its end, the frames the recording lost, which read() left out: those whose
    // data the decoder refused as damaged, and those the file's index lists (MP4) or its length
    // spans (Matroska) beyond where it ends (a file cut short).
    int64_t damagedFrames() const;
    int64_t missingAtEnd() const;
    // The frames the file says it holds (its frame count, else its length over one frame's
    // duration); 0 when it says neither.
    int64_t promisedFrames() const;
    // Why the file stopped reading before its end, when it did (FFmpeg's reason); empty when
    // it read to its end.
    const std::string& cutShort() const { return cutShort_; }

    // The frame last read as 8-bit BGR.
    void toBgr(cv::Mat& out);

    cv::Size size() const { return size_; }
    double framesPerSecond() const { return framesPerSecond_; }
    // Degrees the display matrix turns the frames counter-clockwise for showing (0 without one).
    double rotation() const { return rotation_; }
    const AVStream* videoStream() const { return video_; }
    // The streams an output copies as they stand (audio), in the recording's order.
    const std::vector<const AVStream*>& carriedStreams() const { return carried_; }

    // From now on, packets of the carried streams are kept for takePacket (off by default, so
    // that a pass that reads the frames only holds none of them).
    void keepCarriedPackets() { keepCarried_ = true; }
    // The oldest packet kept, and which of carriedStreams() it belongs to; the caller owns it
    // (av_packet_free). Null when none is waiting.
    AVPacket* takePacket(int& carried);

  private:
    // The end of the video: no frame is left, and the decoder is freed.
    void endDecoding();
    bool receive(Picture& picture);
    void close();
    void notePacket(const AVPacket& packet);  // a video packet handed to the decoder
    int64_t frameStep() const;                // one frame's duration, stream time base
    int64_t promisedEnd() const;  // where the file says the video ends; AV_NOPTS_VALUE: unsaid

    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* toBgr_ = nullptr;
    const AVStream* video_ = nullptr;
    int videoIndex_ = -1;
    std::vector<const AVStream*> carried_;
    std::vector<int> carriedOf_;  // per stream of the file: its index in carried_, or -1
    std::deque<AVPacket*> kept_;
    std::deque<int> keptStream_;
    bool keepCarried_ = false;
    bool draining_ = false;
    bool ended_ = false;
    cv::Mat converted_;  // frames of a layout compensation does not take, as BGR
    std::string path_;
    std::string failure_;
    cv::Size size_;
    double framesPerSecond_ = 0.0;
    double rotation_ = 0.0;
    int64_t firstTimestamp_ = 0;
    int64_t lastTimestamp_ = 0;
    int64_t frames_ = 0;
    int64_t packetsSent_ = 0;            // video packets with data handed to the decoder
    int64_t decoded_ = 0;                // frames it gave back
    int64_t lastPacketEnd_ = INT64_MIN;  // end of the latest video packet; FFmpeg's "none"
    std::string cutShort_;
};

// FFmpeg's own diagnostics at the level OPENCV_FFMPEG_LOGLEVEL names (fsc-video sets it quiet
// unless asked for more): every failure is said in one line of the tool's own.
void quietLibav();

// FFmpeg's reason for an error code, as a phrase.
std::string libavReason(int code);

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_MEDIA_READER_H
