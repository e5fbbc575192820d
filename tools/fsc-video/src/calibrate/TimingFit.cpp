// SPDX-License-Identifier: Apache-2.0
// The slice fit (see TimingFit.h). The cost of a candidate calibration is the sum of squared
// slice residuals over the observed frames; it is minimised one value at a time, in rounds: a
// grid over the value's whole range, then a golden-section search about the grid's best, each
// round narrower about the previous best, since the move time and the readout time trade off
// against each other (both shift and widen the rows a move spans). The capture is replayed
// through the library for every candidate; the library's answers are whole millionths and its
// inputs whole µs and 1/10000, so the cost is flat below those steps.
#include "calibrate/TimingFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "CaptureRecalibration.h"
#include "Units.h"
#include "calibrate/RestingFrames.h"
#include "compensate/QueriedFrames.h"

namespace fsc_video {

const char* const kFitValueNames[kFitValueCount] = {"ratio", "af_time", "readout"};
const char* const kFitFieldNames[kFitValueCount] = {"macro_to_inf_ratio", "af_time_mus",
                                                    "readout_time_mus"};

namespace {

using fsc_tools::kPpm;
using fsc_tools::kRatioUnit;

constexpr double kMillionths = 1000000.0;  // the scale list's unit
// Search ranges about the capture's value: a ratio within 0.3 of it (and above 0.5); a move
// of up to three times its time; a readout from a third to twice its time.
constexpr double kRatioReach = 3000.0;  // 1/10000
constexpr double kLowestRatio = 5000.0;
constexpr double kAfTimeReach = 3.0;
constexpr double kShortestAfRangeMus = 1000.0;
constexpr double kReadoutLowest = 1.0 / 3.0;
constexpr double kReadoutHighest = 2.0;
constexpr int kRounds = 3;
constexpr int kFirstGrid = 25;  // points over the whole range in the first round
constexpr int kLaterGrid = 9;   // points over the narrowed range after it
// Golden section until the bracket is this narrow: the library's input steps.
constexpr double kRatioTolerance = 0.5;  // 1/10000
constexpr double kTimeTolerance = 2.0;   // µs
const double kGolden = (std::sqrt(5.0) - 1.0) / 2.0;
// The profile: points either side of the fit, over this share of the value (at least the
// floor below), and the step of the curvature's finite difference.
constexpr int kProfileHalfPoints = 10;
constexpr double kProfileShare = 0.3;
constexpr double kRatioProfileReach = 60.0;  // 1/10000
constexpr double kTimeProfileReachMus = 2000.0;
constexpr double kCurvatureShare = 0.01;
constexpr double kRatioCurvatureStep = 2.0;     // 1/10000
constexpr double kTimeCurvatureStepMus = 50.0;  // µs
constexpr double kHalf = 0.5;

using Values = std::array<double, kFitValueCount>;

FSC_INIT_STRUCT candidate(const FSC_INIT_STRUCT& start, const Values& x) {
    FSC_INIT_STRUCT init = probeCalibration(start);  // a crop cap that flattens nothing
    init.macro_to_inf_ratio = static_cast<int>(std::lround(x[kFitRatio]));
    init.af_time_mus = static_cast<int>(std::lround(std::max(0.0, x[kFitAfTime])));
    init.readout_time_mus = static_cast<int>(std::lround(std::max(1.0, x[kFitReadout])));
    return init;
}

// The sum of squared slice residuals of the problem's frames under candidate calibrations.
class SliceCost {
  public:
    explicit SliceCost(const TimingProblem& problem) : problem_(problem) {}

