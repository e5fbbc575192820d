// SPDX-License-Identifier: Apache-2.0
// Fitting the line, noise and cadence a recording is paired at (see LineFit.h).
#include "pairing/LineFit.h"

#include <math.h>

#include <algorithm>
#include <cmath>

#include "common/Units.h"
#include "pairing/PresentationSteps.h"

namespace fsc_video {
namespace {

constexpr double kMaximumGain = 20.0;
constexpr double kMinimumVariance = 1e-18;
// The noise to start from: a share of the library's breathing over the capture.
constexpr double kStartNoiseShare = 0.01;
constexpr double kMadToSigma = 1.4826;  // median absolute deviation to a Gaussian's sigma
// Starting lines: at most this many levels of the library's scales; the few likeliest refined.
constexpr double kMaxStartLevels = 64.0;
// Another cadence than the capture's own must be likelier by this much (natural log): a few
// drops are not a frame-rate conversion.
constexpr double kOtherCadenceEvidence = 10.0;
// The curve is fitted on at least this many pairs, and bends the line by at most this share of
// its change over the scales paired.
constexpr size_t kCurveFrames = 8;
constexpr double kMaximumCurveShare = 0.5;
// A starting gain this close to another is not tried apart from it; the ladder of gains tried
// besides (the lens breathing half to twice what its calibration says).
constexpr double kSameGain = 0.05;
constexpr double kLowestLadderGain = 0.5;
constexpr double kHighestLadderGain = 2.05;
constexpr double kGainLadderStep = 1.15;
constexpr size_t kRefinedStarts = 8;
constexpr int kRefits = 8;
// The likeliest line is moved by these multiples of its noise in shift, then refined, at most
// kPolishRounds times, kept when the recording gets likelier by kPolishEvidence (natural log).
constexpr double kShiftNudges[] = {-2.0, -1.0, -0.5, 0.5, 1.0, 2.0};
// And by these many frames of the lens's change along its ramps (the median change of the
// library's scale from one queried frame to the next, where it changes).
constexpr double kRampNudges[] = {-4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0};
constexpr int kPolishRounds = 6;
constexpr double kPolishEvidence = 1.0;
// Starting lines at another cadence than 1 are screened on the recording decimated to at most
// this many cells; the likeliest few of them refined.
constexpr double kScreeningCells = 20000.0;
constexpr size_t kStartsPerCadence = 2;

}  // namespace

std::vector<double> finiteValues(const std::vector<double>& values) {
    std::vector<double> finite;
    for (double v : values) {
        if (std::isfinite(v)) {
            finite.push_back(v);
        }
    }
    return finite;
}

namespace {

// Gain, shift and noise re-estimated on the pairs of `path`: least squares for the line (the
// gain kept when the paired scales do not vary), the robust spread about it for the noise.
void refit(const std::vector<double>& x, const std::vector<double>& y, const PairingPath& path,
           double noiseFloor, PairingParameters& p) {
    std::vector<double> px;
    std::vector<double> py;
    // Frames before and after the capture are left out: the lens may move there unknown to
    // the library.
    for (size_t k = 0; k < x.size(); ++k) {
        const long state = path.state[k];
        if (state >= 0 && std::isfinite(x[k]) && std::isfinite(y[static_cast<size_t>(state)])) {
            px.push_back(x[k]);
            py.push_back(y[static_cast<size_t>(state)]);
        }
    }
    if (px.size() < 2) {
        return;
    }
    // Least squares of x = shift + gain y + curve (y - pivot)^2: the normal equations of the
    // three terms, solved by Cramer's rule; a line alone where the curve is not told apart,
    // and the curve kept within half the line's change over the scales paired (a lens whose
    // breathing is not proportional to what its calibration says, or a capture replayed under
    // another lens).
    double sums[3][3] = {};
    double right[3] = {};
    double lowY = INFINITY;
    double highY = -INFINITY;
    for (size_t i = 0; i < px.size(); ++i) {
        const double basis[3] = {1.0, py[i], (py[i] - p.pivot) * (py[i] - p.pivot)};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                sums[a][b] += basis[a] * basis[b];
            }
            right[a] += basis[a] * px[i];
        }
        lowY = std::min(lowY, py[i]);
        highY = std::max(highY, py[i]);
    }
    auto determinant = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    auto solved = [&](int column) {
        double m[3][3];
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                m[a][b] = b == column ? right[a] : sums[a][b];
            }
        }
        return determinant(m);
    };
    const double whole = determinant(sums);
    const double range = highY - lowY;
    const double meanX = right[0] / sums[0][0];
    const double meanY = sums[0][1] / sums[0][0];
    const double spreadY = sums[1][1] / sums[0][0] - meanY * meanY;
    bool curved = false;
    if (px.size() >= kCurveFrames && std::isfinite(whole) && std::fabs(whole) > kMinimumVariance) {
        const double gain = solved(1) / whole;
        const double curve = solved(2) / whole;
        if (gain > 0.0 && gain <= kMaximumGain &&
            std::fabs(curve) * range * range <= kMaximumCurveShare * gain * range) {
            p.shift = solved(0) / whole;
            p.gain = gain;
            p.curve = curve;
            curved = true;
        }
    }
    if (!curved) {
        p.curve = 0.0;
        if (spreadY > kMinimumVariance) {
            double sxy = 0.0;
            for (size_t i = 0; i < px.size(); ++i) {
                sxy += (px[i] - meanX) * (py[i] - meanY);
            }
            p.gain = std::clamp(sxy / static_cast<double>(px.size()) / spreadY, 0.0, kMaximumGain);
        }
        p.shift = meanX - p.gain * meanY;
    }
    // The noise: the robust spread of every pair about the line (a moving frame's own spread
    // is in its sigma already). The same pairs for every line tried, so that their likelihoods
    // compare.
    std::vector<double> residuals;
    for (size_t i = 0; i < px.size(); ++i) {
        residuals.push_back(std::fabs(px[i] - lineAt(p, py[i])));
    }
    p.sigma = std::max(noiseFloor, kMadToSigma * quantile(residuals, kHalf));
}

}  // namespace

