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
// Costs, in squared tolerances: a frame's cost is capped; an event (a repeated frame, a run of
// dropped frames, a step the presentation times do not show) and an unpaired video frame cost
// a fixed amount, so that the alignment takes them only where the pictures call for them.
constexpr double kFrameCostCap = 16.0;
constexpr double kEventCost = 12.0;
constexpr double kUnpairedCost = 6.0;
constexpr double kTimestampEventWeight = 2.0;  // steps the presentation times contradict
constexpr int kMaxDropRun = 8;                 // queried frames one step may skip
// The largest step the presentation times may make the expected one (a gap of that many frame
// intervals or more).
constexpr long kMaxExpectedStep = 1L + 4L * kMaxDropRun;
// The alignment keeps j - k, queried frame minus video frame, within a band: from kBandSlack
// below 0 to kBandSlack above the capture's surplus of frames, plus a share of the video.
constexpr long kBandSlack = 16;
constexpr long kBandVideoShare = 32;
// A row of the alignment keeps the cells within this many squared tolerances of its cheapest:
// four events, two where the presentation times weigh them.
constexpr double kBeamMargin = 4.0 * kEventCost;
// Starting shifts, in tolerances apart; how many of the best are refitted, and how often.
constexpr double kStartSpacing = 1.0;
constexpr size_t kRefittedStarts = 8;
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
            steps[k] = std::min(static_cast<long>(floor(n + kHalf)), kMaxExpectedStep);
        }
    }
    return steps;
}

struct Alignment {
    std::vector<long> queried;
    double cost = std::numeric_limits<double>::infinity();
};

