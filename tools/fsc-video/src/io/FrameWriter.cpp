// SPDX-License-Identifier: Apache-2.0
// Lossless frame output. FFV1 keeps 8-bit grey exactly; PNG does too.
#include "io/FrameWriter.h"

#include <stdio.h>

namespace fsc_video {

bool FrameWriter::openVideo(const std::string& path, cv::Size frameSize, double framesPerSecond,
                            bool colour) {
    if (!videoKeepsSize(frameSize)) {
        return false;
    }
    try {
        video_.open(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'),
                    framesPerSecond, frameSize, colour);
    } catch (const cv::Exception&) {
        video_.release();
    }
    return video_.isOpened();
}

bool FrameWriter::videoKeepsSize(cv::Size frameSize) {
    return frameSize.width % 2 == 0 && frameSize.height % 2 == 0;
}

bool FrameWriter::write(const cv::Mat& frame, std::string& error) {
    try {
        video_.write(frame);
    } catch (const cv::Exception& exception) {
        error = std::string("cannot write a video frame: ") + exception.what();
        return false;
    }
    return true;
}

void FrameWriter::close() {
    video_.release();
}

std::string pngFrameName(int frame) {
    char name[32];
    snprintf(name, sizeof(name), "%05d.png", frame);
    return name;
}

}  // namespace fsc_video
