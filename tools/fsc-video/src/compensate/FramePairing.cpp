// SPDX-License-Identifier: Apache-2.0
// Pairing a video's frames with a capture's queried frames from the pictures (see
// FramePairing.h): the model of PairingModel.h fitted and solved, the pairing judged.
#include "compensate/FramePairing.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "Units.h"
#include "compensate/PairingModel.h"
#include "compensate/PresentationSteps.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;

constexpr double kMaximumGain = 20.0;
constexpr double kLensMoveQuantileLow = 0.05;
constexpr double kLensMoveQuantileHigh = 0.95;
constexpr double kMinimumVariance = 1e-18;
// The noise of the downscaled registration is never taken below this (natural log units, 2
// ppm): a recording of a few frames fits its line too closely to tell its noise.
constexpr double kNoiseFloor = 2e-6;
// Frames whose rows' scales differ by at most this share (of the sigma the spread adds) count
// as resting for the noise, once there are so many of them.
constexpr double kRestingRowSpread = 1e-5;
constexpr size_t kRestingFramesForNoise = 5;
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
// A starting gain this close to 1 is not tried apart from 1.
constexpr double kSameGain = 0.05;
constexpr size_t kRefinedStarts = 8;
constexpr int kRefits = 8;
// The cadences tried: queried frames per usual interval of the recording (a 30 fps capture
// recorded at 60, 50, 30, 29.97, 25 and 24 fps, and the reverse).
constexpr double kCadences[] = {0.5, 0.6, 0.8, 0.8333333333333334, 1.0, 1.001, 1.2, 1.25, 2.0};
// Above this many cells (video frames times queried frames) the recording is paired through
// a decimated one and a band (see pairFrames); the band's half width in decimation factors
// and frames, and how often it may be doubled.
constexpr double kExactCells = 600000.0;
constexpr long kBandFactors = 4;
constexpr long kBandSlack = 24;
constexpr int kBandWidenings = 3;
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
void refit(const PairingModel& model, const std::vector<double>& x, const std::vector<double>& y,
           const PairingPath& path, double noiseFloor, PairingParameters& p) {
    std::vector<double> px;
    std::vector<double> py;
    std::vector<double> moving;  // per pair: the share of its row spread in its sigma
    // Frames before and after the capture are left out: the lens may move there unknown to
    // the library.
    for (size_t k = 0; k < x.size(); ++k) {
        const long state = path.state[k];
        if (state >= 0 && std::isfinite(x[k]) && std::isfinite(y[static_cast<size_t>(state)])) {
            px.push_back(x[k]);
            py.push_back(y[static_cast<size_t>(state)]);
            moving.push_back(PairingModel::rowSpreadShare() * model.rowSpread(state));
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
    // The noise of the pictures alone: the spread about the line of the frames whose rows
    // share one scale (the lens at rest), where there are enough of them; else of every
    // frame.
    std::vector<double> residuals;
    std::vector<double> resting;
    for (size_t i = 0; i < px.size(); ++i) {
        const double r = std::fabs(px[i] - lineAt(p, py[i]));
        residuals.push_back(r);
        if (moving[i] <= kRestingRowSpread) {
            resting.push_back(r);
        }
    }
    if (resting.size() >= kRestingFramesForNoise) {
        residuals.swap(resting);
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
        refit(model, x, y, path, noiseFloor, p);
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

// The line, noise and cadence the recording is likeliest at under `model` (of the series `x`
// and `y`), its noise never below `noiseFloor`.
PairingParameters fitModel(const PairingModel& model, const std::vector<double>& x,
                           const std::vector<double>& y, double noiseFloor) {
    const std::vector<double> finiteY = finiteValues(y);
    const std::vector<double> finiteX = finiteValues(x);
    const double spread =
        quantile(finiteY, kLensMoveQuantileHigh) - quantile(finiteY, kLensMoveQuantileLow);

    // Starting lines. The video is measured against one of its frames, which shows no
    // magnification of its own (x = 0 there, or the median frame where that one failed), so
    // the line passes through 0 at that frame's queried frame: a start for every level of the
    // library's scales, no further apart than the starting noise (a line a step of the lens off
    // holds a pairing a frame off), at gain 1 and at the ratio of the spreads (a lens that
    // breathes more than its calibration says shows more; a recording of part of the capture
    // less). Each is screened by its most probable path; the likeliest few refined.
    const double videoSpread =
        quantile(finiteX, kLensMoveQuantileHigh) - quantile(finiteX, kLensMoveQuantileLow);
    const double startGain = std::clamp(videoSpread / spread, kMinimumGain, kMaximumGain);
    const bool anchored = std::isfinite(x.front());
    const double anchor = anchored ? x.front() : quantile(finiteX, kHalf);
    std::vector<double> levels = finiteY;
    std::sort(levels.begin(), levels.end());
    const double range = levels.back() - levels.front();
    struct Start {
        double likelihood;
        PairingParameters p;
    };
    std::vector<Start> starts;
    for (double gain : {1.0, startGain}) {
        const double sigma = std::max(noiseFloor, kStartNoiseShare * spread * gain);
        const double spacing = std::max(sigma / gain, range / kMaxStartLevels);
        double previous = -INFINITY;
        for (double level : levels) {
            if (level - previous < spacing) {
                continue;
            }
            previous = level;
            PairingParameters p;
            p.gain = gain;
            p.pivot = kHalf * (levels.front() + levels.back());
            p.shift = anchor - gain * level;
            p.sigma = sigma;
            starts.push_back({model.bestPathLogProbability(p), p});
        }
        if (std::fabs(startGain - 1.0) < kSameGain) {
            break;
        }
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.likelihood > b.likelihood; });
    starts.resize(std::min(starts.size(), kRefinedStarts));
    PairingParameters best;
    double bestLikelihood = -INFINITY;
    for (Start& start : starts) {
        refine(model, x, y, noiseFloor, start.p);
        const double likelihood = model.bestPathLogProbability(start.p);
        if (likelihood > bestLikelihood) {
            bestLikelihood = likelihood;
            best = start.p;
        }
    }
    // The cadence the recording is likeliest at, and the line refitted there.
    double bestCadence = best.cadence;
    for (double cadence : kCadences) {
        PairingParameters p = best;
        p.cadence = cadence;
        const double likelihood =
            model.bestPathLogProbability(p) - (cadence == 1.0 ? 0.0 : kOtherCadenceEvidence);
        if (likelihood > bestLikelihood) {
            bestLikelihood = likelihood;
            bestCadence = cadence;
        }
    }
    if (bestCadence != best.cadence) {
        best.cadence = bestCadence;
        refine(model, x, y, noiseFloor, best);
    }
    return best;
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
    PairingParameters best;
    PairingPath path;
    if (cells <= kExactCells) {
        best = fitModel(model, x, y, kNoiseFloor);
        path = model.solve(best, true);
    } else {
        const long factor = static_cast<long>(ceil(sqrt(cells / kExactCells)));
        const std::vector<double> cx = decimated(x, factor);
        const std::vector<double> cy = decimated(y, factor);
        const std::vector<double> crelative = decimatedIntervals(relative, factor);
        const std::vector<std::array<int32_t, 19>> noAnswers;
        const PairingModel coarseModel(cx, cy, crelative, noAnswers);
        // Every m-th queried frame stands for m of them: a video frame between two of them
        // is up to half the lens's change over m frames from either.
        std::vector<double> changes;
        for (size_t j = 1; j < y.size(); ++j) {
            if (std::isfinite(y[j]) && std::isfinite(y[j - 1])) {
                changes.push_back(std::fabs(y[j] - y[j - 1]));
            }
        }
        const double coarseFloor =
            std::max(kNoiseFloor, kHalf * static_cast<double>(factor) * quantile(changes, kHalf));
        best = fitModel(coarseModel, cx, cy, coarseFloor);
        const PairingPath coarse = coarseModel.solve(best, false);
        long halfWidth = kBandFactors * factor + kBandSlack;
        for (int widening = 0;; ++widening) {
            model.setBand(
                bandAround(coarse.state, factor, best.cadence, n, first, last, halfWidth));
            refine(model, x, y, kNoiseFloor, best);
            path = model.solve(best, true);
            if (widening == kBandWidenings ||
                !touchesEdge(
                    path, bandAround(coarse.state, factor, best.cadence, n, first, last, halfWidth),
                    first, last)) {
                break;
            }
            halfWidth *= 2;
        }
    }

    pairing.gain = best.gain;
    pairing.shift = best.shift;
    pairing.cadence = best.cadence;
    pairing.noisePpm = best.sigma * kPpm;
    pairing.posterior = path.posterior;
    pairing.expectedErrorPpm = path.expectedErrorPpm;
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
    // from the advance it expects, and each stretch of other pictures.
    long surprises = 0;
    for (size_t k = 1; k < pairing.queried.size(); ++k) {
        const long a = pairing.queried[k - 1];
        const long b = pairing.queried[k];
        if (a != kUnpaired && b != kUnpaired) {
            pairing.events += b != a + 1 ? 1 : 0;
            const double expected = best.cadence * relative[k];
            surprises += std::fabs(static_cast<double>(b - a) - expected) >= 1.0 ? 1 : 0;
        }
        surprises += path.state[k] == kForeign && path.state[k - 1] != kForeign ? 1 : 0;
    }
    // The breathing over the capture as this video shows it, and the doubt threshold.
    pairing.breathingPpm =
        (exp(best.gain * (quantile(finiteY, 1.0) - quantile(finiteY, 0.0))) - 1.0) * kPpm;
    pairing.doubtPpm = std::max(kDoubtShareOfBreathing * pairing.breathingPpm,
                                kDoubtNoiseMultiple * pairing.noisePpm);
    pairing.confidence = 1.0;
    for (long k = 0; k < n; ++k) {
        const double error = pairing.expectedErrorPpm[static_cast<size_t>(k)];
        if (error > pairing.doubtPpm) {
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
