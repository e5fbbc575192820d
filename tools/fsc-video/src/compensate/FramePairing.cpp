// SPDX-License-Identifier: Apache-2.0
// Monotone alignment of a video's magnifications with a capture's scales (see FramePairing.h).
#include "compensate/FramePairing.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Units.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;

// The tolerance a frame's log magnification is matched within: a share of the library's
// breathing over the capture, and no less than the downscaled registration's own error.
constexpr double kToleranceShare = 0.02;
constexpr double kToleranceFloor = 1e-4;
// Costs, in squared tolerances: a frame's cost is capped; an event (a repeated frame, a run of
// dropped frames, a step the presentation times do not show) and an unpaired video frame cost
// a fixed amount, so that the alignment takes them only where the pictures call for them.
constexpr double kFrameCostCap = 16.0;
constexpr double kEventCost = 12.0;
constexpr double kUnpairedCost = 6.0;
constexpr double kTimestampEventWeight = 2.0;  // steps the presentation times contradict
constexpr int kMaxDropRun = 8;                 // queried frames one step may skip
// The alignment keeps j - k, queried frame minus video frame, within a band: from kBandSlack
// below 0 to kBandSlack above the capture's surplus of frames, plus a share of the video.
constexpr long kBandSlack = 16;
constexpr long kBandVideoShare = 32;
// Starting shifts, in tolerances apart; how many of the best are refitted, and how often.
constexpr double kStartSpacing = 2.0;
constexpr size_t kRefittedStarts = 3;
constexpr int kRefits = 12;
constexpr double kMaximumGain = 20.0;
constexpr double kLensMoveQuantileLow = 0.05;
constexpr double kLensMoveQuantileHigh = 0.95;
// A gap of presentation times counts as n frame intervals from n - 0.5 on.
constexpr double kHalf = 0.5;
// Step codes of the back pointers beside the step itself (0 .. kMaxStep).
constexpr uint8_t kFromStart = 254;  // paired from the start (frame 0, or after unpaired ones)
constexpr double kMinimumVariance = 1e-18;

double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return NAN;
    }
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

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

// The step from video frame k - 1 to k that the presentation times show (1 without them).
std::vector<long> expectedSteps(const std::vector<double>& times, long videoFrames) {
    std::vector<long> steps(static_cast<size_t>(videoFrames), 1);
    if (static_cast<long>(times.size()) != videoFrames || videoFrames < 3) {
        return steps;
    }
    std::vector<double> intervals;
    for (size_t k = 1; k < times.size(); ++k) {
        intervals.push_back(times[k] - times[k - 1]);
    }
    const double interval = quantile(intervals, kHalf);
    if (!(interval > 0.0)) {
        return steps;
    }
    for (size_t k = 1; k < times.size(); ++k) {
        const double n = (times[k] - times[k - 1]) / interval;
        if (std::isfinite(n) && n >= 1.0 + kHalf) {
            steps[k] = std::min(static_cast<long>(floor(n + kHalf)), 1L + 4L * kMaxDropRun);
        }
    }
    return steps;
}

struct Alignment {
    std::vector<long> queried;
    double cost = std::numeric_limits<double>::infinity();
};

class Aligner {
  public:
    Aligner(const std::vector<double>& x, const std::vector<double>& y,
            const std::vector<long>& steps, bool timed, double tolerance)
        : x_(x), y_(y), steps_(steps), timed_(timed), tolerance_(tolerance) {
        const long n = static_cast<long>(x.size());
        const long m = static_cast<long>(y.size());
        low_ = -kBandSlack;
        high_ = std::max(m - n, 0L) + kBandSlack + n / kBandVideoShare;
    }

