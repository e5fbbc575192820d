// SPDX-License-Identifier: Apache-2.0
// Pairing a video's frames with a capture's queried frames from the pictures (see
// FramePairing.h): the model of PairingModel.h fitted and solved, the pairing judged.
#include "pairing/FramePairing.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "common/Units.h"
#include "pairing/PairingModel.h"
#include "pairing/PresentationSteps.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;

constexpr double kMaximumGain = 20.0;
constexpr double kLensMoveQuantileLow = 0.05;
constexpr double kLensMoveQuantileHigh = 0.95;
constexpr double kMinimumVariance = 1e-18;
// The noise of the downscaled registration is never taken below this (natural log units, 2
// ppm): a recording of a few frames fits its line too closely to tell its noise.
constexpr double kNoiseFloor = 2e-6;
// The noise to start from: a share of the library's breathing over the capture.
constexpr double kStartNoiseShare = 0.01;
constexpr double kMadToSigma = 1.4826;  // median absolute deviation to a Gaussian's sigma
// Starting lines: at most this many levels of the library's scales; the few likeliest refined.
constexpr double kMaxStartLevels = 64.0;
// Another cadence than the capture's own must be likelier by this much (natural log): a few
// drops are not a frame-rate conversion.
constexpr double kOtherCadenceEvidence = 10.0;
// Events the cadence does not account for, at most kFreeEvents or a fifth of the paired frames.
constexpr long kFreeEvents = 2;
constexpr long kEventShareDivisor = 5;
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
// The cadences tried: queried frames per usual interval of the recording (a 30 fps capture
// recorded at 60, 50, 30, 29.97, 25 and 24 fps, and the reverse).
constexpr double kCadences[] = {0.5, 0.6, 0.8, 0.8333333333333334, 1.0, 1.001, 1.2, 1.25, 2.0};
// The frame rates a capture runs at, frames per second: with the recording's rate known, the
// cadences tried are these over it. A cadence this close to 1 is the capture's own.
constexpr double kCaptureRates[] = {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
constexpr double kSameCadence = 2e-4;
// The prior probability of a step the cadence does not say, where the times are honest.
constexpr double kHonestSurprise = 1e-3;
// Other lines the search ended at count for the doubt while their likelihood, tempered by the
// residuals' correlation, is within this much of the chosen one's (natural log); the temper
// never below kLowestTemper.
constexpr double kAlternativeEvidence = 20.0;
constexpr double kLowestTemper = 0.05;
// Above this many cells (video frames times queried frames) the recording is paired through
// a decimated one and a band (see pairFrames); the band's half width in decimation factors
// and frames, and how often it may be doubled.
constexpr double kExactCells = 600000.0;
// Starting lines at another cadence than 1 are screened on the recording decimated to at most
// this many cells; the likeliest few of them refined.
constexpr double kScreeningCells = 20000.0;
constexpr size_t kStartsPerCadence = 2;
constexpr long kBandFactors = 4;
constexpr size_t kBandCadences = 3;  // cadences tried on the whole of a long recording
constexpr long kBandSlack = 24;
constexpr int kBandWidenings = 3;
// The likeliest line is moved by these multiples of its noise in shift, then refined, at most
// kPolishRounds times, kept when the recording gets likelier by kPolishEvidence (natural log).
constexpr double kShiftNudges[] = {-2.0, -1.0, -0.5, 0.5, 1.0, 2.0};
// And by these many frames of the lens's change along its ramps (the median change of the
// library's scale from one queried frame to the next, where it changes).
constexpr double kRampNudges[] = {-4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0};
constexpr int kPolishRounds = 6;
constexpr double kPolishEvidence = 1.0;
// A posterior that risks less than a ppm does not count for the confidence.
constexpr double kMattersPpm = 1.0;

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

// The library's log scale a frame in `state` shows: its queried frame's, or the end frame's
// for the lens resting before or after the capture; NaN for a foreign picture.
double stateScale(const std::vector<double>& y, long state, long first, long last) {
    if (state >= 0) {
        return y[static_cast<size_t>(state)];
    }
    if (state == kBeforeCapture) {
        return y[static_cast<size_t>(first)];
    }
    if (state == kAfterCapture) {
        return y[static_cast<size_t>(last)];
    }
    return NAN;
}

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

// "frames 0-14", "frame 3".
std::string frameSpan(long from, long to) {
    return from == to ? "frame " + std::to_string(from)
                      : "frames " + std::to_string(from) + "-" + std::to_string(to);
}

// The runs of `state` == kForeign, as "frames 0-14, 40-44".
std::string foreignRuns(const std::vector<long>& state) {
    std::string text;
    for (size_t k = 0; k < state.size(); ++k) {
        if (state[k] != kForeign || (k > 0 && state[k - 1] == kForeign)) {
            continue;
        }
        size_t end = k;
        while (end + 1 < state.size() && state[end + 1] == kForeign) {
            ++end;
        }
        const std::string span = frameSpan(static_cast<long>(k), static_cast<long>(end));
        text += text.empty() ? span : ", " + span.substr(span.find(' ') + 1);
    }
    return text;
}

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

// A recording decimated by `factor`: every factor-th video frame against every factor-th
// queried frame, with the noise floor that stands for (every m-th queried frame stands for m
// of them: a video frame between two of them is up to half the lens's change over m frames
// from either).
struct Decimated {
    long factor = 1;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> relative;
    double noiseFloor = kNoiseFloor;
};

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

// The cadences a recording may have: with its frame rate known from its times, a capture at
// any of the common rates recorded at it; without, the common conversions of a 30 fps capture.
std::vector<double> candidateCadences(const std::vector<double>& times) {
    const double usual = usualInterval(times);
    if (!std::isfinite(usual)) {
        return std::vector<double>(std::begin(kCadences), std::end(kCadences));
    }
    std::vector<double> cadences = {1.0};
    for (double rate : kCaptureRates) {
        const double cadence = rate * usual;
        if (std::fabs(cadence - 1.0) > kSameCadence) {
            cadences.push_back(cadence);
        }
    }
    return cadences;
}

// The correlation of neighbouring frames' residuals about the line of `path`, from 0: the
// share of a residual the next frame repeats (a slow drift of the registration, or the camera
// moving towards the scene), which makes the frames' evidence count less than their number.
double residualCorrelation(const std::vector<double>& x, const std::vector<double>& y,
                           const PairingPath& path, const PairingParameters& p) {
    double together = 0.0;
    double alone = 0.0;
    double previous = NAN;
    for (size_t k = 0; k < x.size(); ++k) {
        const long state = path.state[k];
        const double r = state >= 0 ? x[k] - lineAt(p, y[static_cast<size_t>(state)]) : NAN;
        if (std::isfinite(r)) {
            alone += r * r;
            if (std::isfinite(previous)) {
                together += r * previous;
            }
        }
        previous = r;
    }
    return alone > 0.0 ? std::max(0.0, together / alone) : 0.0;
}

// What another cadence than the capture's own costs a line against it (natural log).
double cadenceCost(const PairingParameters& p) {
    return p.cadence == 1.0 ? 0.0 : kOtherCadenceEvidence;
}

// A line, noise and cadence the recording may be at, with the log likelihood of the recording
// there (less the cadence's prior cost).
struct Candidate {
    PairingParameters p;
    double score = -INFINITY;
};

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

// The band of a long recording: around the pairing of the decimated recording `coarse` (every
// `factor`-th video frame against every `factor`-th queried frame), `halfWidth` queried frames
// either side of where each video frame stands.
std::vector<PairingModel::Span> bandAround(const std::vector<long>& coarse, long factor,
                                           double cadence, long frames, long first, long last,
                                           long halfWidth) {
    std::vector<PairingModel::Span> band(static_cast<size_t>(frames));
    double centre = static_cast<double>(first);
    for (long k = 0; k < frames; ++k) {
        const size_t c = static_cast<size_t>(k / factor);
        const long state = coarse[std::min(c, coarse.size() - 1)];
        if (state >= 0) {
            centre = static_cast<double>(state * factor) +
                     static_cast<double>(k - static_cast<long>(c) * factor) * cadence;
        } else if (state == kBeforeCapture) {
            centre = static_cast<double>(first);
        } else if (state == kAfterCapture) {
            centre = static_cast<double>(last);
        }
        const long middle = std::lround(centre);
        band[static_cast<size_t>(k)] = {std::max(first, middle - halfWidth),
                                        std::min(last, middle + halfWidth)};
    }
    return band;
}

// Whether `path` reaches the edge of `band` anywhere the band is narrower than the capture:
// the band may then have cut off the best pairing.
bool touchesEdge(const PairingPath& path, const std::vector<PairingModel::Span>& band, long first,
                 long last) {
    for (size_t k = 0; k < path.state.size(); ++k) {
        const long s = path.state[k];
        if ((s == band[k].lo && band[k].lo > first) || (s == band[k].hi && band[k].hi < last)) {
            return true;
        }
    }
    return false;
}

// Each frame's posterior and expected error taken over the lines the search ended at as well
// as over the paths at the chosen one (`candidates` front, whose solution is `path`): another
// line nearly as likely that pairs a frame elsewhere makes that frame doubtful by the
// difference of the answers, weighted by that line's share of the likelihood. The likelihoods
// are tempered by the residuals' correlation, which makes neighbouring frames' evidence count
// once, not twice.
void doubtOverLines(const PairingModel& model, const std::vector<double>& x,
                    const std::vector<double>& y, const std::vector<Candidate>& candidates,
                    PairingPath& path) {
    const double rho = residualCorrelation(x, y, path, candidates.front().p);
    const double temper = std::max(kLowestTemper, (1.0 - rho) / (1.0 + rho));
    std::vector<std::pair<double, const PairingParameters*>> others;
    double total = 1.0;  // the chosen line's weight, the others relative to it
    for (size_t i = 1; i < candidates.size(); ++i) {
        const double evidence = temper * (candidates[i].score - candidates.front().score);
        if (evidence > -kAlternativeEvidence) {
            others.push_back({exp(evidence), &candidates[i].p});
            total += exp(evidence);
        }
    }
    if (others.empty()) {
        return;
    }
    for (size_t k = 0; k < path.state.size(); ++k) {
        path.posterior[k] /= total;
        path.expectedErrorPpm[k] /= total;
        path.harmfulShare[k] /= total;
    }
    for (const auto& [weight, p] : others) {
        const PairingPath other = model.solve(*p, true);
        const double share = weight / total;
        for (size_t k = 0; k < path.state.size(); ++k) {
            if (other.state[k] == path.state[k]) {
                path.posterior[k] += share * other.posterior[k];
                path.expectedErrorPpm[k] += share * other.expectedErrorPpm[k];
                path.harmfulShare[k] += share * other.harmfulShare[k];
            } else {
                const double difference = model.answerDifferencePpm(path.state[k], other.state[k]);
                path.expectedErrorPpm[k] += share * difference;
                const bool harm = other.state[k] != kForeign && difference > model.harmPpm();
                path.harmfulShare[k] += harm ? share : share * other.harmfulShare[k];
            }
        }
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
    const std::vector<double> x = logarithms(input.videoScale);
    const std::vector<double> y = logarithms(input.queriedScale);
    const std::vector<double> finiteY = finiteValues(y);
    const std::vector<double> finiteX = finiteValues(x);
    if (n == 0 || finiteY.empty() || finiteX.empty()) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
        pairing.reason = n == 0 ? "the video has no frames" : "no frame could be measured";
        return pairing;
    }
    const double spread =
        quantile(finiteY, kLensMoveQuantileHigh) - quantile(finiteY, kLensMoveQuantileLow);
    if (spread * kPpm < kMinimumLensMovePpm) {
        pairing.verdict = PairingVerdict::kNoLensMove;
        return pairing;
    }
    long first = 0;
    while (!std::isfinite(y[static_cast<size_t>(first)])) {
        ++first;
    }
    long last = static_cast<long>(y.size()) - 1;
    while (!std::isfinite(y[static_cast<size_t>(last)])) {
        --last;
    }
    const std::vector<double> relative = relativeIntervals(input.presentationTimes, n);
    // A recording whose frames times queried frames exceed kExactCells is paired in two steps:
    // the model of every m-th video frame against every m-th queried frame (a tenth of the
    // cells or less), then the whole recording within a band around that pairing, widened
    // until the best path stays clear of its edges.
    const long queriedFrames = static_cast<long>(y.size());
    const double cells = static_cast<double>(n) * static_cast<double>(queriedFrames);
    PairingModel model(x, y, relative, input.answers);
    const std::vector<std::array<int32_t, 19>> noAnswers;
    const std::vector<double> cadences = candidateCadences(input.presentationTimes);
    const bool timed = std::isfinite(usualInterval(input.presentationTimes));
    const double surprise =
        intervalsHonest(relative) ? kHonestSurprise : PairingParameters().surprise;
    // The breathing over the capture as the video shows it on a line of `p`'s gain; 1 % of it is
    // the error above which a frame's pairing is in doubt, and the harm the model counts.
    const auto breathingAt = [&](const PairingParameters& p) {
        return (exp(p.gain * (quantile(finiteY, 1.0) - quantile(finiteY, 0.0))) - 1.0) * kPpm;
    };
    PairingParameters best;
    PairingPath path;
    if (cells <= kExactCells) {
        const std::vector<Candidate> candidates =
            fitModel(model, x, y, relative, cadences, timed, surprise, kNoiseFloor);
        best = candidates.front().p;
        model.setHarmPpm(kDoubtShareOfBreathing * breathingAt(best));
        path = model.solve(best, true);
        doubtOverLines(model, x, y, candidates, path);
    } else {
        const long factor = factorFor(cells, kExactCells);
        const Decimated coarseSeries = decimate(x, y, relative, factor);
        const PairingModel coarseModel(coarseSeries.x, coarseSeries.y, coarseSeries.relative,
                                       noAnswers);
        const std::vector<Candidate> coarseFits =
            fitModel(coarseModel, coarseSeries.x, coarseSeries.y, coarseSeries.relative, cadences,
                     timed, surprise, coarseSeries.noiseFloor);
        // The likeliest line of each of the few likeliest cadences on the decimated recording,
        // each banded and refined on the whole one, the likeliest there kept: decimation blurs
        // what tells cadences apart (the rounding of the steps over m frames).
        std::vector<PairingParameters> tried;
        for (const Candidate& c : coarseFits) {
            const bool seen = std::any_of(tried.begin(), tried.end(),
                                          [&](const auto& t) { return t.cadence == c.p.cadence; });
            if (!seen && tried.size() < kBandCadences) {
                tried.push_back(c.p);
            }
        }
        double bestScore = -INFINITY;
        std::vector<PairingModel::Span> bestBand;
        for (PairingParameters p : tried) {
            const PairingPath coarse = coarseModel.solve(p, false);
            long halfWidth = kBandFactors * factor + kBandSlack;
            std::vector<PairingModel::Span> band;
            for (int widening = 0;; ++widening) {
                band = bandAround(coarse.state, factor, p.cadence, n, first, last, halfWidth);
                model.setBand(band);
                refine(model, x, y, kNoiseFloor, p);
                const PairingPath banded = model.solve(p, false);
                if (widening == kBandWidenings ||
                    !touchesEdge(
                        banded,
                        bandAround(coarse.state, factor, p.cadence, n, first, last, halfWidth),
                        first, last)) {
                    break;
                }
                halfWidth *= 2;
            }
            const double score = model.logLikelihood(p) - cadenceCost(p);
            if (score > bestScore) {
                bestScore = score;
                best = p;
                bestBand = band;
            }
        }
        model.setBand(bestBand);
        model.setHarmPpm(kDoubtShareOfBreathing * breathingAt(best));
        path = model.solve(best, true);
    }

    pairing.breathingPpm = breathingAt(best);
    pairing.doubtPpm = kDoubtShareOfBreathing * pairing.breathingPpm;
    pairing.gain = best.gain;
    pairing.shift = best.shift;
    pairing.cadence = best.cadence;
    pairing.noisePpm = best.sigma * kPpm;
    pairing.posterior = path.posterior;
    pairing.expectedErrorPpm = path.expectedErrorPpm;
    pairing.harmfulShare = path.harmfulShare;
    pairing.outside.assign(static_cast<size_t>(n), OutsideCapture::kInside);
    long foreign = 0;
    double low = INFINITY;
    double high = -INFINITY;
    double lowY = INFINITY;
    double highY = -INFINITY;
    for (long k = 0; k < n; ++k) {
        const long s = path.state[static_cast<size_t>(k)];
        OutsideCapture& where = pairing.outside[static_cast<size_t>(k)];
        if (s >= 0) {
            pairing.queried[static_cast<size_t>(k)] = s;
        } else {
            where = s == kBeforeCapture  ? OutsideCapture::kBefore
                    : s == kAfterCapture ? OutsideCapture::kAfter
                                         : OutsideCapture::kForeign;
            foreign += s == kForeign ? 1 : 0;
        }
        const double xk = x[static_cast<size_t>(k)];
        const double yk = stateScale(y, s, first, last);
        if (std::isfinite(xk) && std::isfinite(yk)) {
            low = std::min(low, xk);
            high = std::max(high, xk);
            lowY = std::min(lowY, yk);
            highY = std::max(highY, yk);
        }
    }
    countPairing(pairing);
    pairing.paired = n - static_cast<long>(
                             std::count(pairing.queried.begin(), pairing.queried.end(), kUnpaired));
    // The events the recording's cadence does not account for: steps a whole frame or more
    // from the advance it expects, each stretch of other pictures, and the frames the rounded
    // steps gained or lost on the cadence all told (at 0.96 queried frames a video frame, a
    // step of 0 is the rounding once in 25 frames, not once in two).
    long surprises = 0;
    double rounded = 0.0;  // of the steps within a frame of the advance: their sum less it
    for (size_t k = 1; k < pairing.queried.size(); ++k) {
        const long a = pairing.queried[k - 1];
        const long b = pairing.queried[k];
        if (a != kUnpaired && b != kUnpaired) {
            pairing.events += b != a + 1 ? 1 : 0;
            const double expected = best.cadence * relative[k];
            const double off = static_cast<double>(b - a) - expected;
            if (std::fabs(off) >= 1.0) {
                ++surprises;
            } else {
                rounded += off;
            }
        }
        surprises += path.state[k] == kForeign && path.state[k - 1] != kForeign ? 1 : 0;
    }
    surprises += std::lround(std::fabs(rounded));
    pairing.confidence = 1.0;
    for (long k = 0; k < n; ++k) {
        const double error = pairing.expectedErrorPpm[static_cast<size_t>(k)];
        if (error > pairing.doubtPpm ||
            pairing.harmfulShare[static_cast<size_t>(k)] > kDoubtChance) {
            pairing.doubtful.push_back(k);
        }
        if (error >= kMattersPpm) {
            pairing.confidence =
                std::min(pairing.confidence, pairing.posterior[static_cast<size_t>(k)]);
        }
    }
    // The verdicts: a video mostly of other pictures, or one that shows too little breathing
    // for its frames to tell their place (a still scene, a few frames), is not paired.
    const double shown = high - low;
    const double followed = best.gain * (highY - lowY);
    if (foreign * 2 >= n) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
        pairing.reason = foreignRuns(path.state) + " show another scene or recording";
    } else if ((n - pairing.paired) * 2 > n) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
        pairing.reason = "only " + std::to_string(pairing.paired) + " of its " + std::to_string(n) +
                         " frames follow the capture's queried frames";
    } else if (best.gain < kMinimumGain || !(shown >= kMinimumBreathingNoises * best.sigma) ||
               !(followed >= kMinimumBreathingNoises * best.sigma)) {
        pairing.verdict = PairingVerdict::kNotThisCapture;
        pairing.reason =
            "its pictures show too little breathing to tell their place: " +
            std::to_string(
                static_cast<long>(std::lround(std::isfinite(shown) ? shown * kPpm : 0.0))) +
            " ppm over " + std::to_string(pairing.paired) + " frames, against a noise of " +
            std::to_string(static_cast<long>(std::lround(pairing.noisePpm))) +
            " ppm (a still scene, or too few frames)";
    } else if (surprises > std::max(kFreeEvents, pairing.paired / kEventShareDivisor)) {
        // A recording loses a frame now and then; another recording of another pace can be
        // followed only by skipping all along.
        pairing.verdict = PairingVerdict::kNotThisCapture;
        pairing.reason = "following it takes " + std::to_string(surprises) +
                         " repeated frames, drops or stretches of other pictures in " +
                         std::to_string(pairing.paired) + " frames";
    } else if (foreign > 0) {
        pairing.reason = foreignRuns(path.state) + " show another scene or recording";
    }
    return pairing;
}

