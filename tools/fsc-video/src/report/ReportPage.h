// SPDX-License-Identifier: Apache-2.0
// The report as one HTML page: the verdict first, the run, the residual figures, the
// side-by-side video, the plots as inline SVG, the tables, and the page's own style sheet and
// script (page/report.css, page/report.js, built into the tool) with the per-frame data the
// script needs as a JSON block. The page fetches nothing, so it reads from file:// as from any
// static server.
#ifndef FSC_VIDEO_REPORT_REPORT_PAGE_H
#define FSC_VIDEO_REPORT_REPORT_PAGE_H

#include <string>
#include <vector>

#include "report/ReportContent.h"

namespace fsc_video {

// The pairing's events on the page's time axis, as video frames: a drop marked at the frame
// after the queried frames the recording lost, a repeat at the frame that shows its
// predecessor's queried frame again, every frame without a queried frame, and the frames whose
// pairing the pictures leave in doubt where the pairing names them.
struct PairingMarks {
    std::vector<int> dropped;
    std::vector<int> repeated;
    std::vector<int> unpaired;
    std::vector<int> doubtful;
};
PairingMarks pairingMarks(const FramePairing& pairing, int frames);

// "residual breathing, the largest over the bands: warp peak 812.3 ppm (1.0 % of raw's), RMS
// ...; crop ...; raw peak ...": the figures under the verdict. Empty without a video.
std::string residualFiguresLine(const ReportContent& content);

std::string reportPage(const ReportContent& content);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_PAGE_H
