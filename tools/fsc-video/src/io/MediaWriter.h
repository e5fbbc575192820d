// SPDX-License-Identifier: Apache-2.0
// Writing a video file through FFmpeg's libraries, the container and codec chosen by the file
// name: .mp4 (and .mov, .m4v) H.264 through libx264 at a constant rate factor, yuv420p, the
// index moved to the front (+faststart) so that a browser or a phone plays it while it loads;
// .mkv FFV1, lossless, in the planes' own layout (grey stays grey, YUV stays YUV; BGR is stored
// as yuv444p); .webm VP9 at constant quality under a bit rate cap, yuv420p (the report's video,
// which every browser plays). Each frame keeps the presentation time it is given, the display
// matrix of the recording (its rotation for showing) and its audio streams are carried over
// unchanged, and every write, the trailer and the closing of the file are checked, so that a full
// disk fails the run instead of leaving a truncated video.
#ifndef FSC_VIDEO_IO_MEDIA_WRITER_H
#define FSC_VIDEO_IO_MEDIA_WRITER_H

#include <stdint.h>

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/LibavTypes.h"
#include "io/NoHugePages.h"
#include "io/Picture.h"

namespace fsc_video {

class ToneTrack;

// What the output takes over from its source: the time base of the timestamps given to
// write(), the nominal frame rate, the rotation and the streams copied as they stand.
struct MediaSource {
    int timeBaseNumerator = 1;  // seconds per timestamp unit, as a fraction
    int timeBaseDenominator = 30;
    double framesPerSecond = 30.0;
    std::vector<uint8_t> displayMatrix;  // 9 int32 as FFmpeg stores them; empty: none
    std::vector<const AVStream*> carried;
    bool tone = false;  // add a generated audio track of a sine (the simulator's)
};

// The source of a recording read by `reader`, its audio included.
class MediaReader;
MediaSource mediaSourceOf(const MediaReader& reader);
// Frames given one by one, timestamp k for frame k, at `framesPerSecond`.
MediaSource frameRateSource(double framesPerSecond);
// A picture as one plane of its own: grey stays grey, YUV becomes BGR.
cv::Mat pictureAsImage(const Picture& picture);
// A display matrix that players turn `clockwiseDegrees` by for showing.
std::vector<uint8_t> displayMatrixOf(double clockwiseDegrees);

constexpr int kDefaultCrf = 18;
// Slice threads of libx264 (one slice of each frame per thread). A fixed number, not the
// machine's cores, so that the same command writes the same file on every machine.
constexpr int kDefaultEncoderThreads = 4;
constexpr int kMaximumEncoderThreads = 64;  // libx264 takes at most as many slices as rows of
                                            // macroblocks; 64 is past any gain

// How an .mp4 is encoded; a .mkv (FFV1, lossless) takes neither.
struct EncoderSettings {
    int crf = kDefaultCrf;                 // libx264's constant rate factor
    int threads = kDefaultEncoderThreads;  // libx264's slice threads
};

// True when `path` names a container compensate writes (.mp4, .mov, .m4v, .mkv); the writer
// also takes .webm, the report's.
bool isMediaFileName(const std::string& path);

class MediaWriter {
  public:
    MediaWriter();
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Opens `file` (its extension chooses the container; `name` is the output as messages
    // call it) for frames of `size` in `layout`; false with one line in `error`.
    bool open(const std::string& file, const std::string& name, cv::Size size, PlaneLayout layout,
              bool fullRange, const MediaSource& source, const EncoderSettings& settings,
              std::string& error);
    // The planes of the encoder's own picture for the next frame, where a frame of `layout`
    // goes in as it is (all its planes, or a grey frame's luma beside neutral chroma): a
    // caller fills them, then writes a picture of them, which is not copied again. False where
    // the writer converts the frame (BGR into YUV, 4:2:2 into H.264's 4:2:0).
    bool framePlanes(PlaneLayout layout, std::vector<cv::Mat>& planes);
    // Encodes the picture at its timestamp (source time base).
    bool write(const Picture& picture, std::string& error);
    // Writes a packet of the `carried`-th carried stream, timestamps in its source time base;
    // takes the packet (frees it).
    bool writeCarried(AVPacket* packet, int carried, std::string& error);
    // Drains the encoder and writes the trailer; false when any of it failed.
    bool finish(std::string& error);
    // Closes without finishing: the file is incomplete and to be removed.
    void abandon() { close(); }

  private:
    bool fail(const std::string& what, int code, std::string& error);
    // Allocates and opens encoder_ with `slices` slices (FFV1's); FFmpeg's status.
    int openEncoder(const AVCodec* codec, cv::Size size, PlaneLayout layout, bool fullRange,
                    const MediaSource& source, const EncoderSettings& settings, int slices);
    bool drain(std::string& error);
    bool fillFrame(const Picture& picture);
    // frame_ allocated, or made writable again, for the next frame.
    void writableFrame();
    void close();

    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* video_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    ToneTrack* tone_ = nullptr;
    std::optional<NoHugePages> regularPages_;  // while libx264 is open
    std::vector<AVStream*> carried_;
    std::vector<std::pair<int, int>> carriedTimeBase_;  // the source's, per carried stream
    std::string name_;
    int64_t lastTimestamp_ = INT64_MIN;
    bool headerWritten_ = false;
    bool finished_ = false;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_MEDIA_WRITER_H
