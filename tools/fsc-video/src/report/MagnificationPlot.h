// SPDX-License-Identifier: Apache-2.0
// SVG plot of magnification per frame, one panel per band (top, bottom): the truth and what
// `measure` found in the raw, cropped and warped videos.
#ifndef FSC_VIDEO_REPORT_MAGNIFICATION_PLOT_H
#define FSC_VIDEO_REPORT_MAGNIFICATION_PLOT_H

#include <string>
#include <vector>

#include "report/MagnificationSeries.h"

namespace fsc_video {

std::string magnificationPlotSvg(const std::vector<MagnificationSeries>& series,
                                 const std::string& title);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_MAGNIFICATION_PLOT_H
