// SPDX-License-Identifier: Apache-2.0
// The timing stage of calibrate (see TimingCalibration.h).
#include "calibrate/TimingCalibration.h"

#include <algorithm>
#include <cmath>

#include "measure/estimator/MagnificationEstimator.h"

namespace fsc_video {

std::vector<int> movingFrames(const std::vector<SweepFrame>& frames) {
    std::vector<int> moving;
    for (size_t k = 0; k < frames.size(); ++k) {
        const QueriedFrame& q = frames[k].queried;
        if (frames[k].resting || !q.hasGeometry) {
            continue;
        }
        const int* list = q.scaleList.scaleList;
        if (std::any_of(list + 1, list + FSC_SCALE_LIST_COUNT,
                        [list](int scale) { return scale != list[0]; })) {
            moving.push_back(static_cast<int>(k));
        }
    }
    return moving;
}

bool fitTimingFromSlices(const TimingInputs& inputs, TimingResult& result, std::string& error) {
    const cv::Mat& reference = inputs.images->at(inputs.reference);
    const std::vector<BandRows> slices = sliceBands(FSC_SCALE_LIST_COUNT - 1, reference.rows);
    std::vector<int> measured;
    std::vector<cv::Mat> pictures;
    for (int k : inputs.measured) {
        const auto image = inputs.images->find(k);
        if (k != inputs.reference && image != inputs.images->end()) {
            measured.push_back(k);
            pictures.push_back(image->second);
        }
    }
    const MagnificationEstimator estimator(reference);
    const std::vector<RowBandMagnification> estimates =
        estimateFramesInRowBands(estimator, pictures, slices);
    for (double floor : rowBandNoiseFloor(estimator, reference, slices,
                                          pairNoiseSigma(reference, cv::Mat()), kFloorCopies)) {
        if (std::isnan(floor)) {
            error = "registration of frame " + std::to_string(inputs.reference) +
                    " in slices against a noisy copy of itself failed: the scene needs texture, "
                    "in focus";
            return false;
        }
        result.sliceFloorPpm = std::max(result.sliceFloorPpm, floor);
    }

    TimingProblem problem;
    problem.capture = *inputs.capture;
    problem.start = inputs.start;
    problem.free = inputs.fit;
    problem.referenceLine = (*inputs.frames)[inputs.reference].queried.line;
    for (size_t i = 0; i < measured.size(); ++i) {
        // A frame whose registration failed in a slice tells nothing reliable: left out.
        if (estimates[i].converged) {
            problem.frames.push_back(
                {(*inputs.frames)[measured[i]].queried.line, estimates[i].scale});
        }
    }
    result.measuredFrames = static_cast<int>(problem.frames.size());
    result.fit = fitTiming(problem);
    for (int v = 0; v < kFitValueCount; ++v) {
        if (!inputs.fit[v]) {
            continue;
        }
        if (!result.fit.valid) {
            result.reason[v] = result.fit.failure;
        } else if (!std::isfinite(result.fit.values[v].uncertainty)) {
            result.reason[v] = "the slices' residual does not change with it";
        } else {
            result.determined[v] = true;
        }
    }
    return true;
}

}  // namespace fsc_video
