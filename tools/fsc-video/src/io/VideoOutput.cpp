// SPDX-License-Identifier: Apache-2.0
// Video writing (see VideoOutput.h).
#include "io/VideoOutput.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "TextEscape.h"
#include "io/FrameWriter.h"
#include "io/VideoPaths.h"

namespace fsc_video {

bool VideoOutput::add(fsc_tools::OutputSet& outputs, const std::string& label,
                      const std::string& path, std::string& error) {
    outputs_ = &outputs;
    path_ = path;
    folder_ = isDirectoryOutput(path);
    if (!folder_ && hasPngExtension(withoutTrailingSlash(path))) {
        error = "cannot write video " + fsc_tools::terminalText(path) +
                ": a .png name holds one picture; name a directory (ending in /) for PNG frames";
        return false;
    }
    if (!folder_ && !isMediaFileName(path)) {
        error = "cannot write video " + fsc_tools::terminalText(path) +
                ": name a .mp4 (H.264), a .mkv (FFV1, lossless) or a directory (ending in /) for "
                "PNG frames";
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
    encoder_.abandon();
    outputs_->drop(index_);
}

bool VideoOutput::open(cv::Size size, PlaneLayout layout, bool fullRange, const MediaSource& source,
                       const EncoderSettings& settings, std::string& error) {
    written_ = 0;
    if (folder_) {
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
    if (folder_) {
        std::vector<uchar> png;
        if (!cv::imencode(".png", pictureAsImage(picture), png)) {
            error = "cannot write " + fsc_tools::terminalText(path_) +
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
    ++written_;
    return true;
}

bool VideoOutput::write(const cv::Mat& frame, std::string& error) {
    Picture picture;
    picture.layout = frame.channels() == 1 ? PlaneLayout::kGrey : PlaneLayout::kBgr;
    picture.planes.assign(1, frame);
    picture.timestamp = written_;
    return write(picture, error);
}

bool VideoOutput::writeCarried(AVPacket* packet, int carried, std::string& error) {
    if (folder_) {
        av_packet_free(&packet);
        return true;
    }
    return encoder_.writeCarried(packet, carried, error);
}

bool VideoOutput::close(std::string& error) {
    if (folder_) {
        return true;
    }
    if (!encoder_.finish(error)) {
        outputs_->fail(index_, error);
        return false;
    }
    return true;
}

}  // namespace fsc_video
