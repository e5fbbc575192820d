// SPDX-License-Identifier: Apache-2.0
// Reading and writing the frames of a video, losslessly.
//
// A video is read from a file that OpenCV's FFmpeg backend opens, from a directory of PNG
// frames (taken in name order), or from a printf pattern of PNG frames such as
// "raw/%05d.png" (numbered from 0 or 1). A colour video whose three channels are equal (as
// FFmpeg decodes a grey FFV1 video) is read as grey.
//
// A video is written as FFV1, lossless, in the container its file name's extension names
// (.mkv), or as PNG frames 00000.png, 00001.png, ... when the output path is a directory (it
// exists, or ends in '/'). Either is written under a temporary name beside the output and
// renamed to it only when complete, so an interrupted or failed run leaves nothing
// half-written under the output name.
#ifndef FSC_VIDEO_VIDEO_FRAMES_H
#define FSC_VIDEO_VIDEO_FRAMES_H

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

class VideoOutput {
  public:
    VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();  // removes what an uncommitted writer wrote

    bool open(const std::string& path, cv::Size size, bool colour, double framesPerSecond,
              std::string& error);
    bool write(const cv::Mat& frame, std::string& error);
    // Closes the output and renames it to its name.
    bool commit(std::string& error);

  private:
    void discard();

    std::string path_;
    std::string temporary_;
    bool directory_ = false;
    bool open_ = false;
    int written_ = 0;
    cv::VideoWriter writer_;
};

// True when the output path ends in '/' or names an existing directory.
bool isDirectoryOutput(const std::string& path);

// True when the two paths name the same file or directory (the output need not exist yet).
bool samePath(const std::string& a, const std::string& b);

// Where a video lives: the file or directory itself, or the directory of a frame pattern.
std::string videoLocation(const std::string& path);

// True when writing `output` would overwrite or add to the video at `video`: the video file or
// frame directory itself, or, for a video of PNG frames (a directory or a pattern), a PNG file
// in the frames' directory, which the next read of the video takes for one of its frames.
bool namesVideoInput(const std::string& output, const std::string& video);

}  // namespace fsc_video

#endif  // FSC_VIDEO_VIDEO_FRAMES_H