    double operator()(const Values& x) const {
        fsc_tools::Capture replayed = problem_.capture;
        fsc_tools::replaceCalibration(replayed, candidate(problem_.start, x));
        std::map<int, FSC_SCALE_LIST_STRUCT> byLine;
        for (const QueriedFrame& frame : queriedFramesOf(replayed)) {
            byLine[frame.line] = frame.scaleList;
        }
        const auto reference = byLine.find(problem_.referenceLine);
        if (reference == byLine.end()) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        double sum = 0.0;
        for (const SliceObservation& observed : problem_.frames) {
            const auto frame = byLine.find(observed.line);
            if (frame == byLine.end()) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            for (size_t b = 0; b < observed.measured.size(); ++b) {
                const double residual =
                    observed.measured[b] - sliceRatio(frame->second, reference->second, b);
                sum += residual * residual;
            }
        }
        return sum;
    }

  private:
    // A slice's rows lie between two boundary scales: its magnification is taken as their
    // mean, over the reference frame's.
    static double sliceRatio(const FSC_SCALE_LIST_STRUCT& frame,
                             const FSC_SCALE_LIST_STRUCT& reference, size_t b) {
        const double own = (frame.scaleList[b] + frame.scaleList[b + 1]) * kHalf / kMillionths;
        const double ref =
            (reference.scaleList[b] + reference.scaleList[b + 1]) * kHalf / kMillionths;
        return own / ref;
    }

    const TimingProblem& problem_;
};

struct Range {
    double low = 0.0;
    double high = 0.0;
};

Range searchRange(const FSC_INIT_STRUCT& start, int value) {
    switch (value) {
        case kFitRatio:
            return {std::max(kLowestRatio, start.macro_to_inf_ratio - kRatioReach),
                    start.macro_to_inf_ratio + kRatioReach};
        case kFitAfTime:
            return {0.0, kAfTimeReach *
                             std::max(kShortestAfRangeMus, static_cast<double>(start.af_time_mus))};
        default:
            return {kReadoutLowest * start.readout_time_mus,
                    kReadoutHighest * start.readout_time_mus};
    }
}

double tolerance(int value) {
    return value == kFitRatio ? kRatioTolerance : kTimeTolerance;
}

// The cost with value `value` set to `at`, the others as in `x`.
double costAt(const SliceCost& cost, Values x, int value, double at) {
    x[value] = at;
    const double c = cost(x);
    return std::isnan(c) ? std::numeric_limits<double>::infinity() : c;
}

// Minimises over one value within [low, high]: the best of `points` grid points, then a
// golden-section search between its neighbours. Returns the best value found.
double minimiseOne(const SliceCost& cost, const Values& x, int value, Range range, int points) {
    const double step = (range.high - range.low) / (points - 1);
    double best = x[value];
    double bestCost = costAt(cost, x, value, best);
    for (int i = 0; i < points; ++i) {
        const double at = range.low + i * step;
        const double c = costAt(cost, x, value, at);
        if (c < bestCost) {
            best = at;
            bestCost = c;
        }
    }
    double a = std::max(range.low, best - step);
    double b = std::min(range.high, best + step);
    double c1 = b - kGolden * (b - a);
    double c2 = a + kGolden * (b - a);
    double f1 = costAt(cost, x, value, c1);
    double f2 = costAt(cost, x, value, c2);
    while (b - a > tolerance(value)) {
        if (f1 < f2) {
            b = c2;
            c2 = c1;
            f2 = f1;
            c1 = b - kGolden * (b - a);
            f1 = costAt(cost, x, value, c1);
        } else {
            a = c1;
            c1 = c2;
            f1 = f2;
            c2 = a + kGolden * (b - a);
            f2 = costAt(cost, x, value, c2);
        }
    }
    const double middle = (a + b) * kHalf;
    return costAt(cost, x, value, middle) < bestCost ? middle : best;
}

// The profile of one value and its standard error: S'' from a central difference, the
// residual variance S / (n - p), and sigma^2 = 2 variance / S''. Infinite when the cost does
// not curve upwards about the fit (the footage does not tell the value).
void profileOne(const SliceCost& cost, const Values& x, int value, double bestCost, int n, int p,
                FittedValue& fitted) {
    const bool ratio = value == kFitRatio;
    const double reach = std::max(ratio ? kRatioProfileReach : kTimeProfileReachMus,
                                  kProfileShare * std::fabs(x[value]));
    for (int i = -kProfileHalfPoints; i <= kProfileHalfPoints; ++i) {
        const double at = x[value] + reach * i / kProfileHalfPoints;
        if (!ratio && at < 0.0) {
            continue;
        }
        const double c = costAt(cost, x, value, at);
        fitted.profile.push_back({at, std::sqrt(c / n) * kPpm});
    }
    const double h = std::max(ratio ? kRatioCurvatureStep : kTimeCurvatureStepMus,
                              kCurvatureShare * std::fabs(x[value]));
    const double curvature = (costAt(cost, x, value, x[value] + h) - 2.0 * bestCost +
                              costAt(cost, x, value, std::max(0.0, x[value] - h))) /
                             (h * h);
    const double variance = bestCost / std::max(1, n - p);
    fitted.uncertainty = curvature > 0.0 ? std::sqrt(2.0 * variance / curvature)
                                         : std::numeric_limits<double>::infinity();
}

}  // namespace

bool parseFitChoice(const std::string& text, std::array<bool, kFitValueCount>& chosen,
                    std::string& error) {
    chosen.fill(false);
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string name = text.substr(at, comma - at);
        const auto found = std::find_if(std::begin(kFitValueNames), std::end(kFitValueNames),
                                        [&name](const char* known) { return name == known; });
        if (found == std::end(kFitValueNames)) {
            error = "--fit takes ratio, af_time and readout, comma-separated; not \"" + name + "\"";
            return false;
        }
        chosen[static_cast<size_t>(found - std::begin(kFitValueNames))] = true;
        at = comma + 1;
    }
    return true;
}

