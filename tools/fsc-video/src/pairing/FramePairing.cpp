// SPDX-License-Identifier: Apache-2.0
// Pairing a video's frames with a capture's queried frames from the pictures (see
// FramePairing.h): the model of PairingModel.h fitted and solved, the pairing judged.
#include "pairing/FramePairing.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "common/Units.h"
#include "pairing/LineFit.h"
#include "pairing/PairingModel.h"
#include "pairing/PresentationSteps.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;

// Events the cadence does not account for, at most kFreeEvents or a fifth of the paired frames.
constexpr long kFreeEvents = 2;
constexpr long kEventShareDivisor = 5;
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
// A posterior that risks less than a ppm does not count for the confidence.
constexpr double kMattersPpm = 1.0;
// A long recording's band: its half width in decimation factors and frames, how often it may
// be doubled, and the cadences tried on the whole of it.
constexpr long kBandFactors = 4;
constexpr size_t kBandCadences = 3;
constexpr long kBandSlack = 24;
constexpr int kBandWidenings = 3;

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
                if (widening == kBandWidenings || !touchesEdge(banded, band, first, last)) {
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
