// SPDX-License-Identifier: Apache-2.0
// The report's three plots, on the tools' plot writer: magnification per frame in each band
// (the measured series and the library's prediction), the lens DAC code over the frames with
// the moves, and the row profile (the boundary scales of every frame, whose range the plot
// shows; the page draws the current frame's on it).
#ifndef FSC_VIDEO_REPORT_REPORT_PLOTS_H
#define FSC_VIDEO_REPORT_REPORT_PLOTS_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

#include "report/ReportContent.h"

namespace fsc_video {

// `frameAxis` names what the frames are ("video frame", "queried frame").
PlotSvg magnificationPlots(const std::vector<MagnificationSeries>& series,
                           const std::vector<BandScales>& predicted, const std::string& frameAxis);

// The series named `name` after compensation, a panel per band on an axis that spans its own
// residual, the estimator's floor and the verdict's threshold (drawn at plus and minus, on the
// whole-frame panel alone when `thresholdOnWholeFrame`): not the raw breathing, next to which
// a residual of tens of ppm would be a flat line.
PlotSvg residualPlot(const std::vector<MagnificationSeries>& series, const std::string& name,
                     double thresholdPpm, bool thresholdOnWholeFrame);

PlotSvg dacPlot(const std::vector<DacMove>& moves, int frames, const FSC_INIT_STRUCT& calibration,
                const std::string& frameAxis);

// The rolling-shutter shape (each frame's profile less its mean): the range over the frames,
// the page drawing the current frame's on it.
PlotSvg shapePlot(const std::vector<BoundaryProfile>& shape, int height);

// The library's crop answers per queried frame: the crop remain ratio and the maximum scale.
PlotSvg cropPlot(const std::vector<CropAnswer>& crops, const std::string& frameAxis);

PlotSvg profilePlot(const std::vector<BoundaryProfile>& profile,
                    const std::vector<MagnificationSeries>& series, int height);

// The colour each series is drawn in on the plots and on the page ("truth", "raw", "crop",
// "warp", "library").
fsc_common::plot::Stroke seriesStroke(const std::string& name);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_PLOTS_H
