// SPDX-License-Identifier: Apache-2.0
// The pairing's hidden Markov model, solved exactly (see PairingModel.h).
#include "pairing/PairingModel.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/Units.h"
#include "pairing/PresentationSteps.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;

constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();
constexpr double kHalfLogTwoPi = 0.91893853320467274178;  // log(sqrt(2 pi))

// Prior odds of the events, per video frame.
constexpr double kRepeatShare = 0.3;    // of those, the picture again
constexpr double kDropRunDecay = 0.5;   // each further frame lost in one step, this much rarer
constexpr long kMaxDropRun = 8;         // queried frames one step may skip beyond the cadence
constexpr double kOutlierShare = 0.01;  // a registration that slipped
// The chance that a frame's registration fails where it shows the capture's scene (against
// nearly 1 on another scene): with the foreign state's odds below, a run of more than five
// failures is taken for another scene, fewer for frames of the capture.
constexpr double kFailsOnTheScene = 0.1;
constexpr double kEnterForeign = 1e-4;  // a picture of another scene or recording begins
constexpr double kStayForeign = 0.9;    // and goes on
constexpr double kStayBefore = 0.9;     // a frame before the capture is followed by another
constexpr double kStartBefore = 0.15;   // the recording starts before the capture
constexpr double kStartForeign = 0.01;  // with another scene
constexpr double kStartAfter = 0.01;    // after its last queried frame
// A moving frame's sigma grows by this share of the spread of its rows' scales.
constexpr double kRowSpreadShare = 0.1;
// Of the frames before or after the capture, the share whose lens moves unknown to it.
constexpr double kOutsideMoves = 0.5;
// The foreign state's density spans the video's range of magnifications this many times over.
constexpr double kForeignWidthFactor = 1.5;
constexpr double kMinimumForeignWidth = 1e-3;
// A term this far below another (natural log units) changes their log-sum by under 1e-15.
constexpr double kNegligibleLogRatio = 36.0;
// A frame's posterior below this is left out of its expected error (it cannot reach a ppm).
constexpr double kNegligiblePosterior = 1e-12;

double logOf(double v) {
    return v > 0.0 ? log(v) : kNegativeInfinity;
}

double logSumExp(double a, double b) {
    const double m = std::max(a, b);
    const double d = std::min(a, b) - m;
    if (!(d > -kNegligibleLogRatio)) {
        return m;  // the smaller is negligible, or both are minus infinity
    }
    return m + log1p(exp(d));
}

}  // namespace

// The largest step of frame k: the cadence's ceiling and a run of drops beyond it.
static long largestStep(double expected) {
    return static_cast<long>(ceil(expected)) + kMaxDropRun;
}