// From `p`, the path solved and the line refitted on it until the path holds (or kRefits
// times); `p` ends at the last fit.
void refine(const PairingModel& model, const std::vector<double>& x, const std::vector<double>& y,
            double noiseFloor, PairingParameters& p) {
    std::vector<long> previous;
    for (int i = 0; i < kRefits; ++i) {
        const PairingPath path = model.solve(p, false);
        if (path.state == previous) {
            break;
        }
        refit(x, y, path, noiseFloor, p);
        previous = path.state;
    }
}

namespace {

// Every `factor`-th element of `values`, from the first.
std::vector<double> decimated(const std::vector<double>& values, long factor) {
    std::vector<double> out;
    for (size_t i = 0; i < values.size(); i += static_cast<size_t>(factor)) {
        out.push_back(values[i]);
    }
    return out;
}

// The intervals of every `factor`-th video frame, in units of `factor` usual intervals.
std::vector<double> decimatedIntervals(const std::vector<double>& relative, long factor) {
    std::vector<double> out;
    for (size_t i = 0; i < relative.size(); i += static_cast<size_t>(factor)) {
        double sum = 0.0;
        for (size_t j = i >= static_cast<size_t>(factor) ? i - static_cast<size_t>(factor) + 1 : i;
             j <= i && i > 0; ++j) {
            sum += relative[j];
        }
        out.push_back(i == 0 ? 1.0 : sum / static_cast<double>(factor));
    }
    return out;
}

}  // namespace

Decimated decimate(const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& relative, long factor) {
    Decimated d;
    d.factor = factor;
    d.x = decimated(x, factor);
    d.y = decimated(y, factor);
    d.relative = decimatedIntervals(relative, factor);
    std::vector<double> changes;
    for (size_t j = 1; j < y.size(); ++j) {
        if (std::isfinite(y[j]) && std::isfinite(y[j - 1])) {
            changes.push_back(std::fabs(y[j] - y[j - 1]));
        }
    }
    d.noiseFloor =
        factor == 1
            ? kNoiseFloor
            : std::max(kNoiseFloor, kHalf * static_cast<double>(factor) * quantile(changes, kHalf));
    return d;
}

// The decimation factor that brings `cells` (video frames times queried frames) to `budget`.
long factorFor(double cells, double budget) {
    return cells <= budget ? 1 : static_cast<long>(ceil(sqrt(cells / budget)));
}

// What another cadence than the capture's own costs a line against it (natural log).
double cadenceCost(const PairingParameters& p) {
    return p.cadence == 1.0 ? 0.0 : kOtherCadenceEvidence;
}

