// SPDX-License-Identifier: Apache-2.0
// Monotone alignment of a video's magnifications with a capture's scales (see FramePairing.h).
#include "compensate/FramePairing.h"

#include <math.h>

#include <algorithm>
#include <cmath>

#include "Units.h"
#include "compensate/FrameAlignment.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;

// The tolerance a frame's log magnification is matched within: a share of the library's
// breathing over the capture, and no less than the downscaled registration's own error.
constexpr double kToleranceShare = 0.02;
constexpr double kToleranceFloor = 1e-4;
// Once aligned, the tolerance is narrowed to this many times the spread of the pairs about the
// fitted line (a robust sigma: the median absolute residual over kMadToSigma), and the
// alignment refined: a share of the breathing is far wider than what the registration tells
// apart, and a long recording of a lens that never stops moving would, at that width, pay a
// frame off over a stretch less than the event of a drop or a repeat that puts it right.
constexpr double kNoiseTolerances = 3.0;
constexpr double kMadToSigma = 0.6745;
// Narrowed at most kNarrowings times, each time to less than kNarrowEnough of the tolerance before.
constexpr int kNarrowings = 4;
constexpr double kNarrowEnough = 0.8;
// Starting shifts, in tolerances apart; how many of the best are refitted, and how often.
constexpr double kStartSpacing = 1.0;
constexpr size_t kRefittedStarts = 8;
constexpr int kRefits = 12;
constexpr double kMaximumGain = 20.0;
constexpr double kLensMoveQuantileLow = 0.05;
constexpr double kLensMoveQuantileHigh = 0.95;
constexpr double kMinimumVariance = 1e-18;

std::vector<double> finiteValues(const std::vector<double>& values) {
    std::vector<double> finite;
    for (double v : values) {
        if (std::isfinite(v)) {
            finite.push_back(v);
        }
    }
    return finite;
}

std::vector<double> logarithms(const std::vector<double>& values) {
    std::vector<double> logs;
    for (double v : values) {
        logs.push_back(v > 0.0 && std::isfinite(v) ? log(v) : NAN);
    }
    return logs;
}

// Least squares x = gain * y + shift over the paired frames; the gain kept when the paired
// scales do not vary.
void refit(const std::vector<double>& x, const std::vector<double>& y,
           const std::vector<long>& queried, double& gain, double& shift) {
    double sx = 0.0;
    double sy = 0.0;
    double count = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        if (queried[k] != kUnpaired && std::isfinite(x[k])) {
            sx += x[k];
            sy += y[static_cast<size_t>(queried[k])];
            count += 1.0;
        }
    }
    if (count < 2.0) {
        return;
    }
    const double mx = sx / count;
    const double my = sy / count;
    double sxy = 0.0;
    double syy = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        if (queried[k] != kUnpaired && std::isfinite(x[k])) {
            const double dy = y[static_cast<size_t>(queried[k])] - my;
            sxy += (x[k] - mx) * dy;
            syy += dy * dy;
        }
    }
    if (syy > kMinimumVariance * count) {
        gain = std::clamp(sxy / syy, 0.0, kMaximumGain);
    }
    shift = mx - gain * my;
}

// 1 - residual / total sum of squares of the video's log magnifications over the paired frames.
double explainedShare(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<long>& queried, double gain, double shift) {
    double sx = 0.0;
    double count = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        if (queried[k] != kUnpaired && std::isfinite(x[k])) {
            sx += x[k];
            count += 1.0;
        }
    }
    if (count < 2.0) {
        return 0.0;
    }
    const double mx = sx / count;
    double total = 0.0;
    double residual = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        if (queried[k] != kUnpaired && std::isfinite(x[k])) {
            const double r = x[k] - gain * y[static_cast<size_t>(queried[k])] - shift;
            residual += r * r;
            total += (x[k] - mx) * (x[k] - mx);
        }
    }
    if (!(total > 0.0)) {
        return 0.0;
    }
    return std::clamp(1.0 - residual / total, 0.0, 1.0);
}

// An alignment and the line it was aligned with.
struct Fit {
    Alignment alignment;
    double gain = 1.0;
    double shift = 0.0;
};

// Aligned at `gain` and `shift`, the line refitted on the pairs and aligned again until the
// pairing holds (or kRefits times): the cheapest alignment met on the way.
Fit refine(const Aligner& aligner, const std::vector<double>& x, const std::vector<double>& y,
           double gain, double shift) {
    Fit best;
    Alignment alignment = aligner.align(gain, shift, true);
    for (int i = 0; i < kRefits; ++i) {
        if (alignment.cost < best.alignment.cost) {
            best = {alignment, gain, shift};
        }
        refit(x, y, alignment.queried, gain, shift);
        Alignment next = aligner.align(gain, shift, true);
        const bool same = next.queried == alignment.queried;
        alignment = std::move(next);
        if (same) {
            break;
        }
    }
    if (alignment.cost < best.alignment.cost) {
        best = {std::move(alignment), gain, shift};
    }
    return best;
}

