// SPDX-License-Identifier: Apache-2.0
// The slices asked again with the crop window moved down (see SliceSamples.h). The extra
// queries carry line numbers below zero that name their frame's query and their step, so that
// the replay's answers are told apart; no line of a capture is below 1.
#include "calibrate/SliceSamples.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "capture/CaptureRecalibration.h"
#include "capture/Replay.h"

namespace fsc_video {
namespace {

constexpr double kMillionths = 1000000.0;  // the scale list's unit
constexpr int kSlices = FSC_SCALE_LIST_COUNT - 1;
constexpr double kHalf = 0.5;

// The extra query of step k (1 to kSliceSteps - 1) of the query at `line`, and back.
long long stepLine(long long line, int k) {
    return -(line * kSliceSteps + k);
}

// Sensor rows the crop window moves down for step k of a slice of `sliceRows` rows: whole rows,
// as the geometry takes them.
int stepRows(double sliceRows, int k) {
    return static_cast<int>(std::lround(sliceRows * k / kSliceSteps));
}

}  // namespace

double SliceScales::meanOver(double from, double to) const {
    from = std::max(from, position.front());
    to = std::min(to, position.back());
    if (!(to > from)) {
        return scaleAt(from);
    }
    // The trapezoids of the straight pieces between the two ends.
    double area = 0.0;
    double at = from;
    double value = scaleAt(from);
    for (size_t k = 0; k < position.size(); ++k) {
        if (position[k] <= at) {
            continue;
        }
        const double next = std::min(position[k], to);
        const double nextValue = scaleAt(next);
        area += (next - at) * kHalf * (value + nextValue);
        at = next;
        value = nextValue;
        if (at >= to) {
            break;
        }
    }
    return area / (to - from);
}

double SliceScales::scaleAt(double p) const {
    const auto above = std::upper_bound(position.begin(), position.end(), p);
    if (above == position.begin()) {
        return scale.front();
    }
    if (above == position.end()) {
        return scale.back();
    }
    const size_t k = static_cast<size_t>(above - position.begin()) - 1;
    const double share = (p - position[k]) / (position[k + 1] - position[k]);
    return scale[k] + (scale[k + 1] - scale[k]) * share;
}

SliceSampling::SliceSampling(const fsc_capture::Capture& capture, const std::vector<int>& lines)
    : capture_(capture) {
    const std::set<long long> wanted(lines.begin(), lines.end());
    for (fsc_capture::Session& opened : capture_.sessions) {
        std::vector<fsc_capture::Step> steps;
        for (const fsc_capture::Step& step : opened.steps) {
            steps.push_back(step);
            const auto* query = std::get_if<fsc_capture::QueryStep>(&step.action);
            if (query == nullptr || !query->hasGeometry || wanted.count(step.line) == 0) {
                continue;
            }
            const double sliceRows = static_cast<double>(query->frame.h_sensor_crop) / kSlices;
            for (int k = 1; k < kSliceSteps; ++k) {
                fsc_capture::QueryStep moved = *query;
                moved.kind = fsc_capture::QueryKind::kScaleList;
                moved.logged.clear();
                moved.frame.y_sensor_crop += stepRows(sliceRows, k);
                steps.push_back({stepLine(step.line, k), moved});
            }
        }
        opened.steps = steps;
    }
}

bool SliceSampling::replay(const FSC_INIT_STRUCT& init, std::map<int, SliceScales>& byLine) const {
    fsc_capture::Capture replayed = capture_;
    fsc_capture::replaceCalibration(replayed, init);
    const fsc_capture::ReplayResult result = fsc_capture::replayCapture(replayed);
    std::map<long long, const fsc_capture::QueryResult*> answers;
    for (const fsc_capture::SessionResult& opened : result.sessions) {
        for (const fsc_capture::QueryResult& query : opened.queries) {
            if (query.kind == fsc_capture::QueryKind::kScaleList && query.hasGeometry) {
                answers.emplace(query.line, &query);  // the first answer of a line
            }
        }
    }
    byLine.clear();
    for (const auto& answer : answers) {
        const long long line = answer.first;
        if (line < 0) {
            continue;
        }
        const fsc_capture::QueryResult& own = *answer.second;
        const double sliceRows = static_cast<double>(own.frame.h_sensor_crop) / kSlices;
        std::vector<const fsc_capture::QueryResult*> steps = {&own};
        std::vector<double> within = {0.0};
        for (int k = 1; k < kSliceSteps; ++k) {
            const auto moved = answers.find(stepLine(line, k));
            if (moved == answers.end() || !(sliceRows > 0.0)) {
                break;
            }
            steps.push_back(moved->second);
            within.push_back(stepRows(sliceRows, k) / sliceRows);
        }
        if (static_cast<int>(steps.size()) != kSliceSteps) {
            continue;  // not a frame the fit reads
        }
        SliceScales scales;
        for (int s = 0; s < kSlices; ++s) {
            for (int k = 0; k < kSliceSteps; ++k) {
                scales.position.push_back(s + within[k]);
                scales.scale.push_back(steps[k]->scaleList.scaleList[s] / kMillionths);
            }
        }
        scales.position.push_back(kSlices);
        scales.scale.push_back(own.scaleList.scaleList[kSlices] / kMillionths);
        byLine[static_cast<int>(line)] = scales;
    }
    return true;
}

}  // namespace fsc_video