PairingModel::PairingModel(const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& relative,
                           const std::vector<std::array<int32_t, 19>>& answers)
    : x_(x), y_(y), relative_(relative), answers_(answers) {
    const long queried = static_cast<long>(y.size());
    rowSpread_.assign(static_cast<size_t>(queried), 0.0);
    if (answers.size() == static_cast<size_t>(queried)) {
        for (size_t j = 0; j < answers.size(); ++j) {
            const auto [low, high] = std::minmax_element(answers[j].begin(), answers[j].end());
            if (*low > 0) {
                rowSpread_[j] = log(static_cast<double>(*high) / static_cast<double>(*low));
            }
        }
    }
    for (long j = 0; j < queried; ++j) {
        if (std::isfinite(y[static_cast<size_t>(j)])) {
            if (last_ < first_) {
                first_ = j;
            }
            last_ = j;
        }
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (double v : x) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    width_ = high >= low ? std::max(kMinimumForeignWidth, kForeignWidthFactor * (high - low))
                         : kMinimumForeignWidth;
}

// The log probability of a step of d = 0 .. out.size() - 1 queried frames into frame k.
void PairingModel::stepPrior(const PairingParameters& p, long k, std::vector<double>& out) const {
    const double expected = p.cadence * relative_[static_cast<size_t>(k)];
    const long steps = largestStep(expected) + 1;
    out.assign(static_cast<size_t>(steps), 0.0);
    double total = 0.0;
    for (long d = 0; d < steps; ++d) {
        const double rounding = std::max(0.0, 1.0 - std::fabs(static_cast<double>(d) - expected));
        const double surprise = d == 0 ? kRepeatShare
                                       : (1.0 - kRepeatShare) * (1.0 - kDropRunDecay) *
                                             pow(kDropRunDecay, static_cast<double>(d - 1));
        out[static_cast<size_t>(d)] = (1.0 - p.surprise) * rounding + p.surprise * surprise;
        total += out[static_cast<size_t>(d)];
    }
    for (double& v : out) {
        v = logOf(v / total);
    }
    // A repeat shows the picture of the frame before again: their magnifications differ by the
    // registration's noise at most (two measurements of one picture).
    const double now = x_[static_cast<size_t>(k)];
    const double before = x_[static_cast<size_t>(k - 1)];
    if (std::isfinite(now) && std::isfinite(before)) {
        const double z = (now - before) / p.sigma;
        out[0] -= kHalf * kHalf * z * z;
    }
}

double PairingModel::rowSpreadShare() {
    return kRowSpreadShare;
}

PairingModel::Cells PairingModel::cells(long k) const {
    Cells c;
    const Span s = span(k);
    c.lo = s.lo;
    c.hi = s.hi;
    c.v.assign(2 * c.inside() + kOutsideStates, kNegativeInfinity);
    return c;
}

PairingModel::Span PairingModel::span(long k) const {
    if (band_.empty()) {
        return {first_, last_};
    }
    const Span s = band_[static_cast<size_t>(k)];
    return {std::max(first_, s.lo), std::min(last_, s.hi)};
}

void PairingModel::setBand(std::vector<Span> band) {
    band_ = std::move(band);
}

// The log densities of frame k's observation in every state of its row.
void PairingModel::emissions(const PairingParameters& p, long k, Cells& out) const {
    out = cells(k);
    const double v = x_[static_cast<size_t>(k)];
    if (!std::isfinite(v)) {
        // A registration that failed tells nothing of the magnification, but it fails on the
        // capture's own scene now and then (blur, something passing), and on a picture of
        // another scene nearly always: a long run of failures is another scene.
        const double failed = log(kFailsOnTheScene);
        for (long j = out.lo; j <= out.hi; ++j) {
            out.at(j) = std::isfinite(y_[static_cast<size_t>(j)]) ? failed : kNegativeInfinity;
            out.foreignAt(j) = 0.0;
        }
        out.outside(kBeforeCell) = failed;
        out.outside(kAfterCell) = failed;
        out.outside(kForeignCell) = 0.0;
        return;
    }
    // log((1 - share) N(v; gain y + shift, sigma_j) + share / width), without the exponential
    // where the Gaussian is negligible beside the outliers' floor (most queried frames). A
    // frame's rows differ by the spread of its boundary scales while the lens moves, and the
    // whole frame's registration weighs them otherwise than the library's mean scale does, so
    // its sigma grows with that spread.
    const double outlier = log(kOutlierShare / width_);
    const double base = log(1.0 - kOutlierShare) - kHalfLogTwoPi;
    auto density = [&](double yj, double spread) {
        if (!std::isfinite(yj)) {
            return kNegativeInfinity;
        }
        const double moving = kRowSpreadShare * p.gain * spread;
        const double sigma = sqrt(p.sigma * p.sigma + moving * moving);
        const double z = (v - lineAt(p, yj)) / sigma;
        const double normal = base - log(sigma) - kHalf * z * z;
        if (normal < outlier - kNegligibleLogRatio) {
            return outlier;
        }
        return logSumExp(normal, outlier);
    };
    const double foreign = -log(width_);
    for (long j = out.lo; j <= out.hi; ++j) {
        out.at(j) = density(y_[static_cast<size_t>(j)], rowSpread_[static_cast<size_t>(j)]);
        out.foreignAt(j) = foreign;
    }
    // Before and after the capture the library knows of no lens move, but the lens may move
    // all the same (a capture that stops before the recording does): the end frame's scale, or
    // any magnification the video shows.
    const double roaming = log(kOutsideMoves / width_);
    const double resting = log(1.0 - kOutsideMoves);
    out.outside(kBeforeCell) =
        logSumExp(resting + density(y_[static_cast<size_t>(first_)], 0.0), roaming);
    out.outside(kAfterCell) =
        logSumExp(resting + density(y_[static_cast<size_t>(last_)], 0.0), roaming);
    out.outside(kForeignCell) = foreign;
}

// The transitions of one step of the model, in the log domain.
struct PairingModel::Transitions {
    Transitions(const std::vector<double>& prior, long first, long last) : prior(prior) {
        const long steps = static_cast<long>(prior.size());
        tail.assign(static_cast<size_t>(steps) + 1, kNegativeInfinity);
        for (long d = steps - 1; d >= 0; --d) {
            tail[static_cast<size_t>(d)] =
                logSumExp(tail[static_cast<size_t>(d) + 1], prior[static_cast<size_t>(d)]);
        }
        entering = kNegativeInfinity;
        for (long d = 1; d < steps; ++d) {
            entering = logSumExp(entering, prior[static_cast<size_t>(d)]);
        }
        const long pairable = std::max(1L, last - first + 1);
        back = log(1.0 - kStayForeign) - log(static_cast<double>(pairable));
    }
    const std::vector<double>& prior;  // of a step of d queried frames
    std::vector<double> tail;          // of a step of d or more
    double entering;                   // of a step of 1 or more (leaving the frames before)
    double back;                       // from a foreign picture to one queried frame
    const double stay = log(1.0 - kEnterForeign);
    const double enter = log(kEnterForeign);
    const double stayBefore = log(kStayBefore);
    const double leaveBefore = log(1.0 - kStayBefore);
    const double stayForeign = log(kStayForeign);
    const double leaveForeign = log(1.0 - kStayForeign);
};

// One frame's step into every state of its row, `to` (before its emission), from the row
// before, `from`: `combine` is max (Viterbi) or log-sum-exp (forward). Where the best
// predecessor is wanted, `best` receives it, per cell of `to`.
template <typename Combine>
void PairingModel::step(const Cells& from, const Transitions& t, Combine combine, Cells& to,
                        std::vector<long>* best) const {
    if (best != nullptr) {
        best->assign(to.v.size(), kForeign);
    }
    const long steps = static_cast<long>(t.prior.size());
    auto offer = [&](size_t cell, long predecessor, double value) {
        double& c = to.v[cell];
        if (best != nullptr && value > c) {
            (*best)[cell] = predecessor;
        }
        c = combine(c, value);
    };
    const size_t before = to.index(kBeforeCapture);
    const size_t after = to.index(kAfterCapture);
    // From queried frame j, and from a foreign picture while the capture stands at j: the
    // capture goes on by the step either way, into a queried frame or a foreign picture.
    for (long j = from.lo; j <= from.hi; ++j) {
        const double a = from.at(j);
        const double f = from.foreignAt(j);
        if (a == kNegativeInfinity && f == kNegativeInfinity) {
            continue;
        }
        const double toPaired = combine(a + t.stay, f + t.leaveForeign);
        const double toForeign = combine(a + t.enter, f + t.stayForeign);
        const long lowest = std::max(j, to.lo);
        const long highest = std::min({j + steps - 1, last_, to.hi});
        for (long s = lowest; s <= highest; ++s) {
            const double prior = t.prior[static_cast<size_t>(s - j)];
            if (best == nullptr) {
                offer(to.index(s), j, toPaired + prior);
                offer(to.index(foreignCode(s)), foreignCode(j), toForeign + prior);
            } else {
                offer(to.index(s), j, a + t.stay + prior);
                offer(to.index(s), foreignCode(j), f + t.leaveForeign + prior);
                offer(to.index(foreignCode(s)), j, a + t.enter + prior);
                offer(to.index(foreignCode(s)), foreignCode(j), f + t.stayForeign + prior);
            }
        }
        if (last_ - j + 1 < steps) {
            offer(after, j, a + t.stay + t.tail[static_cast<size_t>(last_ - j + 1)]);
        }
    }
    const double b = from.outside(kBeforeCell);
    if (b != kNegativeInfinity) {
        offer(before, kBeforeCapture, b + t.stayBefore);
        // Before the capture the recording stands at the frame before the first: a step of d
        // enters queried frame first + d - 1.
        for (long d = 1; d < steps; ++d) {
            const long s = first_ + d - 1;
            if (s >= to.lo && s <= to.hi) {
                offer(to.index(s), kBeforeCapture,
                      b + t.leaveBefore + t.prior[static_cast<size_t>(d)] - t.entering);
            }
        }
    }
    const double a = from.outside(kAfterCell);
    if (a != kNegativeInfinity) {
        offer(after, kAfterCapture, a);
    }
    // A recording that starts with other pictures enters the capture at any queried frame.
    const double f = from.outside(kForeignCell);
    if (f != kNegativeInfinity) {
        offer(to.index(kForeign), kForeign, f + t.stayForeign);
        for (long s = to.lo; s <= to.hi; ++s) {
            offer(to.index(s), kForeign, f + t.back);
        }
    }
}

// The first frame's log prior of every state of its row.
PairingModel::Cells PairingModel::startRow() const {
    Cells start = cells(0);
    const long pairable = std::max(1L, last_ - first_ + 1);
    const double inside =
        log((1.0 - kStartBefore - kStartForeign - kStartAfter) / static_cast<double>(pairable));
    for (long j = start.lo; j <= start.hi; ++j) {
        start.at(j) = inside;
    }
    start.outside(kBeforeCell) = log(kStartBefore);
    start.outside(kAfterCell) = log(kStartAfter);
    start.outside(kForeignCell) = log(kStartForeign);
    return start;
}

namespace {

// The two ways of combining paths into a cell, as types so that the step inlines them.
struct MaxOf {
    double operator()(double a, double b) const { return std::max(a, b); }
};
struct LogSumExp {
    double operator()(double a, double b) const { return logSumExp(a, b); }
};

void addTo(PairingModel::Cells& row, const PairingModel::Cells& emission) {
    for (size_t i = 0; i < row.v.size(); ++i) {
        row.v[i] += emission.v[i];
    }
}

}  // namespace

template <typename Combine>
double PairingModel::sweep(const PairingParameters& p, Combine combine) const {
    const long frames = static_cast<long>(x_.size());
    if (frames == 0 || last_ < first_) {
        return kNegativeInfinity;
    }
    Cells emission;
    std::vector<double> prior;
    Cells row = startRow();
    emissions(p, 0, emission);
    addTo(row, emission);
    for (long k = 1; k < frames; ++k) {
        stepPrior(p, k, prior);
        const Transitions t(prior, first_, last_);
        Cells next = cells(k);
        step(row, t, combine, next, nullptr);
        emissions(p, k, emission);
        addTo(next, emission);
        row = std::move(next);
    }
    double total = kNegativeInfinity;
    for (double v : row.v) {
        total = combine(total, v);
    }
    return total;
}

double PairingModel::logLikelihood(const PairingParameters& p) const {
    return sweep(p, LogSumExp());
}

double PairingModel::bestPathLogProbability(const PairingParameters& p) const {
    return sweep(p, MaxOf());
}

double PairingModel::answerDifferencePpm(long a, long b) const {
    const long queried = static_cast<long>(y_.size());
    // A state's answers: its queried frame's, the end frames' for the lens resting before and
    // after the capture; none (the picture passed as it is, scale 1) for a foreign one.
    auto frameOf = [&](long s) {
        return s == kBeforeCapture ? first_ : s == kAfterCapture ? last_ : s < 0 ? kForeign : s;
    };
    const long fa = frameOf(a);
    const long fb = frameOf(b);
    if (fa == fb) {
        return 0.0;
    }
    if (answers_.size() == static_cast<size_t>(queried)) {
        double largest = 0.0;
        for (size_t i = 0; i < answers_.front().size(); ++i) {
            const double va = fa == kForeign ? kPpm : answers_[static_cast<size_t>(fa)][i];
            const double vb = fb == kForeign ? kPpm : answers_[static_cast<size_t>(fb)][i];
            largest = std::max(largest, std::fabs(va - vb));
        }
        return largest;
    }
    const double ya = fa == kForeign ? 0.0 : y_[static_cast<size_t>(fa)];
    const double yb = fb == kForeign ? 0.0 : y_[static_cast<size_t>(fb)];
    return std::isfinite(ya) && std::isfinite(yb) ? std::fabs(exp(ya) - exp(yb)) * kPpm : kPpm;
}

PairingPath PairingModel::solve(const PairingParameters& p, bool posteriors) const {
    PairingPath path;
    const long frames = static_cast<long>(x_.size());
    if (frames == 0 || last_ < first_) {
        path.state.assign(static_cast<size_t>(frames), kForeign);
        path.posterior.assign(static_cast<size_t>(frames), 0.0);
        path.expectedErrorPpm.assign(static_cast<size_t>(frames), 0.0);
        path.harmfulShare.assign(static_cast<size_t>(frames), 0.0);
        path.logLikelihood = kNegativeInfinity;
        return path;
    }
    // Viterbi, with every row's back pointers; the forward pass beside it keeps every row, for
    // the backward pass.
    std::vector<std::vector<long>> back(static_cast<size_t>(frames));
    std::vector<Cells> forward;
    Cells emission;
    std::vector<double> prior;
    Cells best = startRow();
    emissions(p, 0, emission);
    addTo(best, emission);
    if (posteriors) {
        forward.push_back(best);
    }
    Cells sum = best;
    for (long k = 1; k < frames; ++k) {
        stepPrior(p, k, prior);
        const Transitions t(prior, first_, last_);
        Cells next = cells(k);
        step(best, t, MaxOf(), next, &back[static_cast<size_t>(k)]);
        emissions(p, k, emission);
        addTo(next, emission);
        best = std::move(next);
        if (posteriors) {
            Cells summed = cells(k);
            step(sum, t, LogSumExp(), summed, nullptr);
            addTo(summed, emission);
            forward.push_back(summed);
            sum = std::move(summed);
        }
    }
    // The most probable last state, and the path back from it.
    long s = kForeign;
    double top = kNegativeInfinity;
    for (long j = best.lo; j <= best.hi; ++j) {
        if (best.at(j) > top) {
            top = best.at(j);
            s = j;
        }
    }
    for (long j = best.lo; j <= best.hi; ++j) {
        if (best.foreignAt(j) > top) {
            top = best.foreignAt(j);
            s = foreignCode(j);
        }
    }
    for (long outside : {kBeforeCapture, kAfterCapture, kForeign}) {
        if (best.v[best.index(outside)] > top) {
            top = best.v[best.index(outside)];
            s = outside;
        }
    }
    path.state.assign(static_cast<size_t>(frames), kForeign);
    for (long k = frames - 1; k >= 0; --k) {
        path.state[static_cast<size_t>(k)] = s;
        if (k > 0) {
            const Span here = span(k);
            Cells shape;
            shape.lo = here.lo;
            shape.hi = here.hi;
            s = back[static_cast<size_t>(k)][shape.index(s)];
        }
    }
    path.posterior.assign(static_cast<size_t>(frames), 1.0);
    path.expectedErrorPpm.assign(static_cast<size_t>(frames), 0.0);
    path.harmfulShare.assign(static_cast<size_t>(frames), 0.0);
    if (posteriors) {
        backward(p, forward, path);
    }
    for (long& state : path.state) {
        state = state <= kForeignAtFirst ? kForeign : state;
    }
    return path;
}

// The backward pass: beta of frame k - 1 from beta of frame k, through the forward step's
// transitions written out from each predecessor's side, and each frame's posterior over its
// states (alpha times beta over the recording's likelihood) turned into the posterior of the
// state taken and the compensation error the others risk.
void PairingModel::backward(const PairingParameters& p, const std::vector<Cells>& forward,
                            PairingPath& path) const {
    const long frames = static_cast<long>(x_.size());
    double total = kNegativeInfinity;
    for (double v : forward.back().v) {
        total = logSumExp(total, v);
    }
    path.logLikelihood = total;
    Cells beta = cells(frames - 1);
    std::fill(beta.v.begin(), beta.v.end(), 0.0);
    Cells emission;
    std::vector<double> prior;
    for (long k = frames - 1; k >= 0; --k) {
        const Cells& alpha = forward[static_cast<size_t>(k)];
        const long taken = path.state[static_cast<size_t>(k)];
        double posterior = 0.0;
        double error = 0.0;
        double harmful = 0.0;
        auto visit = [&](long state) {
            const size_t i = alpha.index(state);
            const double g = exp(alpha.v[i] + beta.v[i] - total);
            if (!(g > kNegligiblePosterior)) {
                return;
            }
            const bool foreign = state <= kForeignAtFirst || state == kForeign;
            const bool takenForeign = taken <= kForeignAtFirst || taken == kForeign;
            if (state == taken || (foreign && takenForeign)) {
                posterior += g;
            } else {
                const double difference = answerDifferencePpm(state, taken);
                error += g * difference;
                // A picture of another scene is judged by the stretch it makes (the pairing's
                // verdicts), not as a harm to a frame the capture explains.
                harmful += !foreign && difference > harmPpm_ ? g : 0.0;
            }
        };
        for (long j = alpha.lo; j <= alpha.hi; ++j) {
            visit(j);
            visit(foreignCode(j));
        }
        for (long outside : {kBeforeCapture, kAfterCapture, kForeign}) {
            visit(outside);
        }
        path.posterior[static_cast<size_t>(k)] = std::min(1.0, posterior);
        path.expectedErrorPpm[static_cast<size_t>(k)] = error;
        path.harmfulShare[static_cast<size_t>(k)] = std::min(1.0, harmful);
        if (k == 0) {
            break;
        }
        // successor = beta(k) + e(k); beta(k - 1, r) = sum over the successors t of r of
        // T(r -> t) + successor(t).
        emissions(p, k, emission);
        Cells successor = beta;
        addTo(successor, emission);
        stepPrior(p, k, prior);
        const Transitions t(prior, first_, last_);
        const long steps = static_cast<long>(prior.size());
        Cells previous = cells(k - 1);
        const double after = successor.outside(kAfterCell);
        for (long j = previous.lo; j <= previous.hi; ++j) {
            double paired = kNegativeInfinity;
            double foreign = kNegativeInfinity;
            const long lowest = std::max(j, successor.lo);
            const long highest = std::min({j + steps - 1, last_, successor.hi});
            for (long s = lowest; s <= highest; ++s) {
                const double prior = t.prior[static_cast<size_t>(s - j)];
                paired = logSumExp(paired, prior + successor.at(s));
                foreign = logSumExp(foreign, prior + successor.foreignAt(s));
            }
            double v = logSumExp(t.stay + paired, t.enter + foreign);
            if (last_ - j + 1 < steps) {
                v = logSumExp(v, t.stay + t.tail[static_cast<size_t>(last_ - j + 1)] + after);
            }
            previous.at(j) = v;
            previous.foreignAt(j) = logSumExp(t.leaveForeign + paired, t.stayForeign + foreign);
        }
        double v = t.stayBefore + successor.outside(kBeforeCell);
        for (long d = 1; d < steps; ++d) {
            const long s = first_ + d - 1;
            if (s >= successor.lo && s <= successor.hi) {
                v = logSumExp(v, t.leaveBefore + t.prior[static_cast<size_t>(d)] - t.entering +
                                     successor.at(s));
            }
        }
        previous.outside(kBeforeCell) = v;
        previous.outside(kAfterCell) = after;
        double w = t.stayForeign + successor.outside(kForeignCell);
        for (long s = successor.lo; s <= successor.hi; ++s) {
            w = logSumExp(w, t.back + successor.at(s));
        }
        previous.outside(kForeignCell) = w;
        beta = std::move(previous);
    }
}

}  // namespace fsc_video
