// SPDX-License-Identifier: Apache-2.0
// The report's verdict and its diagnosis (see ReportVerdict.h).
#include "report/ReportVerdict.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"
#include "common/Units.h"
#include "estimator/MagnificationEstimator.h"

namespace fsc_video {
namespace {

using fsc_common::formatted;
using fsc_common::kPercent;
using fsc_common::kPpm;

// The gain diagnosis says its share in whole percent from this share up.
constexpr double kWholePercentFrom = 100.0;

// Series and summaries are matched by index, and the loop stops at the shorter list. `summary` is
// written only on a match, so callers start it at null and can test it in place of the returned
// pointer.
const MagnificationSeries* seriesNamed(const ReportContent& c, const std::string& name,
                                       const BreathingSummary** summary) {
    for (size_t s = 0; s < c.series.size() && s < c.summaries.size(); ++s) {
        if (c.series[s].name == name) {
            *summary = &c.summaries[s];
            return &c.series[s];
        }
    }
    return nullptr;
}

// Skips values that are not finite; NaN only when none is.
double largest(const std::array<double, kBandCount>& values) {
    double most = NAN;
    for (double v : values) {
        // Written as !(v <= most) because a comparison with NaN is false: the first finite value
        // therefore replaces the initial NaN, where v > most never would. {NaN, 3, 5} gives 3,
        // then 5.
        most = std::isfinite(v) && !(v <= most) ? v : most;
    }
    return most;
}

// The residual of one frame: the largest |m - 1| over `bands`, ppm; NaN where none is a number.
double frameResidual(const BandScales& frame, bool wholeOnly) {
    double most = NAN;
    // Starting at kWholeFrame leaves the whole frame alone only while it is the last band.
    for (int b = wholeOnly ? kWholeFrame : 0; b < kBandCount; ++b) {
        // A magnification of 0.99996 is a residual of 40 ppm, the same as 1.00004.
        const double v = std::fabs(frame[b] - 1.0) * kPpm;
        most = std::isfinite(v) && !(v <= most) ? v : most;
    }
    return most;
}

// Root mean square of the residual over the counted frames in moves (`inMoves` true) or out.
double residualRms(const MagnificationSeries& s, const std::vector<bool>& moving, bool inMoves,
                   bool wholeOnly, int reference) {
    double sum = 0.0;
    int n = 0;
    for (size_t k = 0; k < s.frames.size() && k < moving.size(); ++k) {
        // An empty `counted` means that every frame counts.
        const bool counted = s.counted.empty() || s.counted[k];
        const double r = frameResidual(s.frames[k], wholeOnly);
        // The reference is left out because a frame compared with itself would only pull the mean
        // down.
        if (static_cast<int>(k) != reference && counted && moving[k] == inMoves &&
            std::isfinite(r)) {
            sum += r * r;
            ++n;
        }
    }
    // NaN says that no frame qualified, for example when the capture has no moves; diagnose tests
    // for it before comparing.
    return n > 0 ? std::sqrt(sum / n) : NAN;
}

// Recognises a doubtful pairing by the warning's prefix alone, so whoever writes these warnings
// must keep the text "pairing: " for this diagnosis to work. The first such warning is quoted in
// the verdict.
bool pairingDoubtful(const ReportContent& c, std::string& why) {
    for (const std::string& warning : c.warnings) {
        if (warning.rfind("pairing: ", 0) == 0) {
            why = warning;
            return true;
        }
    }
    return false;
}

// The series that diagnose explains. `wholeOnly` must match how `peakPpm` was taken: the whole
// frame alone for crop, the largest over the bands for warp.
struct Failing {
    const char* name;  // "warp" or "crop"
    const MagnificationSeries* series;
    double peakPpm;
    bool wholeOnly;
};

// The first diagnosis the run supports, in words; sets `which`.
std::string diagnose(const ReportContent& c, const Failing& f, double rawPeak, double floorPpm,
                     Diagnosis& which) {
    // The order of the checks matters, since each relies on the ones before it: a residual says
    // little if the estimator is too coarse, and a fitted gain says little if the frames are
    // paired wrongly. A NaN floor fails the comparison and falls through to the next check.
    const double shareThreshold = kWarpShareOfRaw * rawPeak;
    if (floorPpm > shareThreshold) {
        which = Diagnosis::kEstimator;
        return formatted(
            "the estimator's floor, %.1f ppm, is above the %.0f %% threshold of %.1f ppm: it "
            "cannot judge this video (a scene without texture, blur or heavy compression); "
            "record a sharp, textured scene",
            floorPpm, kWarpShareOfRaw * kPercent, shareThreshold);
    }
    std::string why;
    if (pairingDoubtful(c, why)) {
        which = Diagnosis::kPairing;
        return "the pairing of video and capture is doubtful (" + why +
               "): check the recording against the capture, or give --frame-offset";
    }
    const FramePairing& p = c.pairing.frames;
    // A pairing given by the user is not judged by its gain, and neither is one whose gain is not
    // finite.
    const bool fitted = !c.pairing.given && std::isfinite(p.gain);
    // The left side estimates the breathing that a wrong gain leaves uncorrected: a gain of 1.05
    // with a raw peak of 2000 ppm leaves about 100 ppm. The diagnosis holds when that reaches the
    // set share of the failing peak.
    if (fitted && std::fabs(p.gain - 1.0) * rawPeak >= kGainExplainsShare * f.peakPpm) {
        which = Diagnosis::kGain;
        // Two significant digits (whole percent from 100 % up): a share of a percent is said
        // as it is, not as 0 %.
        const double share = std::fabs(p.gain - 1.0) * kPercent;
        // At 150 the %.2g form would print 1.5e+02, hence the whole-number form for large shares;
        // 0.4 prints as 0.4.
        const std::string amount =
            share >= kWholePercentFrom ? formatted("%.0f", share) : formatted("%.2g", share);
        return formatted(
            "the lens breathes %s %% %s than macro_to_inf_ratio says (the pairing's fitted "
            "gain is %.3f): run calibrate",
            amount.c_str(), p.gain > 1.0 ? "more" : "less", p.gain);
    }
    const std::vector<bool> moving = framesInMoves(c.moves, c.frameCount);
    const double inMoves = residualRms(*f.series, moving, true, f.wholeOnly, c.reference);
    const double still = residualRms(*f.series, moving, false, f.wholeOnly, c.reference);
    // Both sides must hold a number: with no frame in a move, or none outside one, there is
    // nothing to compare.
    if (std::isfinite(inMoves) && std::isfinite(still) && inMoves >= kMoveConcentration * still) {
        which = Diagnosis::kMoves;
        return formatted(
            "%s's residual is concentrated in frames during lens moves (RMS %.1f ppm there, "
            "%.1f ppm in frames without one): check af_time_mus and readout_time_mus",
            f.name, inMoves, still);
    }
    which = Diagnosis::kUnexplained;
    return "no diagnosis fits: the estimator can judge, the pairing is sure, its gain is near 1 "
           "and the residual is not concentrated in lens moves";
}

}  // namespace

// A move at 12.25 marks frames 12 and 13. Frames outside the video are ignored, and a negative
// frame count gives an empty result.
std::vector<bool> framesInMoves(const std::vector<DacMove>& moves, int frameCount) {
    std::vector<bool> moving(static_cast<size_t>(std::max(frameCount, 0)), false);
    for (const DacMove& move : moves) {
        const long first = static_cast<long>(std::floor(move.frame));
        for (long k = first; k <= first + 1; ++k) {
            if (k >= 0 && k < frameCount) {
                moving[static_cast<size_t>(k)] = true;
            }
        }
    }
    return moving;
}

// Warp has to pass on its peak over all bands and on its RMS against the estimator's floor; crop
// has to pass on its whole-frame peak alone. A diagnosis is sought only after a failure.
Verdict judgeReport(const ReportContent& c) {
    Verdict v;
    const BreathingSummary* raw = nullptr;
    const BreathingSummary* crop = nullptr;
    const BreathingSummary* warp = nullptr;
    seriesNamed(c, "raw", &raw);
    const MagnificationSeries* cropSeries = seriesNamed(c, "crop", &crop);
    const MagnificationSeries* warpSeries = seriesNamed(c, "warp", &warp);
    // Without all three series there is nothing to compare, and the untouched Verdict is returned.
    // Past this point cropSeries and warpSeries are not null, since seriesNamed sets a summary
    // only when it also returns its series.
    if (raw == nullptr || crop == nullptr || warp == nullptr) {
        return v;
    }
    v.judged = true;
    const double rawPeak = largest(raw->peakPpm);
    const double floorPpm = largest(warpSeries->floorPpm);
    const double warpPeak = largest(warp->peakPpm);
    // The floor is the spread of one registration: it bounds warp's RMS residual over the
    // frames, not its peak, the largest of hundreds of registrations (which a right compensation
    // of a short H.264 recording put at 7 times the floor, and failed or passed as the floor's
    // own estimate fell).
    const double warpRms = largest(warp->rmsPpm);
    const double shareBound = kWarpShareOfRaw * rawPeak;
    const double floorBound = kFloorMultiple * floorPpm;
    // This is the figure to show, not the test itself. With a share bound of 100 ppm and a floor
    // bound of 60 ppm it is 60, yet a warp peak of 80 still passes if the RMS is at most 60.
    v.warpThresholdPpm = std::isfinite(floorBound) ? std::min(shareBound, floorBound) : shareBound;
    const double rawMean = raw->peakPpm[kWholeFrame];
    const double cropMean = crop->peakPpm[kWholeFrame];
    v.cropThresholdPpm = kCropShareOfRaw * rawMean;
    // A NaN peak fails, because its comparison is false. Without a finite floor the RMS condition
    // is dropped and the peak decides alone.
    const bool warpPasses =
        warpPeak <= shareBound && (!std::isfinite(floorBound) || warpRms <= floorBound);
    const bool cropPasses = cropMean <= v.cropThresholdPpm;
    v.pass = warpPasses && cropPasses;

    const std::string warpWords = formatted(
        "warp's residual peak %.1f ppm %s %.1f ppm (%.0f %% of raw's %.1f) and its RMS %.1f ppm "
        "%s %.1f ppm (%.0f × the estimator's floor %.1f)",
        warpPeak, warpPeak <= shareBound ? "≤" : ">", shareBound, kWarpShareOfRaw * kPercent,
        rawPeak, warpRms, warpRms <= floorBound ? "≤" : ">", floorBound, kFloorMultiple, floorPpm);
    const std::string cropWords =
        formatted("crop's frame-mean peak %.1f ppm %s %.1f ppm (%.0f %% of raw's %.1f)", cropMean,
                  cropPasses ? "≤" : ">", v.cropThresholdPpm, kCropShareOfRaw * kPercent, rawMean);
    v.reason = warpWords + "; " + cropWords;
    if (!v.pass) {
        // When both fail, warp is the one diagnosed. It is also chosen when its peak passes and
        // only its RMS is too high.
        const Failing failing = warpPasses ? Failing{"crop", cropSeries, cropMean, true}
                                           : Failing{"warp", warpSeries, warpPeak, false};
        v.reason += "; " + diagnose(c, failing, rawPeak, floorPpm, v.diagnosis);
    }
    // Built last, so that the line carries the diagnosis appended to the reason above.
    v.line = std::string("verdict: ") + (v.pass ? "PASS" : "FAIL") + " — " + v.reason;
    return v;
}

}  // namespace fsc_video