// The line, noise and cadence the recording is likeliest at under `model` (of the series `x`
// and `y`), its noise never below `noiseFloor`, first; then the other lines the search ended
// at, each a local optimum of its own, for the pairing's doubt.
std::vector<Candidate> fitModel(const PairingModel& model, const std::vector<double>& x,
                                const std::vector<double>& y, const std::vector<double>& relative,
                                const std::vector<double>& cadences, bool timed, double surprise,
                                double noiseFloor) {
    const double cells = static_cast<double>(x.size()) * static_cast<double>(y.size());
    const std::vector<double> finiteY = finiteValues(y);
    const std::vector<double> finiteX = finiteValues(x);
    const double spread =
        quantile(finiteY, kLensMoveQuantileHigh) - quantile(finiteY, kLensMoveQuantileLow);

    // Starting lines. The video is measured against one of its frames, which shows no
    // magnification of its own (x = 0 there, or the median frame where that one failed), so
    // the line passes through 0 at that frame's queried frame: a start for every level of the
    // library's scales, no further apart than the starting noise (a line a step of the lens off
    // holds a pairing a frame off), at gain 1, at the ratio of the spreads, and over a ladder
    // of gains (a lens that breathes more than its calibration says shows more; a recording of
    // part of the capture less). Each is screened by its most probable path; the likeliest few
    // refined.
    const double videoSpread =
        quantile(finiteX, kLensMoveQuantileHigh) - quantile(finiteX, kLensMoveQuantileLow);
    const double startGain = std::clamp(videoSpread / spread, kMinimumGain, kMaximumGain);
    std::vector<double> gains = {1.0};
    if (std::fabs(startGain - 1.0) >= kSameGain) {
        gains.push_back(startGain);
    }
    const size_t primaryGains = gains.size();
    for (double gain = kLowestLadderGain; gain <= kHighestLadderGain; gain *= kGainLadderStep) {
        if (std::fabs(gain - 1.0) >= kSameGain && std::fabs(gain - startGain) >= kSameGain) {
            gains.push_back(gain);
        }
    }
    const bool anchored = std::isfinite(x.front());
    const double anchor = anchored ? x.front() : quantile(finiteX, kHalf);
    std::vector<double> levels = finiteY;
    std::sort(levels.begin(), levels.end());
    const double range = levels.back() - levels.front();
    // The starting lines at `gain` and `cadence`, one per level, each scored by its most
    // probable path on `screen` (the model itself, or the recording decimated with its noise
    // floor `screenFloor`).
    const auto startsAt = [&](double gain, double cadence, const PairingModel& screen,
                              double screenFloor) {
        std::vector<Candidate> out;
        const double sigma = std::max(noiseFloor, kStartNoiseShare * spread * gain);
        const double spacing = std::max(sigma / gain, range / kMaxStartLevels);
        double previous = -INFINITY;
        for (double level : levels) {
            if (level - previous < spacing) {
                continue;
            }
            previous = level;
            Candidate c;
            c.p.gain = gain;
            c.p.pivot = kHalf * (levels.front() + levels.back());
            c.p.shift = anchor - gain * level;
            c.p.surprise = surprise;
            c.p.cadence = cadence;
            c.p.sigma = std::max(screenFloor, sigma);
            c.score = screen.bestPathLogProbability(c.p);
            c.p.sigma = sigma;
            out.push_back(c);
        }
        return out;
    };
    // The likeliest few at gain 1 and the spreads' ratio, and the likeliest at each gain of
    // the ladder (so that the ladder's many starts do not crowd those out).
    const auto likelier = [](const Candidate& a, const Candidate& b) { return a.score > b.score; };
    std::vector<Candidate> starts;
    std::vector<Candidate> ladder;
    for (size_t g = 0; g < gains.size(); ++g) {
        const std::vector<Candidate> atGain = startsAt(gains[g], 1.0, model, noiseFloor);
        if (g < primaryGains) {
            starts.insert(starts.end(), atGain.begin(), atGain.end());
            continue;
        }
        Candidate likeliest;
        for (const Candidate& c : atGain) {
            if (likelier(c, likeliest)) {
                likeliest = c;
            }
        }
        if (std::isfinite(likeliest.score)) {
            ladder.push_back(likeliest);
        }
    }
    std::sort(starts.begin(), starts.end(), likelier);
    starts.resize(std::min(starts.size(), kRefinedStarts));
    starts.insert(starts.end(), ladder.begin(), ladder.end());
    for (Candidate& start : starts) {
        refine(model, x, y, noiseFloor, start.p);
        start.score = model.bestPathLogProbability(start.p);
    }
    std::sort(starts.begin(), starts.end(), likelier);
    // Every other cadence from starting lines of its own: the gain 1 and spreads' ratio starts
    // screened at that cadence (on the recording decimated, for a long one), the likeliest
    // few refined. A recording converted from another rate pairs on another line than the
    // capture's rate would give it (a slower cadence with a larger gain follows a ramp as well).
    const Decimated screened = decimate(x, y, relative, factorFor(cells, kScreeningCells));
    const std::vector<std::array<int32_t, 19>> noAnswers;
    const PairingModel coarse(screened.x, screened.y, screened.relative, noAnswers);
    const PairingModel& screen = screened.factor == 1 ? model : coarse;
    for (double cadence : cadences) {
        if (cadence == 1.0) {
            continue;
        }
        std::vector<Candidate> own;
        // Without times, a faster cadence than the capture's (pictures in pairs) is tried on
        // the likeliest line alone: the rests of any sweep look like pictures shown twice.
        for (size_t g = 0; g < (timed || cadence > 1.0 ? primaryGains : 0); ++g) {
            const std::vector<Candidate> atGain =
                startsAt(gains[g], cadence, screen, screened.noiseFloor);
            own.insert(own.end(), atGain.begin(), atGain.end());
        }
        std::sort(own.begin(), own.end(), likelier);
        own.resize(std::min(own.size(), kStartsPerCadence));
        // And the likeliest line at the capture's rate, at this cadence.
        Candidate moved = starts.front();
        moved.p.cadence = cadence;
        own.push_back(moved);
        for (Candidate& c : own) {
            refine(model, x, y, noiseFloor, c.p);
            c.score = model.bestPathLogProbability(c.p) - cadenceCost(c.p);
            starts.push_back(c);
        }
    }
    std::sort(starts.begin(), starts.end(), likelier);
    // Every line scored by the likelihood of the recording summed over its paths.
    for (Candidate& c : starts) {
        c.score = model.logLikelihood(c.p) - cadenceCost(c.p);
    }
    // The likeliest line polished. Hard EM stops at the first pairing that gives back its own
    // line, and a pairing a frame or a few off along the ramps gives back a line a noise, or as
    // many frames of the ramps, off the right one (a pairing late on the rising ramp and early
    // on the falling one is a line shifted, and a run of drops at the turn): the line is moved
    // by fractions of its noise and by whole frames of the lens's change, and refined again,
    // for as long as that makes the recording likelier. The line it leaves stays among the
    // others.
    std::vector<double> moving;
    for (size_t j = 1; j < y.size(); ++j) {
        const double change = std::fabs(y[j] - y[j - 1]);
        if (std::isfinite(change) && change > 0.0) {
            moving.push_back(change);
        }
    }
    const double frameOfRamp = moving.empty() ? 0.0 : quantile(moving, kHalf);
    std::sort(starts.begin(), starts.end(), likelier);
    Candidate polished = starts.front();
    for (int round = 0; round < kPolishRounds; ++round) {
        Candidate better = polished;
        std::vector<double> nudges;
        for (double n : kShiftNudges) {
            nudges.push_back(n * polished.p.sigma);
        }
        for (double n : kRampNudges) {
            nudges.push_back(n * polished.p.gain * frameOfRamp);
        }
        for (double nudge : nudges) {
            Candidate c = polished;
            // A straight line moved: the curve is fitted again on the pairing it gives.
            c.p.shift += nudge;
            c.p.curve = 0.0;
            refine(model, x, y, noiseFloor, c.p);
            c.score = model.bestPathLogProbability(c.p) - cadenceCost(c.p);
            if (c.score > better.score + kPolishEvidence) {
                c.score = model.logLikelihood(c.p) - cadenceCost(c.p);
                if (c.score > better.score + kPolishEvidence) {
                    better = c;
                }
            }
        }
        if (!(better.score > polished.score)) {
            break;
        }
        polished = better;
    }
    if (polished.score > starts.front().score) {
        starts.insert(starts.begin(), polished);
    }
    return starts;
}

}  // namespace fsc_video