    Alignment align(double gain, double shift) const {
        const long n = static_cast<long>(x_.size());
        const long m = static_cast<long>(y_.size());
        const long width = high_ - low_ + 1;
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<double> prev(static_cast<size_t>(width), inf);
        std::vector<double> cur(static_cast<size_t>(width), inf);
        std::vector<uint8_t> back(static_cast<size_t>(n * width), 0);
        std::vector<uint8_t> afterFromPaired(static_cast<size_t>(n), 0);
        double before = 0.0;  // every frame so far unpaired, before the capture's first frame
        double after = inf;   // unpaired since the capture's last frame
        for (long k = 0; k < n; ++k) {
            const long expected = steps_[static_cast<size_t>(k)];
            const long maxStep = std::max<long>(kMaxDropRun + 1, expected);
            // Leaving the capture after its last frame.
            double afterNext = after;
            const long lastD = (m - 1) - (k - 1);
            if (k > 0 && lastD >= low_ && lastD <= high_ &&
                prev[static_cast<size_t>(lastD - low_)] < afterNext) {
                afterNext = prev[static_cast<size_t>(lastD - low_)];
                afterFromPaired[static_cast<size_t>(k)] = 1;
            }
            for (long d = low_; d <= high_; ++d) {
                const long j = k + d;
                const size_t at = static_cast<size_t>(d - low_);
                cur[at] = inf;
                if (j < 0 || j >= m || std::isnan(y_[static_cast<size_t>(j)])) {
                    continue;
                }
                double best = inf;
                uint8_t from = 0;
                if (k == 0 || (j == 0 && before < inf)) {
                    best = k == 0 ? 0.0 : before;
                    from = kFromStart;
                }
                for (long s = 0; k > 0 && s <= maxStep; ++s) {
                    const long dPrev = d + 1 - s;
                    if (dPrev < low_ || dPrev > high_ || j - s < 0) {
                        continue;
                    }
                    const double p = prev[static_cast<size_t>(dPrev - low_)];
                    if (p == inf) {
                        continue;
                    }
                    double event = 0.0;
                    if (s != expected) {
                        event = kEventCost * (timed_ ? kTimestampEventWeight : 1.0);
                    }
                    if (p + event < best) {
                        best = p + event;
                        from = static_cast<uint8_t>(s);
                    }
                }
                if (best == inf) {
                    continue;
                }
                cur[at] = best + frameCost(k, j, gain, shift);
                back[static_cast<size_t>(k * width) + at] = from;
            }
            before += kUnpairedCost;
            after = afterNext == inf ? inf : afterNext + kUnpairedCost;
            std::swap(prev, cur);
        }

        Alignment result;
        result.queried.assign(static_cast<size_t>(n), kUnpaired);
        long bestD = low_ - 1;
        double bestCost = std::min(before, after);
        for (long d = low_; d <= high_; ++d) {
            if (prev[static_cast<size_t>(d - low_)] < bestCost) {
                bestCost = prev[static_cast<size_t>(d - low_)];
                bestD = d;
            }
        }
        result.cost = bestCost;
        if (bestCost == before) {
            return result;  // no frame paired
        }
        long k = n - 1;
        if (bestD < low_) {
            // Ends unpaired after the capture's last frame: walk back to where it left it.
            while (k > 0 && afterFromPaired[static_cast<size_t>(k)] == 0) {
                --k;
            }
            --k;
            bestD = (m - 1) - k;
        }
        long d = bestD;
        for (; k >= 0; --k) {
            result.queried[static_cast<size_t>(k)] = k + d;
            const uint8_t from = back[static_cast<size_t>(k * width + (d - low_))];
            if (from == kFromStart) {
                break;
            }
            d = d + 1 - from;
        }
        return result;
    }

  private:
    double frameCost(long k, long j, double gain, double shift) const {
        const double xk = x_[static_cast<size_t>(k)];
        if (std::isnan(xk)) {
            return 0.0;
        }
        const double r = (xk - gain * y_[static_cast<size_t>(j)] - shift) / tolerance_;
        return std::min(r * r, kFrameCostCap);
    }

    const std::vector<double>& x_;
    const std::vector<double>& y_;
    const std::vector<long>& steps_;
    bool timed_;
    double tolerance_;
    long low_ = 0;
    long high_ = 0;
};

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
    const std::vector<long> steps = expectedSteps(input.presentationTimes, n);
    const bool timed = static_cast<long>(input.presentationTimes.size()) == n;
    // The gain to start from: the video's spread over the library's. A lens that breathes
    // more than its calibration says shows more; a recording of part of the capture less.
    const double videoSpread =
        quantile(finiteX, kLensMoveQuantileHigh) - quantile(finiteX, kLensMoveQuantileLow);
    const double startGain = std::clamp(videoSpread / spread, kMinimumGain, kMaximumGain);
    const double tolerance =
        std::max(kToleranceFloor, kToleranceShare * spread * std::max(1.0, startGain));
    const Aligner aligner(x, y, steps, timed, tolerance);

    // Starting shifts over the whole range of the library's scales, two tolerances apart, each
    // aligned at gain 1 and at the starting gain; the few best are refitted (an alignment from a
    // shift far from the truth can only chase it with drops, at a higher cost).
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
            starts.push_back({aligner.align(gain, -gain * level).cost, gain, -gain * level});
        }
        if (gain == startGain) {
            break;
        }
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.cost < b.cost; });
    starts.resize(std::min(starts.size(), kRefittedStarts));

    Alignment best;
    double bestGain = 1.0;
    double bestShift = 0.0;
    for (const Start& start : starts) {
        double gain = start.gain;
        double shift = start.shift;
        Alignment alignment = aligner.align(gain, shift);
        for (int i = 0; i < kRefits; ++i) {
            if (alignment.cost < best.cost) {
                best = alignment;
                bestGain = gain;
                bestShift = shift;
            }
            refit(x, y, alignment.queried, gain, shift);
            Alignment next = aligner.align(gain, shift);
            const bool same = next.queried == alignment.queried;
            alignment = std::move(next);
            if (same) {
                break;
            }
        }
        if (alignment.cost < best.cost) {
            best = std::move(alignment);
            bestGain = gain;
            bestShift = shift;
        }
    }
    pairing.queried = best.queried;
    pairing.gain = bestGain;
    pairing.shift = bestShift + middle;
    countPairing(pairing);
    pairing.confidence =
        bestGain < kMinimumGain ? 0.0 : explainedShare(x, y, best.queried, bestGain, bestShift);
    pairing.paired = n - std::count(best.queried.begin(), best.queried.end(), kUnpaired);
    for (size_t k = 1; k < best.queried.size(); ++k) {
        const long a = best.queried[k - 1];
        const long b = best.queried[k];
        pairing.events += a != kUnpaired && b != kUnpaired && b != a + 1 ? 1 : 0;
    }
    if (pairing.confidence < kMinimumConfidence || pairing.paired * 2 < n ||
        pairing.events > std::max(kFreeEvents, pairing.paired / kEventShareDivisor)) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
    }
    return pairing;
}

}  // namespace fsc_video
