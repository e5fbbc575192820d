// SPDX-License-Identifier: Apache-2.0
// The slice fit (see TimingFit.h). The cost of a candidate calibration is the sum of squared
// slice residuals over the observed frames. The ratio is searched first, alone; then a grid
// over both timing values at once gives the starts of Levenberg-Marquardt searches over every
// value fitted. One value at a time would stop short in the valley along which the move time
// and the readout time trade off (both shift and widen the rows a move spans). The capture is
// replayed through the library for every candidate, each frame asked inside its slices too
// (SliceSamples.h); the library's answers are whole millionths and its inputs whole µs and
// 1/10000, so the cost is flat below those steps, and the Jacobian's differences span many of
// them.
#include "calibrate/TimingFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "calibrate/LeastSquares.h"
#include "calibrate/RestingFrames.h"
#include "calibrate/SliceSamples.h"
#include "capture/CaptureRecalibration.h"
#include "common/Units.h"
#include "pairing/QueriedFrames.h"

namespace fsc_video {

const char* const kFitValueNames[kFitValueCount] = {"ratio", "af_time", "readout"};
const char* const kFitFieldNames[kFitValueCount] = {"macro_to_inf_ratio", "af_time_mus",
                                                    "readout_time_mus"};

namespace {

using fsc_common::kPpm;
using fsc_common::kRatioUnit;

// Search ranges about the capture's value: a ratio within 0.3 of it (and above 0.5); a move
// of up to three times its time; a readout from a third to twice its time.
constexpr double kRatioReach = 3000.0;  // 1/10000
constexpr double kLowestRatio = 5000.0;
constexpr double kAfTimeReach = 3.0;
constexpr double kShortestAfRangeMus = 1000.0;
constexpr double kReadoutLowest = 1.0 / 3.0;
constexpr double kReadoutHighest = 2.0;
constexpr int kFirstGrid = 25;     // points of the ratio's search over its range
constexpr int kTimingGrid = 25;    // points over each timing value's range
constexpr size_t kGridStarts = 3;  // the grid's lowest points the local searches start from
// Golden section until the bracket is this narrow: the library's input steps.
constexpr double kRatioTolerance = 0.5;  // 1/10000
constexpr double kTimeTolerance = 2.0;   // µs
const double kGolden = (std::sqrt(5.0) - 1.0) / 2.0;
// The profile: points either side of the fit, over this share of the value (at least the
// floor below); the Jacobian's step, a share of the value (at least the floor below).
constexpr int kProfileHalfPoints = 10;
constexpr double kProfileShare = 0.3;
constexpr double kRatioProfileReach = 60.0;  // 1/10000
constexpr double kTimeProfileReachMus = 2000.0;
constexpr double kDerivativeShare = 0.01;
constexpr double kRatioDerivativeStep = 5.0;      // 1/10000
constexpr double kTimeDerivativeStepMus = 100.0;  // µs
constexpr double kHalf = 0.5;
// What the method itself leaves, beyond the scatter of the measurements: a slice's measurement
// is its rows' magnification weighted by their detail, predicted as the mean over a slice's
// height about the row it stands for (SliceSamples.h), which holds where the detail is even. On
// simulated pulls (1280x720, the lens moving in 6000 to 15000 µs, the rows read over 20000 to
// 33000 µs) both times fit within 0.4 %, either way. Added to the statistical error as a share
// of the value.
constexpr double kMethodShare[kFitValueCount] = {0.0, 0.005, 0.005};

using Values = std::array<double, kFitValueCount>;

FSC_INIT_STRUCT candidate(const FSC_INIT_STRUCT& start, const Values& x) {
    FSC_INIT_STRUCT init = probeCalibration(start);  // a crop cap that flattens nothing
    init.macro_to_inf_ratio = static_cast<int>(std::lround(x[kFitRatio]));
    init.af_time_mus = static_cast<int>(std::lround(std::max(0.0, x[kFitAfTime])));
    init.readout_time_mus = static_cast<int>(std::lround(std::max(1.0, x[kFitReadout])));
    return init;
}

// The slice residuals of the problem's frames under candidate calibrations.
class SliceCost {
  public:
    explicit SliceCost(const TimingProblem& problem)
        : problem_(problem), sampling_(problem.capture, linesOf(problem)) {
        for (size_t f = 0; f < problem.frames.size(); ++f) {
            cluster_.insert(cluster_.end(), problem.frames[f].measured.size(), static_cast<int>(f));
        }
    }

