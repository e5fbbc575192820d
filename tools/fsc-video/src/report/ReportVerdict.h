// SPDX-License-Identifier: Apache-2.0
// The report's verdict: PASS or FAIL against thresholds stated here, and for a FAIL the
// diagnosis the run can support. Warp is judged on its largest band peak, which must be within
// a share of the raw breathing and within a multiple of the estimator's floor; crop on its
// frame-mean (whole-frame) peak alone, since one crop rectangle per frame cannot take out the
// top-to-bottom difference a rolling-shutter window leaves during a lens move.
#ifndef FSC_VIDEO_REPORT_REPORT_VERDICT_H
#define FSC_VIDEO_REPORT_REPORT_VERDICT_H

#include <array>
#include <string>
#include <vector>

#include "report/ReportContent.h"

namespace fsc_video {

// Warp's residual peak at most 1 % of raw's peak, and at most 5 times the estimator's floor.
constexpr double kWarpShareOfRaw = 0.01;
constexpr double kFloorMultiple = 5.0;
// Crop's frame-mean peak at most 5 % of raw's frame-mean peak: a crop rectangle follows the
// largest row scale of the frame, so during a lens move its frame mean keeps the spread of the
// rolling-shutter window.
constexpr double kCropShareOfRaw = 0.05;
// A gain off 1 is the diagnosis when the residual it leaves, |gain - 1| times the raw peak,
// accounts for at least this share of the failing residual.
constexpr double kGainExplainsShare = 0.5;
// The moves are the diagnosis when the residual's RMS over frames during lens moves is at
// least this multiple of its RMS over the frames without one.
constexpr double kMoveConcentration = 3.0;

// The video frames during a lens move: those a move starts in, and the frame after each.
std::vector<bool> framesInMoves(const std::vector<DacMove>& moves, int frameCount);

Verdict judgeReport(const ReportContent& content);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_VERDICT_H
