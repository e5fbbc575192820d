// SPDX-License-Identifier: Apache-2.0
// Lossless video writing (see VideoOutput.h).
#include "io/VideoOutput.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "io/VideoPaths.h"

namespace fsc_video {
namespace {

// The frames a finished video file holds, counted by its packets without decoding them (an
// FFV1 packet is one frame); -1 when the file does not open or its container is not complete
// (no duration: the trailer is missing, as when the disk filled up).
long framesHeld(const std::string& path) {
    cv::VideoCapture video(path, cv::CAP_FFMPEG, {cv::CAP_PROP_FORMAT, -1});
    if (!video.isOpened() || !(video.get(cv::CAP_PROP_FRAME_COUNT) > 0.0)) {
        return -1;
    }
    long frames = 0;
    while (video.grab()) {
        ++frames;
    }
    return frames;
}

}  // namespace

bool VideoOutput::add(fsc_tools::OutputSet& outputs, const std::string& label,
                      const std::string& path, std::string& error) {
    outputs_ = &outputs;
    path_ = path;
    folder_ = isDirectoryOutput(path);
    if (!folder_ && hasPngExtension(withoutTrailingSlash(path))) {
        // FFmpeg would take the name for a sequence of pictures and write no PNG into it.
        error = "cannot write video " + path +
                ": a .png name holds one picture; name a directory (ending in /) for PNG frames";
        return false;
    }
    index_ = outputs.add(
        label, path,
        folder_ ? fsc_tools::OutputForm::kFrameFolder : fsc_tools::OutputForm::kVideoFile);
    if (index_ < 0) {
        error = outputs.error();
        return false;
    }
    return true;
}

void VideoOutput::drop() {
    encoder_.close();
    outputs_->drop(index_);
}

bool VideoOutput::open(cv::Size size, bool colour, double framesPerSecond, std::string& error) {
    written_ = 0;
    if (folder_) {
        return true;
    }
    if (!FrameWriter::videoKeepsSize(size)) {
        error = "cannot write video " + path_ + ": its frames are " + std::to_string(size.width) +
                "x" + std::to_string(size.height) +
                ", and FFV1 through FFmpeg keeps only even widths and heights; name a directory "
                "(ending in /) for PNG frames";
        return false;
    }
    if (!encoder_.openVideo(outputs_->encoderPath(index_), size, framesPerSecond, colour)) {
        error = "cannot write video " + path_ +
                ": FFmpeg does not write FFV1 there (the name must end in .mkv; or name a "
                "directory for PNG frames)";
        return false;
    }
    return true;
}

bool VideoOutput::write(const cv::Mat& frame, std::string& error) {
    if (folder_) {
        std::vector<uchar> png;
        if (!cv::imencode(".png", frame, png)) {
            error = "cannot write " + path_ + ": the frame does not encode as PNG";
            return false;
        }
        if (!outputs_->writeFrame(index_, pngFrameName(written_), png.data(), png.size())) {
            error = outputs_->error();
            return false;
        }
    } else if (!encoder_.write(frame, error)) {
        return false;
    }
    ++written_;
    return true;
}

bool VideoOutput::close(std::string& error) {
    if (folder_) {
        return true;
    }
    encoder_.close();
    const long held = framesHeld(outputs_->encoderPath(index_));
    if (held != written_) {
        const std::string reason = held < 0 ? "the video file is incomplete"
                                            : "the video file holds " + std::to_string(held) +
                                                  " of the " + std::to_string(written_) +
                                                  " frames written";
        outputs_->fail(index_, reason + " (is the disk full?)");
        error = outputs_->error();
        return false;
    }
    return true;
}

}  // namespace fsc_video