TimingFit fitTiming(const TimingProblem& problem) {
    TimingFit fit;
    int n = 0;
    for (const SliceObservation& frame : problem.frames) {
        n += static_cast<int>(frame.measured.size());
    }
    const int p = static_cast<int>(std::count(problem.free.begin(), problem.free.end(), true));
    if (n <= p || p == 0) {
        fit.failure = "too few measured slices for the values to fit";
        return fit;
    }
    const SliceCost cost(problem);
    Values x = {static_cast<double>(problem.start.macro_to_inf_ratio),
                static_cast<double>(problem.start.af_time_mus),
                static_cast<double>(problem.start.readout_time_mus)};
    std::array<double, kFitValueCount> halfWidth = {};
    for (int round = 0; round < kRounds; ++round) {
        for (int v = 0; v < kFitValueCount; ++v) {
            if (!problem.free[v]) {
                continue;
            }
            const Range whole = searchRange(problem.start, v);
            Range range = whole;
            int points = kFirstGrid;
            if (round == 0) {
                halfWidth[v] = 2.0 * (whole.high - whole.low) / (kFirstGrid - 1);
            } else {
                halfWidth[v] *= kHalf;
                range = {std::max(whole.low, x[v] - halfWidth[v]),
                         std::min(whole.high, x[v] + halfWidth[v])};
                points = kLaterGrid;
            }
            x[v] = minimiseOne(cost, x, v, range, points);
        }
    }
    const double best = cost(x);
    if (std::isnan(best)) {
        fit.failure = "the library does not answer every measured frame under the fit";
        return fit;
    }
    fit.valid = true;
    fit.observations = n;
    fit.residualPpm = std::sqrt(best / n) * kPpm;
    fit.fitted = problem.start;
    const FSC_INIT_STRUCT rounded = candidate(problem.start, x);
    fit.fitted.macro_to_inf_ratio = rounded.macro_to_inf_ratio;
    fit.fitted.af_time_mus = rounded.af_time_mus;
    fit.fitted.readout_time_mus = rounded.readout_time_mus;
    for (int v = 0; v < kFitValueCount; ++v) {
        FittedValue& value = fit.values[v];
        value.value = x[v];
        if (problem.free[v]) {
            value.fitted = true;
            profileOne(cost, x, v, best, n, p, value);
        }
    }
    return fit;
}

}  // namespace fsc_video
