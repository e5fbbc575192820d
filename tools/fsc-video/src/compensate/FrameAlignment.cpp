// SPDX-License-Identifier: Apache-2.0
// The monotone alignment of a video's magnifications with a capture's scales at one line (see
// FrameAlignment.h).
#include "compensate/FrameAlignment.h"

#include <math.h>

#include <algorithm>
#include <cmath>

#include "compensate/FramePairing.h"

namespace fsc_video {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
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
// Step codes of the back pointers beside the step itself (0 .. kMaxStep).
constexpr uint8_t kFromStart = 254;  // paired from the start (frame 0, or after unpaired ones)

}  // namespace

double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return NAN;
    }
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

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

// One alignment's scan, row by row: the costs of the row before and of the row being scored,
// the cells each keeps, and (for the pairing) every row's cells with their back pointers.
struct Aligner::Scan {
    Scan(long lowD, long highD, long videoFrames, bool path, double eventCost)
        : low(lowD),
          high(highD),
          withPath(path),
          event(eventCost),
          prev(static_cast<size_t>(highD - lowD + 1), kInfinity),
          cur(static_cast<size_t>(highD - lowD + 1), kInfinity),
          window(static_cast<size_t>(highD - lowD + 1 + kMaxExpectedStep) + 2),
          afterFromPaired(path ? static_cast<size_t>(videoFrames) : 0, 0) {}

    // The cost of cell d of the row before: infinite outside the cells kept.
    double prevAt(long d) const {
        return d < low || d > high ? kInfinity : prev[static_cast<size_t>(d - low)];
    }

    long low;
    long high;
    bool withPath;
    double event;  // the cost of a repeat, a run of drops or a step the times do not show
    // Costs of row k - 1 (prev) and k (cur) by d - low: infinite outside the cells kept.
    std::vector<double> prev;
    std::vector<double> cur;
    // The sliding minimum's cells: a run of candidates offers it its own cells and up to the
    // largest step before them.
    std::vector<long> window;
    std::vector<Span> kept;        // cells of row k - 1 kept
    std::vector<Span> stale;       // cells of row k - 2 kept, which `cur` still holds
    std::vector<Span> candidates;  // cells row k may hold
    std::vector<Span> spans;       // every row's candidates, with their back pointers
    std::vector<size_t> rowSpans;  // per row, its first of `spans`
    std::vector<uint8_t> back;
    std::vector<uint8_t> afterFromPaired;  // per row: left the capture after its last frame here
    double before = 0.0;       // every frame so far unpaired, before the capture's first frame
    double after = kInfinity;  // unpaired since the capture's last frame
};

Aligner::Aligner(const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<long>& steps, bool timed, double tolerance)
    : x_(x), y_(y), steps_(steps), timed_(timed), tolerance_(tolerance) {
    const long n = static_cast<long>(x.size());
    const long m = static_cast<long>(y.size());
    low_ = -kBandSlack;
    high_ = std::max(m - n, 0L) + kBandSlack + n / kBandVideoShare;
}

Alignment Aligner::align(double gain, double shift, bool withPath) const {
    const long n = static_cast<long>(x_.size());
    const long m = static_cast<long>(y_.size());
    Scan scan(low_, high_, n, withPath, kEventCost * (timed_ ? kTimestampEventWeight : 1.0));
    for (long k = 0; k < n; ++k) {
        const long expected = steps_[static_cast<size_t>(k)];
        const long maxStep = std::max<long>(kMaxDropRun + 1, expected);
        // Leaving the capture after its last frame.
        double afterNext = scan.after;
        const long lastD = (m - 1) - (k - 1);
        if (k > 0 && scan.prevAt(lastD) < afterNext) {
            afterNext = scan.prevAt(lastD);
            if (withPath) {
                scan.afterFromPaired[static_cast<size_t>(k)] = 1;
            }
        }
        offerCells(scan, k, maxStep);
        keepNearCheapest(scan, scoreCells(scan, k, expected, maxStep, gain, shift));
        if (withPath) {
            scan.rowSpans.push_back(scan.spans.size());
            scan.spans.insert(scan.spans.end(), scan.candidates.begin(), scan.candidates.end());
        }
        scan.before += kUnpairedCost;
        scan.after = afterNext == kInfinity ? kInfinity : afterNext + kUnpairedCost;
        std::swap(scan.prev, scan.cur);
    }
    scan.rowSpans.push_back(scan.spans.size());
    return trace(scan);
}

// The cells row k may hold: those the kept cells of the row before reach (one back to the
// largest step on), and the one that pairs with the capture's first frame after unpaired
// video frames; within the band and the capture.
void Aligner::offerCells(Scan& scan, long k, long maxStep) const {
    const long m = static_cast<long>(y_.size());
    std::vector<Span>& candidates = scan.candidates;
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
        return;
    }
    offer(-k, -k);
    for (const Span& span : scan.kept) {
        offer(span.lo - 1, span.hi + maxStep - 1);
    }
}

