// SPDX-License-Identifier: Apache-2.0
// Video frame sizes and PNG frame names (see FrameWriter.h).
#include "io/FrameWriter.h"

#include <stdio.h>

#include "common/Format.h"

namespace fsc_video {

bool videoKeepsSize(cv::Size frameSize) {
    return frameSize.width % 2 == 0 && frameSize.height % 2 == 0;
}

std::string pngFrameName(int frame) {
    const std::string name = fsc_common::formatted("%05d.png", frame);
    return name;
}

}  // namespace fsc_video
