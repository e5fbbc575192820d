// SPDX-License-Identifier: Apache-2.0
// The report's one video: raw, crop and warp side by side (SideBySide.h), each frame with its
// number and measured figures in type scaled to the frame's height, written as VP9 in WebM
// (WebmWriter.h) so that a browser plays it.
#ifndef FSC_VIDEO_REPORT_REPORT_VIDEO_H
#define FSC_VIDEO_REPORT_REPORT_VIDEO_H

#include <array>
#include <string>
#include <vector>

#include "compensate/SideBySide.h"
#include "report/MagnificationSeries.h"

namespace fsc_video {

// `videos` are raw, crop and warp; `measured` their series in that order. False, with the
// reason in `error`, when a video does not read or the output cannot be written.
bool writeSideBySideVideo(const std::array<std::string, kPanelCount>& videos,
                          const std::array<const MagnificationSeries*, kPanelCount>& measured,
                          const std::string& path, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_VIDEO_H