// The dynamic programme, row by row over video frames. Row k holds the cells d = j - k within
// the band that the cells kept in row k - 1 reach (one step back for a repeat, up to the
// largest step on), and a row keeps only the cells within kBeamMargin of its cheapest: a cell
// that far behind would have to win the margin back on the frames after it, which the pictures
// of a lens that moved do not allow. This is not exact (such a cell is lost), but on every
// recording tried it paired as keeping all cells did. So the cells kept follow the pairing
// within the band, and the back pointers stored are a few per video frame once the offset is
// told: time and memory grow linearly with the frames, not with frames times the band.
//
// The best step into a cell is found from a sliding minimum over the row before (every step
// other than the expected one costs the same event), so a cell costs the same whatever the
// largest step is.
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

    // The cheapest alignment at this gain and shift; its pairing only when `withPath` (a scan
    // of starting shifts needs the cost alone, and no back pointers).
    Alignment align(double gain, double shift, bool withPath) const {
        const long n = static_cast<long>(x_.size());
        const long m = static_cast<long>(y_.size());
        const long width = high_ - low_ + 1;
        const double inf = std::numeric_limits<double>::infinity();
        const double event = kEventCost * (timed_ ? kTimestampEventWeight : 1.0);
        // Costs of row k - 1 (prev) and k (cur) by d - low_: infinite outside the cells kept.
        std::vector<double> prev(static_cast<size_t>(width), inf);
        std::vector<double> cur(static_cast<size_t>(width), inf);
        // The sliding minimum's cells: a run of candidates offers it its own cells and up to
        // the largest step before them.
        std::vector<long> window(static_cast<size_t>(width + kMaxExpectedStep) + 2);
        std::vector<Span> kept;        // cells of row k - 1 kept
        std::vector<Span> stale;       // cells of row k - 2 kept, which `cur` still holds
        std::vector<Span> candidates;  // cells row k may hold
        std::vector<Span> spans;       // every row's candidates, with their back pointers
        std::vector<size_t> rowSpans;  // per row, its first of `spans`
        std::vector<uint8_t> back;
        std::vector<uint8_t> afterFromPaired(withPath ? static_cast<size_t>(n) : 0, 0);
        double before = 0.0;  // every frame so far unpaired, before the capture's first frame
        double after = inf;   // unpaired since the capture's last frame
        const auto prevAt = [&](long d) {
            return d < low_ || d > high_ ? inf : prev[static_cast<size_t>(d - low_)];
        };
        for (long k = 0; k < n; ++k) {
            const long expected = steps_[static_cast<size_t>(k)];
            const long maxStep = std::max<long>(kMaxDropRun + 1, expected);
            // Leaving the capture after its last frame.
            double afterNext = after;
            const long lastD = (m - 1) - (k - 1);
            if (k > 0 && prevAt(lastD) < afterNext) {
                afterNext = prevAt(lastD);
                if (withPath) {
                    afterFromPaired[static_cast<size_t>(k)] = 1;
                }
            }
            // The cells this row may hold: those the kept cells of the row before reach (one
            // back to the largest step on), and the one that pairs with the capture's first
            // frame after unpaired video frames; within the band and the capture.
            candidates.clear();
            const auto offer = [&](long lo, long hi) {
                lo = std::max({lo, low_, -k});
                hi = std::min({hi, high_, m - 1 - k});
                if (lo > hi) {
                    return;
                }
                if (!candidates.empty() && lo <= candidates.back().hi + 1) {
                    candidates.back().hi = std::max(candidates.back().hi, hi);
                } else {
                    candidates.push_back({lo, hi, 0});
                }
            };
            if (k == 0) {
                offer(low_, high_);
            } else {
                offer(-k, -k);
                for (const Span& span : kept) {
                    offer(span.lo - 1, span.hi + maxStep - 1);
                }
            }
            for (const Span& span : stale) {
                std::fill(cur.begin() + (span.lo - low_), cur.begin() + (span.hi - low_ + 1), inf);
            }
            double rowMin = inf;
            for (Span& span : candidates) {
                span.at = back.size();
                if (withPath) {
                    back.resize(span.at + static_cast<size_t>(span.hi - span.lo + 1), 0);
                }
                // The sliding minimum over the row before of the cells d + 1 - s, s from 0 to
                // maxStep: `window` holds candidates in rising d, their costs rising; of equal
                // costs the later (the smaller step) stays, as a scan from step 0 up would take.
                size_t head = 0;
                size_t tail = 0;
                long pushed = span.lo - maxStep;  // the last cell of the row before offered
                for (long d = span.lo; d <= span.hi; ++d) {
                    const long j = k + d;
                    double best = inf;
                    uint8_t from = 0;
                    long order = std::numeric_limits<long>::max();  // the step taken, start first
                    if (k == 0 || (j == 0 && before < inf)) {
                        best = k == 0 ? 0.0 : before;
                        from = kFromStart;
                        order = -1;
                    }
                    if (k > 0) {
                        while (pushed < d + 1) {
                            ++pushed;
                            const double p = prevAt(pushed);
                            while (tail > head && prevAt(window[tail - 1]) >= p) {
                                --tail;
                            }
                            window[tail++] = pushed;
                        }
                        while (head < tail && window[head] < d + 1 - maxStep) {
                            ++head;
                        }
                        // The step the presentation times expect, free ...
                        const double free = prevAt(d + 1 - expected);
                        if (free < best || (free == best && expected < order)) {
                            best = free;
                            from = static_cast<uint8_t>(expected);
                            order = expected;
                        }
                        // ... and the cheapest of all, at an event's cost.
                        const double p = prevAt(window[head]);
                        const long step = d + 1 - window[head];
                        if (p < inf && (p + event < best || (p + event == best && step < order))) {
                            best = p + event;
                            from = static_cast<uint8_t>(step);
                        }
                    }
                    if (best == inf || std::isnan(y_[static_cast<size_t>(j)])) {
                        continue;
                    }
                    const double cost = best + frameCost(k, j, gain, shift);
                    cur[static_cast<size_t>(d - low_)] = cost;
                    rowMin = std::min(rowMin, cost);
                    if (withPath) {
                        back[span.at + static_cast<size_t>(d - span.lo)] = from;
                    }
                }
            }
            // Keep the cells within the margin of the row's cheapest, in runs.
            stale.swap(kept);
            kept.clear();
            for (const Span& span : candidates) {
                for (long d = span.lo; d <= span.hi; ++d) {
                    double& cost = cur[static_cast<size_t>(d - low_)];
                    if (!(cost <= rowMin + kBeamMargin)) {
                        cost = inf;
                    } else if (!kept.empty() && kept.back().hi == d - 1) {
                        kept.back().hi = d;
                    } else {
                        kept.push_back({d, d, 0});
                    }
                }
            }
            if (withPath) {
                rowSpans.push_back(spans.size());
                spans.insert(spans.end(), candidates.begin(), candidates.end());
            }
            before += kUnpairedCost;
            after = afterNext == inf ? inf : afterNext + kUnpairedCost;
            std::swap(prev, cur);
        }
        rowSpans.push_back(spans.size());

        Alignment result;
        result.queried.assign(withPath ? static_cast<size_t>(n) : 0, kUnpaired);
        long bestD = low_ - 1;
        double bestCost = std::min(before, after);
        for (const Span& span : kept) {
            for (long d = span.lo; d <= span.hi; ++d) {
                if (prev[static_cast<size_t>(d - low_)] < bestCost) {
                    bestCost = prev[static_cast<size_t>(d - low_)];
                    bestD = d;
                }
            }
        }
        result.cost = bestCost;
        if (!withPath || bestCost == before) {
            return result;  // the cost alone, or no frame paired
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
            // The candidate run of row k that holds d.
            const auto first = spans.begin() + static_cast<long>(rowSpans[static_cast<size_t>(k)]);
            const auto last =
                spans.begin() + static_cast<long>(rowSpans[static_cast<size_t>(k) + 1]);
            const Span& span =
                *(std::upper_bound(first, last, d, [](long v, const Span& s) { return v < s.lo; }) -
                  1);
            const uint8_t from = back[span.at + static_cast<size_t>(d - span.lo)];
            if (from == kFromStart) {
                break;
            }
            d = d + 1 - from;
        }
        return result;
    }

  private:
    struct Span {
        long lo;    // its first cell, d
        long hi;    // its last
        size_t at;  // where its back pointers start
    };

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

    // Starting shifts over the whole range of the library's scales, a tolerance apart, each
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
            starts.push_back({aligner.align(gain, -gain * level, false).cost, gain, -gain * level});
        }
        if (gain == startGain) {
            break;
        }
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.cost < b.cost; });
    starts.resize(std::min(starts.size(), kRefittedStarts));

    // Each start refitted; the distinct pairings they settle on kept.
    std::vector<Fit> fits;
    for (const Start& start : starts) {
        Fit fit = refine(aligner, x, y, start.gain, start.shift);
        const bool known = std::any_of(fits.begin(), fits.end(), [&](const Fit& f) {
            return f.alignment.queried == fit.alignment.queried;
        });
        if (!known) {
            fits.push_back(std::move(fit));
        }
    }
    Fit best;
    for (const Fit& fit : fits) {
        if (fit.alignment.cost < best.alignment.cost) {
            best = fit;
        }
    }
    // Refined at the tolerance the pairs found call for, narrowed as they fit closer. The first
    // narrowing is to what the closest-fitting of those pairings calls for, and refines every one
    // of them, the cheapest taken: at the wide tolerance a pairing that moves the drops of a
    // pull to its turn, where a ramp hides a frame off as a shift, can cost less than the right
    // one; at the narrow one the rests and the turn tell them apart.
    double current = tolerance;
    for (int i = 0; i < kNarrowings; ++i) {
        double fine = fineTolerance(x, y, best.alignment.queried, best.gain, best.shift, current);
        for (const Fit& fit : fits) {
            fine = std::min(
                fine, fineTolerance(x, y, fit.alignment.queried, fit.gain, fit.shift, current));
        }
        if (!(fine < kNarrowEnough * current)) {
            break;
        }
        current = fine;
        const Aligner fineAligner(x, y, steps, timed, current);
        Fit refined;
        for (const Fit& fit : i == 0 ? fits : std::vector<Fit>{best}) {
            Fit next = refine(fineAligner, x, y, fit.gain, fit.shift);
            if (next.alignment.cost < refined.alignment.cost) {
                refined = std::move(next);
            }
        }
        // A narrow tolerance is to place drops and repeats, not to cut the recording short: where
        // the library's scales miss the pictures by more than it (a recording of few frames
        // fits its line too closely), video frames would rather go unpaired at either end.
        if (pairedFrames(refined.alignment.queried) < pairedFrames(best.alignment.queried)) {
            break;
        }
        best = std::move(refined);
        fits.clear();
    }
    const double bestGain = best.gain;
    const double bestShift = best.shift;
    const std::vector<long>& queried = best.alignment.queried;
    pairing.queried = queried;
    pairing.gain = bestGain;
    pairing.shift = bestShift + middle;
    countPairing(pairing);
    pairing.confidence =
        bestGain < kMinimumGain ? 0.0 : explainedShare(x, y, queried, bestGain, bestShift);
    pairing.paired = n - std::count(queried.begin(), queried.end(), kUnpaired);
    for (size_t k = 1; k < queried.size(); ++k) {
        const long a = queried[k - 1];
        const long b = queried[k];
        pairing.events += a != kUnpaired && b != kUnpaired && b != a + 1 ? 1 : 0;
    }
    if (pairing.confidence < kMinimumConfidence || pairing.paired * 2 < n ||
        pairing.events > std::max(kFreeEvents, pairing.paired / kEventShareDivisor)) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
    }
    return pairing;
}

}  // namespace fsc_video