long pairedFrames(const std::vector<long>& queried) {
    return static_cast<long>(queried.size()) -
           std::count(queried.begin(), queried.end(), kUnpaired);
}

// The tolerance the pairs of an alignment call for: kNoiseTolerances robust sigmas of their
// residuals about the line, within kToleranceFloor and `coarse`.
double fineTolerance(const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<long>& queried, double gain, double shift, double coarse) {
    std::vector<double> residuals;
    for (size_t k = 0; k < x.size(); ++k) {
        if (queried[k] != kUnpaired && std::isfinite(x[k])) {
            residuals.push_back(
                std::fabs(x[k] - gain * y[static_cast<size_t>(queried[k])] - shift));
        }
    }
    const double sigma = quantile(residuals, kHalf) / kMadToSigma;
    if (!std::isfinite(sigma)) {
        return coarse;
    }
    return std::clamp(kNoiseTolerances * sigma, kToleranceFloor, coarse);
}

// The two series the pairing aligns, and what the recording's times say of its steps.
struct Series {
    std::vector<double> x;    // the video's log magnifications about their median
    std::vector<double> y;    // the library's log scales
    std::vector<long> steps;  // the step into each video frame its presentation times show
    bool timed;               // the steps come from presentation times
};

// Starting lines: shifts over the whole range of the library's scales, a tolerance apart, each
// aligned at gain 1 and at the starting gain; the few cheapest refitted (an alignment from a
// shift far from the truth can only chase it with drops, at a higher cost), and the distinct
// pairings they settle on kept.
std::vector<Fit> startingFits(const Series& s, const std::vector<double>& finiteY, double startGain,
                              double tolerance) {
    const Aligner aligner(s.x, s.y, s.steps, s.timed, tolerance);
    const double low = quantile(finiteY, 0.0);
    const double high = quantile(finiteY, 1.0);
    const double stepSize = kStartSpacing * tolerance / std::max(1.0, startGain);
    struct Start {
        double cost;
        double gain;
        double shift;
    };
    std::vector<Start> starts;
    for (double gain : {1.0, startGain}) {
        for (double level = low; level <= high + stepSize * kHalf; level += stepSize) {
            starts.push_back({aligner.align(gain, -gain * level, false).cost, gain, -gain * level});
        }
        if (gain == startGain) {
            break;
        }
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.cost < b.cost; });
    starts.resize(std::min(starts.size(), kRefittedStarts));
    std::vector<Fit> fits;
    for (const Start& start : starts) {
        Fit fit = refine(aligner, s.x, s.y, start.gain, start.shift);
        const bool known = std::any_of(fits.begin(), fits.end(), [&](const Fit& f) {
            return f.alignment.queried == fit.alignment.queried;
        });
        if (!known) {
            fits.push_back(std::move(fit));
        }
    }
    return fits;
}

// The cheapest of `fits`, refined at the tolerance the pairs found call for, narrowed as they
// fit closer. The first narrowing is to what the closest-fitting of those pairings calls for,
// and refines every one of them, the cheapest taken: at the wide tolerance a pairing that
// moves the drops of a pull to its turn, where a ramp hides a frame off as a shift, can cost
// less than the right one; at the narrow one the rests and the turn tell them apart.
Fit narrowed(const Series& s, std::vector<Fit> fits, double tolerance) {
    Fit best;
    for (const Fit& fit : fits) {
        if (fit.alignment.cost < best.alignment.cost) {
            best = fit;
        }
    }
    double current = tolerance;
    for (int i = 0; i < kNarrowings; ++i) {
        double fine =
            fineTolerance(s.x, s.y, best.alignment.queried, best.gain, best.shift, current);
        for (const Fit& fit : fits) {
            fine = std::min(
                fine, fineTolerance(s.x, s.y, fit.alignment.queried, fit.gain, fit.shift, current));
        }
        if (!(fine < kNarrowEnough * current)) {
            break;
        }
        current = fine;
        const Aligner fineAligner(s.x, s.y, s.steps, s.timed, current);
        Fit refined;
        for (const Fit& fit : i == 0 ? fits : std::vector<Fit>{best}) {
            Fit next = refine(fineAligner, s.x, s.y, fit.gain, fit.shift);
            if (next.alignment.cost < refined.alignment.cost) {
                refined = std::move(next);
            }
        }
        // A narrow tolerance is to place drops and repeats, not to cut the recording short:
        // where the library's scales miss the pictures by more than it (a recording of few
        // frames fits its line too closely), video frames would rather go unpaired at either
        // end.
        if (pairedFrames(refined.alignment.queried) < pairedFrames(best.alignment.queried)) {
            break;
        }
        best = std::move(refined);
        fits.clear();
    }
    return best;
}

