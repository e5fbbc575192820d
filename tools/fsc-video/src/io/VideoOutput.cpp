// SPDX-License-Identifier: Apache-2.0
// Video writing (see VideoOutput.h).
#include "io/VideoOutput.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "common/TextEscape.h"
#include "io/FrameWriter.h"
#include "io/VideoPaths.h"

namespace fsc_video {

// Sends a video's frames to one of three places: a list in memory chosen by keep, numbered PNG
// files handed to the output set, or an encoder writing a video file. add or keep comes first,
// then open, the writes and close. Where both a list and a folder are set, write takes the list.
// Nothing is published here: close only finishes the encoder, and the output set does the rest.
bool VideoOutput::add(fsc_common::OutputSet& outputs, const std::string& label,
                      const std::string& path, std::string& error) {
    outputs_ = &outputs;
    path_ = path;
    folder_ = isDirectoryOutput(path);
    // A directory that exists under a name such as a.png already counts as a folder, so this
    // refuses file names only.
    if (!folder_ && hasPngExtension(withoutTrailingSlash(path))) {
        error = "cannot write video " + fsc_common::terminalText(path) +
                ": a .png name holds one picture; name a directory (ending in /) for PNG frames";
        return false;
    }
    if (!folder_ && !isMediaFileName(path)) {
        error = "cannot write video " + fsc_common::terminalText(path) +
                ": name a .mp4 (H.264), a .mkv (FFV1, lossless) or a directory (ending in /) for "
                "PNG frames";
        return false;
    }
    index_ = outputs.add(
        label, path,
        folder_ ? fsc_common::OutputForm::kFrameFolder : fsc_common::OutputForm::kVideoFile);
    if (index_ < 0) {
        error = outputs.error();
        return false;
    }
    return true;
}

void VideoOutput::keep(FrameStack& frames, size_t limit) {
    kept_ = &frames;
    keptLimit_ = limit;
    overLimit_ = false;
    kept_->frames.clear();
    kept_->times.clear();
    keptBytes_ = 0;
}

void VideoOutput::drop() {
    if (kept_ != nullptr) {
        kept_->frames.clear();
        kept_->times.clear();
        return;
    }
    // The encoder was given its path by the output set, so it stops before the set drops that
    // output.
    encoder_.abandon();
    outputs_->drop(index_);
}

bool VideoOutput::open(cv::Size size, PlaneLayout layout, bool fullRange, const MediaSource& source,
                       const EncoderSettings& settings, std::string& error) {
    // Numbering restarts, so a folder begins at frame 0; size, layout and source matter only to
    // the encoder.
    written_ = 0;
    if (folder_ || kept_ != nullptr) {
        return true;
    }
    return encoder_.open(outputs_->encoderPath(index_), path_, size, layout, fullRange, source,
                         settings, error);
}

bool VideoOutput::open(cv::Size size, bool colour, double framesPerSecond, std::string& error) {
    return open(size, colour ? PlaneLayout::kBgr : PlaneLayout::kGrey, true,
                frameRateSource(framesPerSecond), EncoderSettings(), error);
}

bool VideoOutput::framePlanes(PlaneLayout layout, std::vector<cv::Mat>& planes) {
    return !folder_ && encoder_.framePlanes(layout, planes);
}

bool VideoOutput::write(const Picture& picture, std::string& error) {
    if (kept_ != nullptr) {
        // A picture of its own: the planes handed over may be the reader's or the warp's.
        const cv::Mat frame = pictureAsImage(picture).clone();
        // Bytes of pixels: a 1920x1080 BGR frame adds 6220800. With a limit of 10000000 the second
        // frame brings the total to 12441600 and is refused before it joins the list.
        keptBytes_ += frame.total() * frame.elemSize();
        if (keptBytes_ > keptLimit_) {
            overLimit_ = true;
            error = frameStackRefusal("the compensated frames", kept_->frames.size() + 1,
                                      keptBytes_, keptLimit_);
            return false;
        }
        kept_->frames.push_back(frame);
        kept_->times.push_back(picture.seconds);
    } else if (folder_) {
        std::vector<uchar> png;
        if (!cv::imencode(".png", pictureAsImage(picture), png)) {
            error = "cannot write " + fsc_common::terminalText(path_) +
                    ": the frame does not encode as PNG";
            return false;
        }
        if (!outputs_->writeFrame(index_, pngFrameName(written_), png.data(), png.size())) {
            error = outputs_->error();
            return false;
        }
    } else if (!encoder_.write(picture, error)) {
        outputs_->fail(index_, error);
        return false;
    }
    // Counted only after success, so a refused frame leaves no gap in the PNG names or in the
    // timestamps of plain images.
    ++written_;
    return true;
}

bool VideoOutput::write(const cv::Mat& frame, std::string& error) {
    Picture picture;
    picture.layout = frame.channels() == 1 ? PlaneLayout::kGrey : PlaneLayout::kBgr;
    picture.planes.assign(1, frame);
    // The timestamp counts frame periods, to go with the open that takes framesPerSecond.
    picture.timestamp = written_;
    return write(picture, error);
}

bool VideoOutput::writeCarried(AVPacket* packet, int carried, std::string& error) {
    if (folder_ || kept_ != nullptr) {
        // The packet belongs to this call even when no encoder takes it. Freeing clears only the
        // local pointer, so the caller must not use its own afterwards.
        av_packet_free(&packet);
        return true;
    }
    return encoder_.writeCarried(packet, carried, error);
}

bool VideoOutput::close(std::string& error) {
    if (folder_ || kept_ != nullptr) {
        return true;
    }
    if (!encoder_.finish(error)) {
        outputs_->fail(index_, error);
        return false;
    }
    return true;
}

}  // namespace fsc_video