    // Measured minus predicted, frame by frame and slice by slice; false when the library
    // does not answer a measured frame.
    bool residuals(const Values& x, std::vector<double>& r) const {
        std::map<int, SliceScales> byLine;
        if (!sampling_.replay(candidate(problem_.start, x), byLine)) {
            return false;
        }
        const auto reference = byLine.find(problem_.referenceLine);
        if (reference == byLine.end()) {
            return false;
        }
        r.clear();
        for (const SliceObservation& observed : problem_.frames) {
            const auto frame = byLine.find(observed.line);
            if (frame == byLine.end()) {
                return false;
            }
            for (size_t b = 0; b < observed.measured.size(); ++b) {
                const double weight = b < weights_.size() ? weights_[b] : 1.0;
                r.push_back(weight *
                            (observed.measured[b] -
                             sliceRatio(frame->second, reference->second, observed.positions, b)));
            }
        }
        return true;
    }

    // The sum of squared residuals; NaN where the library does not answer.
    double operator()(const Values& x) const {
        std::vector<double> r;
        if (!residuals(x, r)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        double sum = 0.0;
        for (double v : r) {
            sum += v * v;
        }
        return sum;
    }

    // The frame of every residual: a frame's slices share its registration's error.
    const std::vector<int>& clusters() const { return cluster_; }

    // Weighs each slice's residuals by the inverse of its scatter: a slice whose detail the
    // estimator reads poorly (fine texture near the sampling limit) counts less. `residuals`
    // are unweighted, frame by frame; the weights keep the residuals' overall RMS.
    void weighSlices(const std::vector<double>& residuals) {
        const size_t slices = problem_.frames.front().measured.size();
        std::vector<double> sum(slices, 0.0);
        std::vector<int> count(slices, 0);
        double all = 0.0;
        for (size_t k = 0; k < residuals.size(); ++k) {
            const size_t b = k % slices;
            sum[b] += residuals[k] * residuals[k];
            count[b] += 1;
            all += residuals[k] * residuals[k];
        }
        const double overall = std::sqrt(all / static_cast<double>(residuals.size()));
        weights_.assign(slices, 1.0);
        for (size_t b = 0; b < slices; ++b) {
            const double rms = count[b] > 0 ? std::sqrt(sum[b] / count[b]) : 0.0;
            weights_[b] = rms > 0.0 && overall > 0.0 ? overall / rms : 1.0;
        }
    }

    // The slice weights, 1 before weighSlices.
    double weight(size_t slice) const { return slice < weights_.size() ? weights_[slice] : 1.0; }

  private:
    static std::vector<int> linesOf(const TimingProblem& problem) {
        std::vector<int> lines = {problem.referenceLine};
        for (const SliceObservation& observed : problem.frames) {
            lines.push_back(observed.line);
        }
        return lines;
    }

    // A slice's magnification from the library's scales inside it and about it (SliceSamples.h):
    // their mean over a slice's height of rows centred on the row its measurement stands for
    // (SliceWeighting.h), over the reference frame's there.
    static double sliceRatio(const SliceScales& frame, const SliceScales& reference,
                             const std::vector<double>& positions, size_t b) {
        const double centre =
            static_cast<double>(b) + (b < positions.size() ? positions[b] : kHalf);
        const double from = centre - kHalf;
        const double to = centre + kHalf;
        return frame.meanOver(from, to) / reference.meanOver(from, to);
    }

    const TimingProblem& problem_;
    SliceSampling sampling_;
    std::vector<int> cluster_;
    std::vector<double> weights_;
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

// The Jacobian's step for a value: coarse enough that the library's whole-µs inputs and
// whole-millionth answers do not show in it.
double derivativeStep(int value, double at) {
    return value == kFitRatio ? kRatioDerivativeStep
                              : std::max(kTimeDerivativeStepMus, kDerivativeShare * std::fabs(at));
}

// Where the local searches start: the lowest points of a grid over the timing values fitted
// (both at once, since the move time and the readout time trade off against each other: both
// shift and widen the rows a move spans), the others as in `x`.
std::vector<Values> gridStarts(const SliceCost& cost, const TimingProblem& problem,
                               const Values& x) {
    std::vector<std::pair<double, Values>> grid;
    const bool af = problem.free[kFitAfTime];
    const bool readout = problem.free[kFitReadout];
    const Range afRange = searchRange(problem.start, kFitAfTime);
    const Range readoutRange = searchRange(problem.start, kFitReadout);
    const int afPoints = af ? kTimingGrid : 1;
    const int readoutPoints = readout ? kTimingGrid : 1;
    for (int i = 0; i < afPoints; ++i) {
        for (int j = 0; j < readoutPoints; ++j) {
            Values at = x;
            if (af) {
                at[kFitAfTime] = afRange.low + (afRange.high - afRange.low) * i / (afPoints - 1);
            }
            if (readout) {
                at[kFitReadout] = readoutRange.low +
                                  (readoutRange.high - readoutRange.low) * j / (readoutPoints - 1);
            }
            const double c = cost(at);
            if (!std::isnan(c)) {
                grid.push_back({c, at});
            }
        }
    }
    std::sort(grid.begin(), grid.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Values> starts = {x};
    for (size_t k = 0; k < grid.size() && k < kGridStarts; ++k) {
        starts.push_back(grid[k].second);
    }
    return starts;
}

// The RMS residual along value `i` about the fit, the other values fitted again at every
// point (the profile of the cost, not its section).
std::vector<ProfilePoint> profileOf(const ResidualFunction& residuals, const std::vector<double>& x,
                                    const std::vector<ValueBounds>& bounds, size_t i, int n) {
    const bool ratio = bounds[i].tolerance == kRatioTolerance;
    const double reach = std::max(ratio ? kRatioProfileReach : kTimeProfileReachMus,
                                  kProfileShare * std::fabs(x[i]));
    std::vector<ValueBounds> others;
    std::vector<double> start;
    for (size_t j = 0; j < x.size(); ++j) {
        if (j != i) {
            others.push_back(bounds[j]);
            start.push_back(x[j]);
        }
    }
    std::vector<ProfilePoint> profile;
    for (int k = -kProfileHalfPoints; k <= kProfileHalfPoints; ++k) {
        const double at = x[i] + reach * k / kProfileHalfPoints;
        if (!ratio && at < 0.0) {
            continue;
        }
        const ResidualFunction along = [&residuals, i, at](const std::vector<double>& rest,
                                                           std::vector<double>& r) {
            std::vector<double> all = rest;
            all.insert(all.begin() + static_cast<long>(i), at);
            return residuals(all, r);
        };
        double c = 0.0;
        if (others.empty()) {
            c = sumOfSquares(along, start);
        } else {
            const LeastSquaresFit refit = levenbergMarquardt(along, start, others);
            c = refit.valid ? refit.cost : std::numeric_limits<double>::infinity();
        }
        profile.push_back({at, std::sqrt(c / n) * kPpm});
    }
    return profile;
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
    std::vector<int> free;
    for (int v = 0; v < kFitValueCount; ++v) {
        if (problem.free[v]) {
            free.push_back(v);
        }
    }
    const int p = static_cast<int>(free.size());
    if (n <= p || p == 0 || static_cast<int>(problem.frames.size()) < 2) {
        fit.failure = "too few measured slices for the values to fit";
        return fit;
    }
    SliceCost cost(problem);
    Values x = {static_cast<double>(problem.start.macro_to_inf_ratio),
                static_cast<double>(problem.start.af_time_mus),
                static_cast<double>(problem.start.readout_time_mus)};
    if (problem.free[kFitRatio]) {
        // The ratio scales every move's change; found first at the capture's timing, it leaves
        // the grid below the timing alone to search.
        x[kFitRatio] =
            minimiseOne(cost, x, kFitRatio, searchRange(problem.start, kFitRatio), kFirstGrid);
    }
    std::vector<ValueBounds> bounds;
    for (int v : free) {
        const Range range = searchRange(problem.start, v);
        bounds.push_back({range.low, range.high, derivativeStep(v, x[v]), tolerance(v)});
    }
    const ResidualFunction residuals = [&cost, &free, &x](const std::vector<double>& at,
                                                          std::vector<double>& r) {
        Values all = x;
        for (size_t i = 0; i < free.size(); ++i) {
            all[free[i]] = at[i];
        }
        return cost.residuals(all, r);
    };
    const auto search = [&residuals, &bounds, &free](const std::vector<Values>& starts) {
        LeastSquaresFit best;
        best.cost = std::numeric_limits<double>::infinity();
        for (const Values& start : starts) {
            std::vector<double> at;
            for (int v : free) {
                at.push_back(start[v]);
            }
            const LeastSquaresFit local = levenbergMarquardt(residuals, at, bounds);
            if (local.valid && local.cost < best.cost) {
                best = local;
            }
        }
        return best;
    };
    LeastSquaresFit best = search(gridStarts(cost, problem, x));
    if (best.valid) {
        // Once more from there, each slice weighed by its scatter about the first fit.
        cost.weighSlices(best.residuals);
        Values first = x;
        for (size_t i = 0; i < free.size(); ++i) {
            first[free[i]] = best.x[i];
        }
        best = search({first});
    }
    if (!best.valid) {
        fit.failure = "the library does not answer every measured frame under the fit";
        return fit;
    }
    for (size_t i = 0; i < free.size(); ++i) {
        x[free[i]] = best.x[i];
    }
    fit.valid = true;
    fit.observations = n;
    double unweighted = 0.0;
    const size_t slices = problem.frames.front().measured.size();
    for (size_t k = 0; k < best.residuals.size(); ++k) {
        const double r = best.residuals[k] / cost.weight(k % slices);
        unweighted += r * r;
    }
    fit.residualPpm = std::sqrt(unweighted / n) * kPpm;
    fit.fitted = problem.start;
    const FSC_INIT_STRUCT rounded = candidate(problem.start, x);
    fit.fitted.macro_to_inf_ratio = rounded.macro_to_inf_ratio;
    fit.fitted.af_time_mus = rounded.af_time_mus;
    fit.fitted.readout_time_mus = rounded.readout_time_mus;

    const std::vector<double> jacobian =
        centralJacobian(residuals, best.x, bounds, best.residuals.size());
    // Two-way clustered: a frame's slices share its registration's error, and a slice's error
    // across frames shares the slice's detail; the sum of both, less the residuals' own
    // (heteroscedastic) part counted in each.
    const std::vector<int>& byFrame = cost.clusters();
    std::vector<int> bySlice(byFrame.size());
    std::vector<int> alone(byFrame.size());
    for (size_t k = 0; k < byFrame.size(); ++k) {
        bySlice[k] = static_cast<int>(k % slices);
        alone[k] = static_cast<int>(k);
    }
    const Covariance frames = clusteredCovariance(
        jacobian, best.residuals, byFrame, static_cast<int>(problem.frames.size()), free.size());
    const Covariance sliceWise = clusteredCovariance(jacobian, best.residuals, bySlice,
                                                     static_cast<int>(slices), free.size());
    const Covariance own = clusteredCovariance(jacobian, best.residuals, alone,
                                               static_cast<int>(alone.size()), free.size());
    for (size_t f = 0; f < problem.frames.size() && !jacobian.empty(); ++f) {
        bool changes = false;
        for (size_t k = f * slices; k < (f + 1) * slices && k < byFrame.size(); ++k) {
            for (size_t i = 0; i < free.size(); ++i) {
                changes = changes || (free[i] != kFitRatio && jacobian[k * free.size() + i] != 0.0);
            }
        }
        fit.informativeFrames += changes ? 1 : 0;
    }
    const Covariance independent = independentCovariance(jacobian, best.residuals, free.size());
    for (int v = 0; v < kFitValueCount; ++v) {
        fit.values[v].value = x[v];
    }
    for (size_t i = 0; i < free.size(); ++i) {
        FittedValue& value = fit.values[free[i]];
        value.fitted = true;
        const double f = frames.standardError(i);
        const double b = sliceWise.standardError(i);
        const double o = own.standardError(i);
        const double method = kMethodShare[free[i]] * std::fabs(best.x[i]);
        value.uncertainty = std::sqrt(std::max(f * f, f * f + b * b - o * o) + method * method);
        value.independentUncertainty = independent.standardError(i);
        value.atBound = best.x[i] - bounds[i].low < bounds[i].tolerance ||
                        bounds[i].high - best.x[i] < bounds[i].tolerance;
        value.profile = profileOf(residuals, best.x, bounds, i, n);
    }
    return fit;
}

}  // namespace fsc_video