// The pairing `best` found, counted, with its confidence and its verdict: taken as the
// capture's only when it explains the video's changes, pairs half its frames and needs few
// events.
void judge(const Series& s, const Fit& best, FramePairing& pairing) {
    const std::vector<long>& queried = best.alignment.queried;
    const long n = static_cast<long>(queried.size());
    pairing.queried = queried;
    pairing.gain = best.gain;
    countPairing(pairing);
    pairing.confidence =
        best.gain < kMinimumGain ? 0.0 : explainedShare(s.x, s.y, queried, best.gain, best.shift);
    pairing.paired = pairedFrames(queried);
    for (size_t k = 1; k < queried.size(); ++k) {
        const long a = queried[k - 1];
        const long b = queried[k];
        pairing.events += a != kUnpaired && b != kUnpaired && b != a + 1 ? 1 : 0;
    }
    if (pairing.confidence < kMinimumConfidence || pairing.paired * 2 < n ||
        pairing.events > std::max(kFreeEvents, pairing.paired / kEventShareDivisor)) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
    }
}

}  // namespace

void countPairing(FramePairing& pairing) {
    pairing.dropped = 0;
    pairing.repeated = 0;
    pairing.offset = 0;
    long previous = kUnpaired;
    bool first = true;
    for (size_t k = 0; k < pairing.queried.size(); ++k) {
        const long j = pairing.queried[k];
        if (j == kUnpaired) {
            continue;
        }
        if (first) {
            pairing.offset = j - static_cast<long>(k);
            first = false;
        } else if (j == previous) {
            ++pairing.repeated;
        } else if (j > previous + 1) {
            pairing.dropped += static_cast<int>(j - previous - 1);
        }
        previous = j;
    }
}

FramePairing offsetPairing(long videoFrames, long queriedFrames, long offset) {
    FramePairing pairing;
    pairing.method = "--frame-offset";
    for (long k = 0; k < videoFrames; ++k) {
        const long j = k + offset;
        pairing.queried.push_back(j >= 0 && j < queriedFrames ? j : kUnpaired);
    }
    countPairing(pairing);
    pairing.offset = offset;
    return pairing;
}

FramePairing timestampPairing(const std::vector<double>& presentationTimes, long videoFrames,
                              long queriedFrames, long offset) {
    FramePairing pairing;
    pairing.method = presentationTimes.empty() ? "--frame-offset" : "timestamps";
    const std::vector<long> steps = expectedSteps(presentationTimes, videoFrames);
    long j = offset;
    for (long k = 0; k < videoFrames; ++k) {
        if (k > 0) {
            j += steps[static_cast<size_t>(k)];
        }
        pairing.queried.push_back(j >= 0 && j < queriedFrames ? j : kUnpaired);
    }
    countPairing(pairing);
    pairing.offset = offset;
    return pairing;
}

FramePairing pairFrames(const PairingInput& input) {
    FramePairing pairing;
    pairing.method = "pictures";
    const long n = static_cast<long>(input.videoScale.size());
    pairing.queried.assign(static_cast<size_t>(n), kUnpaired);
    std::vector<double> x = logarithms(input.videoScale);
    const std::vector<double> y = logarithms(input.queriedScale);
    const std::vector<double> finiteY = finiteValues(y);
    const std::vector<double> finiteX = finiteValues(x);
    if (n == 0 || finiteY.empty() || finiteX.empty()) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
        return pairing;
    }
    const double spread =
        quantile(finiteY, kLensMoveQuantileHigh) - quantile(finiteY, kLensMoveQuantileLow);
    if (spread * kPpm < kMinimumLensMovePpm) {
        pairing.verdict = PairingVerdict::kNoLensMove;
        return pairing;
    }
    // The video's magnifications about their median, so that a shift near 0 matches it to the
    // middle of the capture's.
    const double middle = quantile(finiteX, kHalf);
    for (double& v : x) {
        v -= middle;
    }
    const Series series{x, y, expectedSteps(input.presentationTimes, n),
                        static_cast<long>(input.presentationTimes.size()) == n};
    // The gain to start from: the video's spread over the library's. A lens that breathes
    // more than its calibration says shows more; a recording of part of the capture less.
    const double videoSpread =
        quantile(finiteX, kLensMoveQuantileHigh) - quantile(finiteX, kLensMoveQuantileLow);
    const double startGain = std::clamp(videoSpread / spread, kMinimumGain, kMaximumGain);
    const double tolerance =
        std::max(kToleranceFloor, kToleranceShare * spread * std::max(1.0, startGain));
    const Fit best =
        narrowed(series, startingFits(series, finiteY, startGain, tolerance), tolerance);
    judge(series, best, pairing);
    pairing.shift = best.shift + middle;
    return pairing;
}

}  // namespace fsc_video