// Row k's candidate cells scored: each from the best step out of the row before (or from the
// start), plus its frame's cost; returns the row's cheapest.
double Aligner::scoreCells(Scan& scan, long k, long expected, long maxStep, double gain,
                           double shift) const {
    for (const Span& span : scan.stale) {
        std::fill(scan.cur.begin() + (span.lo - low_), scan.cur.begin() + (span.hi - low_ + 1),
                  kInfinity);
    }
    std::vector<long>& window = scan.window;
    double rowMin = kInfinity;
    for (Span& span : scan.candidates) {
        span.at = scan.back.size();
        if (scan.withPath) {
            scan.back.resize(span.at + static_cast<size_t>(span.hi - span.lo + 1), 0);
        }
        // The sliding minimum over the row before of the cells d + 1 - s, s from 0 to
        // maxStep: `window` holds candidates in rising d, their costs rising; of equal costs
        // the later (the smaller step) stays, as a scan from step 0 up would take.
        size_t head = 0;
        size_t tail = 0;
        long pushed = span.lo - maxStep;  // the last cell of the row before offered
        for (long d = span.lo; d <= span.hi; ++d) {
            const long j = k + d;
            double best = kInfinity;
            uint8_t from = 0;
            long order = std::numeric_limits<long>::max();  // the step taken, start first
            if (k == 0 || (j == 0 && scan.before < kInfinity)) {
                best = k == 0 ? 0.0 : scan.before;
                from = kFromStart;
                order = -1;
            }
            if (k > 0) {
                while (pushed < d + 1) {
                    ++pushed;
                    const double p = scan.prevAt(pushed);
                    while (tail > head && scan.prevAt(window[tail - 1]) >= p) {
                        --tail;
                    }
                    window[tail++] = pushed;
                }
                while (head < tail && window[head] < d + 1 - maxStep) {
                    ++head;
                }
                // The step the presentation times expect, free ...
                const double free = scan.prevAt(d + 1 - expected);
                if (free < best || (free == best && expected < order)) {
                    best = free;
                    from = static_cast<uint8_t>(expected);
                    order = expected;
                }
                // ... and the cheapest of all, at an event's cost.
                const double p = scan.prevAt(window[head]);
                const long step = d + 1 - window[head];
                if (p < kInfinity &&
                    (p + scan.event < best || (p + scan.event == best && step < order))) {
                    best = p + scan.event;
                    from = static_cast<uint8_t>(step);
                }
            }
            if (best == kInfinity || std::isnan(y_[static_cast<size_t>(j)])) {
                continue;
            }
            const double cost = best + frameCost(k, j, gain, shift);
            scan.cur[static_cast<size_t>(d - low_)] = cost;
            rowMin = std::min(rowMin, cost);
            if (scan.withPath) {
                scan.back[span.at + static_cast<size_t>(d - span.lo)] = from;
            }
        }
    }
    return rowMin;
}

// The cells of the row just scored within the margin of its cheapest kept, in runs.
void Aligner::keepNearCheapest(Scan& scan, double rowMin) const {
    scan.stale.swap(scan.kept);
    scan.kept.clear();
    for (const Span& span : scan.candidates) {
        for (long d = span.lo; d <= span.hi; ++d) {
            double& cost = scan.cur[static_cast<size_t>(d - low_)];
            if (!(cost <= rowMin + kBeamMargin)) {
                cost = kInfinity;
            } else if (!scan.kept.empty() && scan.kept.back().hi == d - 1) {
                scan.kept.back().hi = d;
            } else {
                scan.kept.push_back({d, d, 0});
            }
        }
    }
}

// The cheapest end of the scan (a cell of the last row, or unpaired to the end) and, with the
// pairing, the path back to it through the back pointers.
Alignment Aligner::trace(const Scan& scan) const {
    const long n = static_cast<long>(x_.size());
    const long m = static_cast<long>(y_.size());
    Alignment result;
    result.queried.assign(scan.withPath ? static_cast<size_t>(n) : 0, kUnpaired);
    long bestD = low_ - 1;
    double bestCost = std::min(scan.before, scan.after);
    for (const Span& span : scan.kept) {
        for (long d = span.lo; d <= span.hi; ++d) {
            if (scan.prev[static_cast<size_t>(d - low_)] < bestCost) {
                bestCost = scan.prev[static_cast<size_t>(d - low_)];
                bestD = d;
            }
        }
    }
    result.cost = bestCost;
    if (!scan.withPath || bestCost == scan.before) {
        return result;  // the cost alone, or no frame paired
    }
    long k = n - 1;
    if (bestD < low_) {
        // Ends unpaired after the capture's last frame: walk back to where it left it.
        while (k > 0 && scan.afterFromPaired[static_cast<size_t>(k)] == 0) {
            --k;
        }
        --k;
        bestD = (m - 1) - k;
    }
    long d = bestD;
    for (; k >= 0; --k) {
        result.queried[static_cast<size_t>(k)] = k + d;
        // The candidate run of row k that holds d.
        const auto first =
            scan.spans.begin() + static_cast<long>(scan.rowSpans[static_cast<size_t>(k)]);
        const auto last =
            scan.spans.begin() + static_cast<long>(scan.rowSpans[static_cast<size_t>(k) + 1]);
        const Span& span =
            *(std::upper_bound(first, last, d, [](long v, const Span& s) { return v < s.lo; }) - 1);
        const uint8_t from = scan.back[span.at + static_cast<size_t>(d - span.lo)];
        if (from == kFromStart) {
            break;
        }
        d = d + 1 - from;
    }
    return result;
}

double Aligner::frameCost(long k, long j, double gain, double shift) const {
    const double xk = x_[static_cast<size_t>(k)];
    if (std::isnan(xk)) {
        return 0.0;
    }
    const double r = (xk - gain * y_[static_cast<size_t>(j)] - shift) / tolerance_;
    return std::min(r * r, kFrameCostCap);
}

}  // namespace fsc_video
