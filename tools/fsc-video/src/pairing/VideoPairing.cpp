// SPDX-License-Identifier: Apache-2.0
// The pairing pass over a video (see VideoPairing.h).
#include "pairing/VideoPairing.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "ExitStatus.h"
#include "Progress.h"
#include "ThreadBudget.h"
#include "common/ErrorReport.h"
#include "estimator/MagnificationEstimator.h"
#include "io/VideoInput.h"
#include "pairing/PairingFile.h"
#include "pairing/VideoGeometry.h"
#include "pool/WorkerPool.h"

namespace fsc_video {
namespace {

// Measures how much a video's frames are magnified against its first one, aligns those scales with
// the mean scales of a capture's queried frames, and puts the outcome into words, warnings and CSV
// rows. The measuring pass runs first and fills a VideoSeries indexed by frame position. The
// pairing step then reads that series and fills a FramePairing, from which the text functions
// work. NaN marks a scale that is not known, so that lists keep one entry per position instead of
// closing up. Steps that can fail return an exit status and leave the reason in a string of the
// caller's.
constexpr double kChanceToPercent = 100.0;
// Registrations in flight at once: each adds some 19 MB to the pass at 640x360 (ECC's float
// images of the frame, its gradients and the six of its affine Jacobian, measured: 207 MB
// resident with four, 282 to 286 with eight), so that all the cores of a large machine would
// hold more than the rest of the pass. Seven keep a 10-minute 1080p recording's pass under the
// second pass's memory, with the frames queued ahead of them (eight peaked at 303 MB).
constexpr size_t kPairingThreads = 7;

// The frame as the downscaled pass registers it: grey, at most kPairingColumns wide.
cv::Mat pairingFrame(const cv::Mat& frame) {
    cv::Mat grey = greyCopy(frame);
    if (grey.cols <= kPairingColumns) {
        return grey;
    }
    // One factor serves both axes, so the aspect ratio stays: 1920x1080 is scaled by 640/1920, a
    // third, to 640x360. A narrower frame has returned above at its own size and is not enlarged.
    const double factor = static_cast<double>(kPairingColumns) / grey.cols;
    cv::Mat small;
    cv::resize(grey, small, cv::Size(), factor, factor, cv::INTER_AREA);
    return small;
}

cv::Size inputSize(const QueriedFrame& frame) {
    return cv::Size(frame.frame.w_input, frame.frame.h_input);
}

// Per queried frame, whether the video can show its input image: the part `crop` of it where
// one is named, else frames of its size where the capture has any (so that of two sessions
// the video's own is found), else a copy scaled at its aspect ratio (a phone's recording). A
// frame without the whole geometry fits.
std::vector<bool> framesFitting(const std::vector<QueriedFrame>& frames, cv::Size size,
                                const std::optional<cv::Rect>& crop) {
    // Decided over the whole list before any frame is judged, since one frame of the video's own
    // size rules out scaled copies for all the others. With a crop the sizes are not compared at
    // all.
    const bool exact =
        !crop && std::any_of(frames.begin(), frames.end(), [&](const QueriedFrame& f) {
            return f.hasGeometry && inputSize(f) == size;
        });
    std::vector<bool> fits;
    cv::Size last;
    bool lastFits = false;
    for (const QueriedFrame& f : frames) {
        const cv::Size input = inputSize(f);
        if (!f.hasGeometry || (!crop && input == size)) {
            fits.push_back(true);
            continue;
        }
        // Neighbouring frames of one size share a single fit. The empty starting size goes with a
        // false answer, so an input of 0 x 0 never enters here and does not fit.
        if (input != last) {
            FrameGeometry geometry;
            std::string reason;
            last = input;
            // With a 1280x720 video, a capture holding both 1920x1080 and 1280x720 frames makes
            // `exact` true, and the larger ones are refused here. Had it only the larger ones,
            // fitVideoGeometry would decide. Its geometry and reason are dropped, as only the
            // verdict counts.
            lastFits = !exact && input.width > 0 && input.height > 0 &&
                       fitVideoGeometry(size, input, crop, geometry, reason);
        }
        fits.push_back(lastFits);
    }
    return fits;
}

// `format` must take exactly one double. Text beyond 47 characters is cut off, not written past
// the buffer.
std::string number(double value, const char* format) {
    char text[48];
    snprintf(text, sizeof(text), format, value);
    return text;
}

}  // namespace

int loadCaptureFrames(const std::string& path, const std::optional<FSC_INIT_STRUCT>& calibration,
                      std::vector<QueriedFrame>& frames, std::string& error) {
    // A new CaptureLoad value needs its own case, as a value without one would drop out of the
    // switch and be returned as kExitOk.
    switch (loadQueriedFrames(path, calibration ? &*calibration : nullptr, frames, error)) {
        case CaptureLoad::kOk:
            break;
        case CaptureLoad::kUnreadable:
            return kExitUnreadableInput;
        case CaptureLoad::kNoCalibration:
            return kExitNoCalibration;
    }
    return kExitOk;
}

int measureVideoSeries(const std::string& path, VideoSeries& series, std::string& error,
                       int laterPasses, const FrameStack* inHand) {
    // Clears what an earlier call left, since the times below are appended and would otherwise
    // follow the old ones.
    series = VideoSeries();
    VideoInput reader;
    const int opened = exitStatusOf(reader.open(path, inHand, error));
    if (opened != kExitOk) {
        return opened;
    }
    series.size = reader.size();
    cv::Mat frame;
    reader.read(frame);
    // The first frame read is the reference of every registration, so it goes through the same
    // downscaling as the frames compared with it.
    const MagnificationEstimator estimator(pairingFrame(frame));
    // Indexed by position: frames a PNG sequence lacks keep their place, not a number.
    series.scale.assign(static_cast<size_t>(reader.position()) + 1, NAN);
    // The reference has magnification 1 to itself. If a sequence starts at position 2, the list is
    // now NaN, NaN, 1.
    series.scale.back() = 1.0;
    // A recording's frames come one position after another, so its times line up with them.
    const bool timed = reader.hasPresentationTimes();
    // Every frame read is reported, so that a cancelled command stops within a frame's decoding
    // and the registrations in flight.
    const int total = reader.expectedLength() * (1 + laterPasses);
    // The total covers the later passes too: 300 expected frames and one later pass make 600, so
    // this pass brings the progress to about half.
    reportProgress(1, total);
    if (timed) {
        series.presentationTimes.push_back(reader.presentationTime());
    }
    // Each frame is decoded and downscaled on this thread and registered on a worker, so that
    // the decoding, about a third of the pass at 1080p, overlaps the registrations; the pool's
    // queue bounds the frames decoded ahead. The pairing takes the whole frame's magnification
    // alone, so the bands are not registered.
    const size_t threads = std::min({coreCount(), kPairingThreads, estimator.registeringThreads()});
    // Guards series.scale, which the workers write and may reallocate. The presentation times need
    // no lock, as this thread alone appends them.
    std::mutex scales;
    // Declared after the estimator and the mutex, so it is destroyed before them. When a
    // cancellation or a failed job unwinds from the loop, its destructor joins the workers while
    // all that their jobs refer to still exists.
    WorkerPool pool(threads);
    while (reader.read(frame)) {
        const cv::Mat small = pairingFrame(frame);
        const size_t at = static_cast<size_t>(reader.position());
        if (timed) {
            series.presentationTimes.push_back(reader.presentationTime());
        }
        reportProgress(reader.position() + 1, total);
        // `small` and `at` are captured by value because the loop moves on before the job runs;
        // the copied cv::Mat shares the pixels and keeps them alive. push() blocks while the queue
        // is full: with seven workers, seven frames are registered, seven wait and one is in hand.
        // It also throws on cancellation or an earlier job's failure.
        pool.push([&estimator, &scales, &series, small, at] {
            // Done before the lock is taken, so that registrations overlap and only the store is
            // serialised.
            const Magnification m = estimator.estimate(small, BandSet::kWholeFrameOnly);
            const std::lock_guard<std::mutex> hold(scales);
            // Jobs can finish out of order. If frame 5 ends before frame 4, the list grows to six
            // entries with NaN at 4 until that job writes it. The test keeps a late, lower
            // position from shrinking the list.
            if (series.scale.size() <= at) {
                series.scale.resize(at + 1, NAN);
            }
            // A registration that did not converge still takes its slot, so the list reaches the
            // last position read and its length can serve as the video's frame count.
            series.scale[at] = m.converged ? m.scale[kWholeFrame] : NAN;
        });
    }
    // Must come before anyone reads the scales: until it returns, workers may still be writing
    // them. It also throws again what a job threw.
    pool.wait();
    // read() ends the loop both at the end of the video and on a failure; only failure() tells the
    // two apart.
    if (!reader.failure().empty()) {
        error = reader.failure();
        return kExitUnreadableInput;
    }
    return kExitOk;
}

std::vector<double> queriedScales(const std::vector<QueriedFrame>& frames, cv::Size size,
                                  const std::optional<cv::Rect>& crop) {
    const std::vector<bool> fits = framesFitting(frames, size, crop);
    std::vector<double> scales;
    for (size_t i = 0; i < frames.size(); ++i) {
        // A frame that does not fit keeps its place as NaN, so that index i still means queried
        // frame i in the pairing.
        scales.push_back(fits[i] ? static_cast<double>(frames[i].meanScale) : NAN);
    }
    return scales;
}

int pairVideo(const std::vector<QueriedFrame>& frames, const VideoSeries& series,
              const std::optional<cv::Rect>& crop, long videoFrames,
              std::optional<long> forcedOffset, FramePairing& pairing, std::string& warning,
              std::string& error) {
    const long queried = static_cast<long>(frames.size());
    warning.clear();
    // A forced offset wins before anything is judged, so it also works where the registration
    // failed or the sizes do not match.
    if (forcedOffset) {
        pairing = offsetPairing(videoFrames, queried, *forcedOffset);
        return kExitOk;
    }
    const std::vector<bool> fits = framesFitting(frames, series.size, crop);
    bool anyFits = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        // framesFitting lets a frame without geometry pass, but that is no evidence of a match, so
        // it does not count here. A capture made of such frames alone is paired by count.
        anyFits = anyFits || (frames[i].hasGeometry && fits[i]);
    }
    if (!anyFits) {
        pairing = offsetPairing(videoFrames, queried, 0);
        return kExitOk;
    }
    // Pictures the registration cannot follow tell nothing: a scene without texture.
    const long registered = std::count_if(series.scale.begin(), series.scale.end(),
                                          [](double v) { return std::isfinite(v); });
    // Doubling avoids a rounded half: of 101 positions, 50 registered are refused and 51 go on.
    // Positions missing from a PNG sequence count as not registered.
    if (registered * 2 < static_cast<long>(series.scale.size())) {
        error = "registration did not converge on " +
                std::to_string(static_cast<long>(series.scale.size()) - registered) + " of the " +
                std::to_string(series.scale.size()) +
                " frames, so the pictures cannot pair them with the capture: the scene needs "
                "texture, in focus (--frame-offset K pairs by count)";
        return kExitEstimatorFailed;
    }
    PairingInput input;
    input.videoScale = series.scale;
    input.queriedScale = queriedScales(frames, series.size, crop);
    for (const QueriedFrame& f : frames) {
        std::array<int32_t, FSC_SCALE_LIST_COUNT> answers;
        std::copy(std::begin(f.scaleList.scaleList), std::end(f.scaleList.scaleList),
                  answers.begin());
        // Added for every queried frame, fitting or not, so that the answers run parallel to
        // queriedScale.
        input.answers.push_back(answers);
    }
    input.presentationTimes = series.presentationTimes;
    pairing = pairFrames(input);
    // The result of pairFrames is replaced as a whole here, and the call succeeds with a warning
    // instead of an error.
    if (pairing.verdict == PairingVerdict::kNoLensMove) {
        pairing = timestampPairing(series.presentationTimes, videoFrames, queried, 0);
        warning = std::string("the capture's lens hardly moves (its scales span less than ") +
                  number(kMinimumLensMovePpm, "%.0f") +
                  " ppm), so the pictures cannot tell the pairing; paired " +
                  (series.presentationTimes.empty()
                       ? "by count from queried frame 0 (--frame-offset K picks another start)"
                       : "by the presentation times from queried frame 0");
        return kExitOk;
    }
    if (pairing.verdict == PairingVerdict::kNotThisCapture) {
        error = "the video does not follow the capture at any pairing: " + pairing.reason +
                "; a still scene, or another recording (--frame-offset K pairs by count all "
                "the same)";
        return kExitNotThisCapture;
    }
    return kExitOk;
}

