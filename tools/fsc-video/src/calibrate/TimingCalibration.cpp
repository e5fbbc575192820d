// SPDX-License-Identifier: Apache-2.0
// The timing stage of calibrate (see TimingCalibration.h).
#include "calibrate/TimingCalibration.h"

#include <algorithm>
#include <cmath>

#include "calibrate/SliceWeighting.h"
#include "common/Format.h"
#include "estimator/MagnificationEstimator.h"

namespace fsc_video {
namespace {

// Why the footage leaves a fitted value undetermined, or nothing when it determines it: the
// slices' residual does not change with it, too few frames see a move to tell its uncertainty,
// the slices' residual is far above their floor (before the uncertainty, which a wrong pairing
// also widens), the fit ran to the edge of the range searched, or its uncertainty is above a
// tenth of it (a move time) or of the readout.
std::string undeterminedReason(const TimingFit& fit, const FittedValue& value, int v, int p,
                               double floorPpm) {
    const double scale =
        v == kFitRatio ? kRatioUncertaintyLimit : kTimingUncertaintyShare * std::fabs(value.value);
    if (!std::isfinite(value.uncertainty)) {
        return "the slices' residual does not change with it";
    }
    // The clustered uncertainty is estimated from the frames that tell the values apart; its
    // own relative error is about 1 / sqrt(2 (G - p)) for G such frames and p values.
    const int spare = fit.informativeFrames - p;
    if (spare <= 0 || 1.0 / std::sqrt(2.0 * spare) > kUncertaintyReliability) {
        return fsc_common::formatted(
            "%d frame(s) see a lens move inside their readout, too few to tell its uncertainty "
            "(a step sweep rests between its few moves); record an ordinary focus pull",
            fit.informativeFrames);
    }
    if (fit.residualPpm > kResidualFloorLimit * floorPpm) {
        return fsc_common::formatted(
            "the slices' residual at the fit, %.1f ppm RMS, is above %g times their floor, "
            "%.1f ppm: the rows follow the library's model under no timing searched (the video "
            "paired wrongly with the capture, or a scene or camera that moved); check the "
            "pairing, or pair by --frame-offset",
            fit.residualPpm, kResidualFloorLimit, floorPpm);
    }
    if (value.atBound) {
        return fsc_common::formatted("the fit runs to the edge of the range searched, %.0f",
                                     value.value);
    }
    if (value.uncertainty > scale) {
        return fsc_common::formatted(
            "its fit, %.0f, has an uncertainty of %.0f, above %s: too few frames see a lens move "
            "inside their readout (a step sweep rests between its few moves); record an "
            "ordinary focus pull",
            value.value, value.uncertainty,
            v == kFitRatio ? "5 (1/10000)" : "a tenth of the value");
    }
    return std::string();
}

}  // namespace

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
    // Each frame's slices read at the positions of its own zoom, the mean over its slices.
    std::vector<double> zooms(measured.size(), 1.0);
    double lowest = 1.0;
    double highest = 1.0;
    for (size_t i = 0; i < measured.size(); ++i) {
        if (estimates[i].converged && !estimates[i].scale.empty()) {
            double sum = 0.0;
            for (double scale : estimates[i].scale) {
                sum += scale;
            }
            zooms[i] = sum / static_cast<double>(estimates[i].scale.size());
            lowest = std::min(lowest, zooms[i]);
            highest = std::max(highest, zooms[i]);
        }
    }
    const SlicePositionTable positions =
        sliceReadingPositions(estimator, reference, slices, lowest, highest);
    for (size_t i = 0; i < measured.size(); ++i) {
        // A frame whose registration failed in a slice tells nothing reliable: left out.
        if (estimates[i].converged) {
            problem.frames.push_back({(*inputs.frames)[measured[i]].queried.line,
                                      estimates[i].scale, positions.at(zooms[i])});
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
        } else {
            const int p = static_cast<int>(std::count(inputs.fit.begin(), inputs.fit.end(), true));
            result.reason[v] =
                undeterminedReason(result.fit, result.fit.values[v], v, p, result.sliceFloorPpm);
            result.determined[v] = result.reason[v].empty();
        }
    }
    return true;
}

}  // namespace fsc_video