std::string cadenceNote(const FramePairing& pairing, const std::vector<double>& times) {
    if (pairing.method != "pictures" || pairing.cadence == 1.0) {
        return "";
    }
    std::vector<double> intervals;
    for (size_t k = 1; k < times.size(); ++k) {
        intervals.push_back(times[k] - times[k - 1]);
    }
    const double usual = quantile(intervals, kHalf);
    if (pairing.cadence == kHalf) {
        std::string text = "every frame twice: ";
        if (usual > 0.0) {
            const double fps = 1.0 / usual;
            return text + "a " + std::to_string(std::lround(fps)) + " fps recording of this " +
                   std::to_string(std::lround(fps * pairing.cadence)) + " fps capture";
        }
        return text + "a recording at twice the rate of this capture";
    }
    char text[160];
    if (usual > 0.0) {
        const double fps = 1.0 / usual;
        snprintf(text, sizeof(text),
                 "frame-rate conversion: a %.4g fps recording of a %.4g fps capture (%.4g queried "
                 "frames a video frame)",
                 fps, fps * pairing.cadence, pairing.cadence);
    } else {
        snprintf(text, sizeof(text), "frame-rate conversion: %.4g queried frames a video frame",
                 pairing.cadence);
    }
    return text;
}

}  // namespace fsc_video