std::string pairingWords(const FramePairing& p) {
    std::string line = "offset " + std::to_string(p.offset) + ", " + std::to_string(p.dropped) +
                       " frame" + (p.dropped == 1 ? "" : "s") + " dropped, " +
                       std::to_string(p.repeated) + " repeated";
    const long unpaired = std::count(p.queried.begin(), p.queried.end(), kUnpaired);
    if (unpaired > 0) {
        const auto count = [&](OutsideCapture where) {
            return std::count(p.outside.begin(), p.outside.end(), where);
        };
        const long before = count(OutsideCapture::kBefore);
        const long after = count(OutsideCapture::kAfter);
        const long foreign = count(OutsideCapture::kForeign);
        line += ", " + std::to_string(unpaired) + " video frame" + (unpaired == 1 ? "" : "s") +
                " without a queried frame";
        // The reasons are given only where the pairing placed some of the frames. Zero counts are
        // skipped: 3 before, 0 after and 2 foreign read "(3 before the capture, 2 of another
        // scene)".
        if (before + after + foreign > 0) {
            std::string parts;
            for (const auto& [n, what] :
                 {std::pair<long, const char*>{before, "before the capture"},
                  {after, "after the capture"},
                  {foreign, "of another scene"}}) {
                if (n > 0) {
                    parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
                }
            }
            line += " (" + parts + ")";
        }
    }
    if (p.method == "pictures" && !p.posterior.empty()) {
        // The least certain frame: the largest compensation error its pairing risks.
        size_t worst = 0;
        // The strict comparison names the first frame among equals. The index found is used on the
        // posterior too, so both lists must be equally long.
        for (size_t k = 1; k < p.expectedErrorPpm.size(); ++k) {
            if (p.expectedErrorPpm[k] > p.expectedErrorPpm[worst]) {
                worst = k;
            }
        }
        line += ", least certain frame " + std::to_string(worst) + " (posterior " +
                number(p.posterior[worst], "%.3f") + ", expected error " +
                number(p.expectedErrorPpm[worst], "%.1f") + " ppm), " +
                std::to_string(p.doubtful.size()) + " doubtful (above " +
                number(p.doubtPpm, "%.0f") + " ppm), noise " + number(p.noisePpm, "%.1f") + " ppm";
    }
    // Other methods are printed as they are stored, so changing such a string changes what the
    // user reads.
    return line + " (from the " + (p.method == "--frame-offset" ? "offset given" : p.method) + ")";
}

