// SPDX-License-Identifier: Apache-2.0
// The table of breathing before and after compensation that the report prints (and the demo
// keeps in printed.txt), as text: peak and RMS of |m - 1| per band for each series, the peaks of
// crop and warp as a share of raw's, and the largest top - bottom difference of a frame; and the
// estimator's check on the chart simulate renders (simulate/EstimatorCheck.h), for a simulated
// capture.
#ifndef FSC_VIDEO_REPORT_BREATHING_TABLE_H
#define FSC_VIDEO_REPORT_BREATHING_TABLE_H

#include <array>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "measure/BreathingSummary.h"
#include "report/MagnificationSeries.h"
#include "simulate/EstimatorCheck.h"

namespace fsc_video {

// `series` and `summaries` side by side: the truth first when there is one, then raw, crop and
// warp. The shares are of the series named "raw".
std::string breathingTable(const std::string& title, const std::vector<MagnificationSeries>& series,
                           const std::vector<BreathingSummary>& summaries);

std::string estimatorCheckText(cv::Size size, double noiseSigma, const EstimatorCheck& check);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_BREATHING_TABLE_H
