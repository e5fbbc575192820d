// SPDX-License-Identifier: Apache-2.0
// Reading the frames of a video.
//
// A video is read from a file through FFmpeg's libraries (MediaReader.h: H.264, HEVC, FFV1, ...,
// each frame with its presentation time), from a directory of PNG frames (taken in name
// order), or from a printf pattern of PNG frames such as "raw/%05d.png" (in the order of their
// numbers, from the first there is; frame k shown at k / 30 s). A colour video whose three
// channels are equal, or a YUV one whose first frame's chroma is neutral, is read as grey.
//
// Frames in hand (FrameStack.h) are read as a sequence of PNG frames is: frame k at position k,
// grey when its three channels are equal, at k / 30 s unless the frames come with times.
//
// A sequence of PNG frames may lack some: a frame number missing (from a pattern, or among
// the names of a directory that are all numbers), or a frame that does not decode. Those are
// left out, the frames after them keep their place in the video (position()), and
// incompleteness() says how many there were, so that a command never ends in silent success
// on a video that is not whole.
#ifndef FSC_VIDEO_IO_VIDEO_INPUT_H
#define FSC_VIDEO_IO_VIDEO_INPUT_H

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "io/FrameStack.h"
#include "io/MediaReader.h"
#include "io/Picture.h"

namespace fsc_video {

enum class OpenResult { kOk, kUnreadable, kEmpty };

// The exit status of a command whose video input opened with `result`.
int exitStatusOf(OpenResult result);

class VideoInput {
  public:
    // Before open: the packets of a recording's carried streams (audio) are kept for an output
    // to take (recording()->takePacket), from the file's start.
    void keepCarriedStreams() { keepCarried_ = true; }
    // Opens the video and reads its first frame (kEmpty: it has none).
    OpenResult open(const std::string& path, std::string& error);
    // The same for `frames` in hand when not null, which the reader reads in place until it is
    // opened again (`path` then names them in messages); else the video at `path`.
    OpenResult open(const std::string& path, const FrameStack* frames, std::string& error);
    // Next frame, 8-bit, 1 or 3 channels; false after the last, or when a frame does not read
    // or has another size than the first (failure() then says which, and the video is not to
    // be taken as ending there).
    bool read(cv::Mat& frame);
    // The same, as the frame's planes in the layout it was recorded in (compensation warps them
    // so, and the output keeps the layout); the planes stay valid until the next read.
    bool readPicture(Picture& picture);
    // Presentation time of the frame last read, seconds from the first frame's.
    double presentationTime() const { return presentationTime_; }
    // Whether those times are the recording's own (a video file); a sequence of PNG frames
    // has none, its times are made from the frame rate.
    bool hasPresentationTimes() const {
        return media_ != nullptr || (stack_ != nullptr && !stack_->times.empty());
    }
    // The recording behind a video file, for an output to carry its timestamps, rotation and
    // audio; null for PNG frames.
    MediaReader* recording() { return media_.get(); }
    const MediaReader* recording() const { return media_.get(); }
    const std::string& failure() const { return failure_; }
    // The place in the video of the frame last read, from 0: frames left out before it count.
    int position() const { return position_; }
    // Frames the video spans once read to its end: the last frame's position plus one (a
    // last PNG frame that does not decode counts).
    int length() const;
    // The frames the video holds as known before it is read: a sequence's files, a
    // recording's frame count or length; 0 when the recording says neither. Progress totals.
    int expectedLength() const;
    // Once the video is read: what of it was left out, as a warning ("video raw is not whole: 1
    // frame number is missing (the first where 00004.png follows 00002.png)"), or empty when it is
    // whole.
    std::string incompleteness() const;
    cv::Size size() const { return size_; }
    double framesPerSecond() const { return framesPerSecond_; }

  private:
    void forget();  // the video opened before
    // A recording through FFmpeg's libraries (a file that is no pattern or directory).
    OpenResult openRecording(const std::string& path, std::string& error);
    bool readRaw(Picture& picture);
    void keepFirst();  // the frame readRaw read into first_, for the first read to hand out
    bool next(Picture& picture);

    struct FrameFile {
        std::string path;
        int position;  // in the video: frame numbers missing before it count
    };

    std::unique_ptr<MediaReader> media_;  // a video file
    bool keepCarried_ = false;
    std::string path_;
    std::vector<FrameFile> files_;       // PNG frames, when not a video file
    const FrameStack* stack_ = nullptr;  // frames in hand, when neither
    size_t next_ = 0;
    int position_ = -1;           // of the frame last handed out
    int firstPosition_ = 0;       // of the frame that open read
    int missingNumbers_ = 0;      // frame numbers a PNG sequence lacks
    std::string firstMissing_;    // the name the first of them would have
    int undecoded_ = 0;           // frames that do not decode, left out
    std::string firstUndecoded_;  // the first of them, and why
    Picture first_;               // read by open, handed out by the first read
    cv::Mat png_;                 // the PNG frame last read
    bool haveFirst_ = false;
    bool grey_ = false;    // three equal channels, or neutral chroma, handed out as one
    int read_ = 0;         // frames handed out
    int rawPosition_ = 0;  // of the frame readRaw read last
    std::string failure_;
    cv::Size size_;
    double framesPerSecond_ = 0.0;
    double presentationTime_ = 0.0;
};

// A frame as read (1 or 3 channels, 8-bit) as an 8-bit grey picture of its own, which the next
// read does not overwrite.
cv::Mat greyCopy(const cv::Mat& frame);
}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_VIDEO_INPUT_H