std::string pairingLine(const FramePairing& pairing) {
    return "pairing: " + pairingWords(pairing);
}

std::string doubtfulWarning(const FramePairing& p) {
    if (p.doubtful.empty()) {
        return "";
    }
    std::string frames;
    constexpr size_t kNamedFrames = 8;
    for (size_t i = 0; i < p.doubtful.size() && i < kNamedFrames; ++i) {
        const long k = p.doubtful[i];
        // A pairing may carry no share for this frame, which then shows as 0.0 %. A share of 0.034
        // shows as 3.4 %.
        const double chance = k < static_cast<long>(p.harmfulShare.size())
                                  ? p.harmfulShare[static_cast<size_t>(k)]
                                  : 0.0;
        frames += (i > 0 ? ", " : "") + std::to_string(k) + " (" +
                  number(p.expectedErrorPpm[static_cast<size_t>(k)], "%.0f") + " ppm, " +
                  number(chance * kChanceToPercent, "%.1f") + " %)";
    }
    // With 11 doubtful frames, eight are listed and "and 3 more" follows.
    if (p.doubtful.size() > kNamedFrames) {
        frames += " and " + std::to_string(p.doubtful.size() - kNamedFrames) + " more";
    }
    return std::to_string(p.doubtful.size()) + " video frame" +
           (p.doubtful.size() == 1 ? "" : "s") +
           " paired with doubt (the compensation error their pairing risks, or the chance of an "
           "error above " +
           number(p.doubtPpm, "%.0f") + " ppm, is too high): " + frames +
           "; the pairing CSV gives each frame's posterior (--pairing)";
}

int reportPairingFindings(const FramePairing& pairing, const std::vector<double>& times) {
    const std::string cadence = cadenceNote(pairing, times);
    if (!cadence.empty()) {
        fsc_common::reportNote(cadence);
    }
    // `reason` has two uses: on a refused pairing it explains the refusal, which pairVideo puts in
    // its error, and on an accepted one it describes what was left out. The verdict tells them
    // apart.
    if (pairing.verdict == PairingVerdict::kPaired && !pairing.reason.empty()) {
        fsc_common::reportWarning(pairing.reason + ": left without a queried frame");
    }
    const std::string doubt = doubtfulWarning(pairing);
    if (doubt.empty()) {
        return kExitOk;
    }
    // Doubt alone changes the exit status; the cadence note and the warning above leave it at
    // kExitOk.
    fsc_common::reportWarning(doubt);
    return kExitDoubtfulPairing;
}

std::string pairingCsv(const FramePairing& pairing, const std::vector<QueriedFrame>& frames,
                       const VideoSeries& series) {
    std::string text =
        "video_frame,queried_frame,capture_line,matched_scale,measured_scale,posterior,"
        "expected_error_ppm,outside,doubtful\n";
    // Indexed by the numeric value of OutsideCapture, so the words must keep the order of its
    // enumerators.
    static const char* const kOutsideWords[] = {"", "before", "after", "foreign"};
    // Each row has nine fields, and each branch writes its commas even when it has no value. An
    // unpaired frame 5 measured at 1.0002 before the capture, without a posterior, gives
    // "5,,,,1.0002,,,before,".
    for (size_t k = 0; k < pairing.queried.size(); ++k) {
        const long j = pairing.queried[k];
        text += std::to_string(k) + ",";
        if (j != kUnpaired) {
            const QueriedFrame& f = frames[static_cast<size_t>(j)];
            text += std::to_string(j) + "," + std::to_string(f.line) + "," +
                    number(static_cast<double>(f.meanScale), "%.9g");
        } else {
            text += ",,";
        }
        text += ",";
        // A scale that is NaN or beyond the measured list becomes an empty field, so no "nan"
        // reaches the CSV.
        if (k < series.scale.size() && std::isfinite(series.scale[k])) {
            text += number(series.scale[k], "%.9g");
        }
        text += ",";
        if (k < pairing.posterior.size()) {
            text += number(pairing.posterior[k], "%.6f") + "," +
                    number(pairing.expectedErrorPpm[k], "%.3f");
        } else {
            text += ",";
        }
        text += ",";
        if (k < pairing.outside.size()) {
            text += kOutsideWords[static_cast<int>(pairing.outside[k])];
        }
        text += ",";
        if (k < pairing.posterior.size()) {
            // The binary search needs the doubtful frames in ascending order. Without a posterior
            // the field stays empty, which differs from a 0 for a frame judged and found certain.
            const bool doubtful = std::binary_search(pairing.doubtful.begin(),
                                                     pairing.doubtful.end(), static_cast<long>(k));
            text += doubtful ? "1" : "0";
        }
        text += "\n";
    }
    return text;
}

int measureAndPairVideo(const std::string& path, const std::vector<QueriedFrame>& frames,
                        const std::optional<cv::Rect>& crop, std::optional<long> forcedOffset,
                        VideoSeries& series, FramePairing& pairing, std::string& warning,
                        std::string& error, const std::string& pairingFile, int laterPasses,
                        const FrameStack* inHand) {
    // Runs even when the pairing comes from a file or a forced offset, because the length of the
    // series is the frame count that both need.
    const int measured = measureVideoSeries(path, series, error, laterPasses, inHand);
    if (measured != kExitOk) {
        return measured;
    }
    // A pairing file takes precedence over a forced offset, and the crop is not consulted. The
    // warning is cleared here because pairVideo, which otherwise does so, is not called.
    if (!pairingFile.empty()) {
        warning.clear();
        return readPairingFile(pairingFile, static_cast<long>(series.scale.size()),
                               static_cast<long>(frames.size()), pairing, error);
    }
    return pairVideo(frames, series, crop, static_cast<long>(series.scale.size()), forcedOffset,
                     pairing, warning, error);
}

}  // namespace fsc_video
