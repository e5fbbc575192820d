// SPDX-License-Identifier: Apache-2.0
// `fsc-video calibrate` (see CalibrateCommand.h). Every refusal is decided before anything is
// written: the outputs are only written, all or none, once the fit stands.
#include "calibrate/CalibrateCommand.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Progress.h"
#include "PropertyKeys.h"
#include "calibrate/CalibrationResult.h"
#include "calibrate/CropNeed.h"
#include "calibrate/LensFit.h"
#include "calibrate/RestingFrames.h"
#include "calibrate/TimingCalibration.h"
#include "capture/Capture.h"
#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/OutputSet.h"
#include "common/Units.h"
#include "estimator/MagnificationEstimator.h"
#include "io/VideoInput.h"
#include "io/VideoPaths.h"
#include "pairing/QueriedFrames.h"
#include "pairing/SessionPairing.h"
#include "pairing/VideoPairing.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;
using fsc_common::kRatioUnit;
// The fit needs the breathing well above what the estimator cannot tell from noise: with the
// floor at a tenth of the breathing, one frame's error may already be a tenth of what is
// measured.
constexpr double kMinimumBreathingOverFloor = 10.0;
constexpr int kTableShareDivisor = 3;  // the resting codes must span a third of the AF table
constexpr int kMinimumCodes = 3;       // distinct resting DAC codes

using fsc_common::reportError;

double meanOfBands(const Magnification& m) {
    double sum = 0.0;
    for (double scale : m.scale) {
        sum += scale;
    }
    return sum / kBandCount;
}

// The ratio in 1/10000, rounded; saturated to the int32 range, and 0 for NaN.
int roundedRatio(double ratio) {
    const double units = ratio * kRatioUnit;
    if (std::isnan(units)) {
        return 0;
    }
    if (units >= INT_MAX) {
        return INT_MAX;
    }
    if (units <= INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(lround(units));
}

// "; the capture's frame numbers skip ..." when the frames from the offset on have a gap.
std::string gapNote(const std::vector<SweepFrame>& frames) {
    const std::string gap =
        frameNumberGap(queriedFrames(frames), 0, static_cast<long>(frames.size()));
    return gap.empty() ? gap : "; " + gap;
}

// A focus sweep paired with its capture.
struct Sweep {
    fsc_capture::Capture capture;
    RestingSelection selection;      // frames[k] is video frame k
    std::vector<SessionSpan> spans;  // the capture's sessions among the frames it queries
    std::vector<int> resting;        // video frames
    std::vector<int> moving;         // video frames whose rows see a lens move
    std::string restingRefusal;      // why the resting frames give no ratio, when they do not
    int restingStatus = 0;           // and the exit status that says so
    std::set<int> codes;             // their distinct DAC codes
    std::map<int, cv::Mat> images;   // their pictures, 8-bit grey
    int reference = 0;               // video frame
    FSC_INIT_STRUCT init = {};       // calibration of the reference's session
    int dacInf = 0;                  // DAC codes the fit uses
    int dacMacro = 0;
    std::string incomplete;             // what the video lacks, when it is not whole
    FramePairing pairing;               // of the video's frames with the frames queried
    std::vector<QueriedFrame> queried;  // every frame queried, for the pairing's CSV
    VideoSeries series;                 // the pictures' pass, when the pairing comes from it
};

// Reads the capture and selects its resting frames; refuses a capture without calibration
// lines, AF updates or queried frames.
int readSweepCapture(const CalibrateOptions& options, Sweep& sweep) {
    std::string reason;
    if (!fsc_capture::readCaptureFile(options.capturePath, sweep.capture, reason)) {
        return reportError(kExitUnreadableInput,
                           "cannot read capture " + options.capturePath + ": " + reason);
    }
    RestingSelection& selection = sweep.selection;
    std::string error;
    switch (selectRestingFramesAt(options.capturePath, sweep.capture, selection, error)) {
        case CaptureLoad::kOk:
            break;
        case CaptureLoad::kUnreadable:
            return reportError(kExitUnreadableInput, error);
        case CaptureLoad::kNoCalibration:
            return reportError(
                kExitNoCalibration,
                options.capturePath +
                    ": no calibration lines (the three lines FSCInit writes); start the "
                    "log before the camera opens");
    }
    if (selection.afUpdates == 0) {
        return reportError(
            kExitNoAfUpdates,
            options.capturePath +
                ": no AF updates (\"updateDAC_ALL\" lines); the library logs them only "
                "with the debug switch on (" +
                fsc::kDebugEnableKey + " 1)");
    }
    if (selection.frames.empty()) {
        return reportError(
            kExitFrameCountMismatch,
            options.capturePath +
                ": the capture queries no frame, so no video frame can be paired with it");
    }
    return kExitOk;
}

// Video frame k is the (k + frameOffset)-th frame queried: drops the frames before the offset
// (after taking the capture's sessions from all of them) and lists the resting ones.
int pairFromOffset(const CalibrateOptions& options, Sweep& sweep) {
    std::vector<SweepFrame>& frames = sweep.selection.frames;
    if (options.frameOffset < 0 || options.frameOffset >= static_cast<long long>(frames.size())) {
        return reportError(kExitFrameCountMismatch,
                           "--frame-offset " + std::to_string(options.frameOffset) +
                               " leaves none of the " + std::to_string(frames.size()) +
                               " frames the capture queries (it takes 0 up to one less than that)");
    }
    sweep.queried = queriedFrames(frames);
    sweep.spans = sessionSpans(sweep.queried);
    frames.erase(frames.begin(), frames.begin() + options.frameOffset);
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].resting) {
            sweep.resting.push_back(static_cast<int>(k));
        }
    }
    return kExitOk;
}

// Video frame k is the queried frame the pictures pair it with (VideoPairing.h): the frames
// are put in the video's order, a video frame without a queried frame resting nowhere.
int pairFromPictures(const CalibrateOptions& options, Sweep& sweep) {
    std::vector<SweepFrame>& frames = sweep.selection.frames;
    sweep.queried = queriedFrames(frames);
    sweep.spans = sessionSpans(sweep.queried);
    std::string error;
    std::string warning;
    const int status =
        measureAndPairVideo(options.videoPath, sweep.queried, std::nullopt, std::nullopt,
                            sweep.series, sweep.pairing, warning, error, options.pairingInput, 1);
    if (status != kExitOk) {
        return reportError(status, error);
    }
    if (!warning.empty()) {
        fsc_common::reportWarning(warning);
    }
    fsc_common::reportNote(pairingLine(sweep.pairing));
    std::vector<SweepFrame> paired;
    for (long j : sweep.pairing.queried) {
        paired.push_back(j == kUnpaired ? SweepFrame() : frames[static_cast<size_t>(j)]);
    }
    frames = paired;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].resting) {
            sweep.resting.push_back(static_cast<int>(k));
        }
    }
    return kExitOk;
}

// The refusal of video frame `index`, of `frame`'s size, against the frame it pairs with.
int sizeMismatch(const CalibrateOptions& options, const Sweep& sweep, int index,
                 const cv::Mat& frame) {
    const FSC_FRAME_INFO_STRUCT& queried = sweep.selection.frames[index].queried.frame;
    const long offset = options.hasFrameOffset ? options.frameOffset : sweep.pairing.offset;
    return reportError(
        kExitSizeMismatch,
        "video frame " + std::to_string(index) + " is " + std::to_string(frame.cols) + "x" +
            std::to_string(frame.rows) + ", the capture queries frame " +
            std::to_string(queried.requestFrameNum) + " as " + std::to_string(queried.w_input) +
            "x" + std::to_string(queried.h_input) + " (w_input x h_input), in " +
            sessionName(sweep.spans[sessionIndex(sweep.spans, index + offset)]) +
            offsetHint(sweep.spans, frame.cols, frame.rows, offset));
}

// Reads the whole video, to check it against the capture, keeping only the pictures of the
// resting frames; `count` is its number of frames.
int readSweepVideo(const CalibrateOptions& options, Sweep& sweep, int& count) {
    VideoInput reader;
    std::string error;
    const int opened = exitStatusOf(reader.open(options.videoPath, error));
    if (opened != kExitOk) {
        return reportError(opened, error);
    }
    const std::vector<SweepFrame>& frames = sweep.selection.frames;
    std::set<int> wanted(sweep.resting.begin(), sweep.resting.end());
    wanted.insert(sweep.moving.begin(), sweep.moving.end());
    for (cv::Mat frame; reader.read(frame);) {
        // Frames a PNG sequence lacks keep their place: the pairing follows the position.
        const int k = reader.position();
        if (k < static_cast<int>(frames.size())) {
            const QueriedFrame& queried = frames[k].queried;
            if (queried.hasGeometry &&
                (frame.cols != queried.frame.w_input || frame.rows != queried.frame.h_input)) {
                return sizeMismatch(options, sweep, k, frame);
            }
        }
        if (wanted.count(k) != 0) {
            sweep.images[k] = greyCopy(frame);
        }
        // After the pairing pass, whose frames come first in the count.
        const int before = static_cast<int>(sweep.series.scale.size());
        reportProgress(before + k + 1, before + static_cast<int>(frames.size()));
    }
    if (!reader.failure().empty()) {
        return reportError(kExitUnreadableInput, reader.failure());
    }
    count = reader.length();
    sweep.incomplete = reader.incompleteness();
    return kExitOk;
}

// Without an offset the video and the capture must hold the same frames, up to the end of one
// of its sessions (another camera process, or FSCInit again, may follow); with one, the video
// may end before the log does (the recording stopped first).
int checkVideoLength(const CalibrateOptions& options, const Sweep& sweep, int count) {
    const int queried = static_cast<int>(sweep.selection.frames.size());
    bool endsWithSession = false;
    for (const SessionSpan& span : sweep.spans) {
        endsWithSession = endsWithSession || span.first + span.count == count;
    }
    if (count > queried || (options.frameOffset == 0 && count != queried && !endsWithSession)) {
        return reportError(kExitFrameCountMismatch,
                           "video " + options.videoPath + " has " + std::to_string(count) +
                               " frames, the capture queries " + std::to_string(queried) +
                               (options.frameOffset == 0 ? "" : " from the offset on") +
                               ": not the same recording, or the log lost frames (--frame-offset K "
                               "pairs video frame 0 with the K-th frame queried)" +
                               gapNote(sweep.selection.frames));
    }
    return kExitOk;
}

// Keeps the queried and resting frames the video's `count` frames pair with, and the resting
// frames' distinct codes.
void keepVideoFrames(Sweep& sweep, int count) {
    sweep.selection.frames.resize(count);
    while (!sweep.resting.empty() && sweep.resting.back() >= count) {
        sweep.resting.pop_back();
    }
    // A resting frame the video lacks (a frame number missing, a frame that does not decode)
    // is not measured.
    sweep.resting.erase(std::remove_if(sweep.resting.begin(), sweep.resting.end(),
                                       [&sweep](int k) { return sweep.images.count(k) == 0; }),
                        sweep.resting.end());
    for (int k : sweep.resting) {
        sweep.codes.insert(sweep.selection.frames[k].dac);
    }
    sweep.moving.erase(
        std::remove_if(sweep.moving.begin(), sweep.moving.end(),
                       [&sweep, count](int k) { return k >= count || sweep.images.count(k) == 0; }),
        sweep.moving.end());
}

bool timingAsked(const CalibrateOptions& options) {
    return options.fit[kFitAfTime] || options.fit[kFitReadout];
}

// Reads the capture and the video and pairs them: the resting frames, their codes and
// pictures. Returns kExitOk or the refusal's status, said on stderr.
int loadSweep(const CalibrateOptions& options, Sweep& sweep) {
    int status = readSweepCapture(options, sweep);
    if (status == kExitOk) {
        status = options.hasFrameOffset ? pairFromOffset(options, sweep)
                                        : pairFromPictures(options, sweep);
    }
    int count = 0;
    if (status == kExitOk && (timingAsked(options) || options.fit[kFitRatio])) {
        // The moving frames are measured for the timing, and for the ratio when too few codes
        // rest.
        sweep.moving = movingFrames(sweep.selection.frames);
    }
    if (status == kExitOk) {
        status = readSweepVideo(options, sweep, count);
    }
    // Paired by count, the lengths must agree; the pictures' pairing explains them.
    if (status == kExitOk && options.hasFrameOffset) {
        status = checkVideoLength(options, sweep, count);
        sweep.pairing =
            offsetPairing(count, static_cast<long>(sweep.queried.size()), options.frameOffset);
    }
    if (status == kExitOk) {
        keepVideoFrames(sweep, count);
    }
    return status;
}

// Keeps why the resting frames give no ratio, to be reported when nothing else gives it.
int restingRefusal(Sweep& sweep, int status, const std::string& why) {
    sweep.restingRefusal = why;
    sweep.restingStatus = status;
    return status;
}

// The refusals that need no picture measured, and the reference frame.
int checkSweep(const CalibrateOptions& options, Sweep& sweep) {
    // The calibration of the first frame's session and a first reference, for a recording
    // whose resting frames give no ratio.
    const std::vector<SweepFrame>& frames = sweep.selection.frames;
    const auto first = std::find_if(frames.begin(), frames.end(),
                                    [](const SweepFrame& f) { return f.queried.session > 0; });
    if (first != frames.end()) {
        sweep.init = sweep.capture.sessions[first->queried.session - 1].init;
    }
    sweep.reference = sweep.resting.empty() ? 0 : sweep.resting.front();
    sweep.dacInf = options.hasDacInf ? options.dacInf : sweep.init.dac_Inf;
    sweep.dacMacro = options.hasDacMacro ? options.dacMacro : sweep.init.dac_Macro;
    if (sweep.resting.empty()) {
        return restingRefusal(
            sweep, kExitTooFewRestingCodes,
            "no frame of the sweep rests: the lens must stand still through at least "
            "one whole frame at each step");
    }
    if (static_cast<int>(sweep.codes.size()) < kMinimumCodes) {
        return restingRefusal(sweep, kExitTooFewRestingCodes,
                              "the lens rests at " + std::to_string(sweep.codes.size()) +
                                  " distinct DAC code(s); the fit needs at least " +
                                  std::to_string(kMinimumCodes));
    }

    // The reference: the first frame resting at the code nearest the middle of the resting
    // codes, so that no frame is further from it than half the sweep's magnification change.
    const double middle = (static_cast<double>(*sweep.codes.begin()) + *sweep.codes.rbegin()) / 2.0;
    sweep.reference = sweep.resting.front();
    for (int k : sweep.resting) {
        if (fabs(sweep.selection.frames[k].dac - middle) <
            fabs(sweep.selection.frames[sweep.reference].dac - middle)) {
            sweep.reference = k;
        }
    }
    const FSC_INIT_STRUCT& init =
        sweep.capture.sessions[sweep.selection.frames[sweep.reference].queried.session - 1].init;
    const long long spread = static_cast<long long>(*sweep.codes.rbegin()) - *sweep.codes.begin();
    const long long table = static_cast<long long>(init.af_table_end) - init.af_table_start;
    if (spread * kTableShareDivisor < table) {
        return restingRefusal(sweep, kExitNarrowSweep,
                              "the resting DAC codes span " + std::to_string(*sweep.codes.begin()) +
                                  " to " + std::to_string(*sweep.codes.rbegin()) +
                                  ", less than a third of the AF table [" +
                                  std::to_string(init.af_table_start) + ", " +
                                  std::to_string(init.af_table_end) + "]");
    }
    sweep.init = init;
    sweep.dacInf = options.hasDacInf ? options.dacInf : init.dac_Inf;
    sweep.dacMacro = options.hasDacMacro ? options.dacMacro : init.dac_Macro;
    if (sweep.dacInf == sweep.dacMacro) {
        return reportError(kExitUsage, "dac_Inf and dac_Macro are both " +
                                           std::to_string(sweep.dacInf) +
                                           ": the lens model needs two distinct codes");
    }
    return kExitOk;
}

// A registration OpenCV gave up on: the command's failure, said once (running out of memory
// is rethrown, for the command's own handler).
int registrationFailed(const cv::Exception& exception) {
    if (ranOutOfMemory(exception)) {
        throw;
    }
    return reportError(kExitEstimatorFailed, std::string("registration failed (") +
                                                 exception.what() +
                                                 "): the scene needs texture, in focus");
}

// Every resting frame against the reference, with the estimator of `measure`, and its floor.
int measureSweep(const Sweep& sweep, CalibrationResult& result) {
    std::vector<int> measured;
    std::vector<cv::Mat> images;
    int repeat = -1;  // a second frame at the reference's code, if any
    for (int k : sweep.resting) {
        if (k != sweep.reference) {
            measured.push_back(k);
            images.push_back(sweep.images.at(k));
            if (repeat < 0 && sweep.selection.frames[k].dac == result.referenceDac) {
                repeat = k;
            }
        }
    }
    const cv::Mat& referenceFrame = sweep.images.at(sweep.reference);
    try {
        const MagnificationEstimator estimator(referenceFrame);
        const std::vector<Magnification> estimates = estimateFrames(estimator, images);
        for (size_t i = 0; i < measured.size(); ++i) {
            const Magnification& m = estimates[i];
            if (!m.converged) {
                return reportError(kExitEstimatorFailed,
                                   "registration of frame " + std::to_string(measured[i]) +
                                       " against frame " + std::to_string(sweep.reference) +
                                       " failed (" + m.failure +
                                       "): the scene needs texture, in focus");
            }
            const int dac = sweep.selection.frames[measured[i]].dac;
            result.frames.push_back({measured[i], dac, meanOfBands(m)});
        }
        // The floor as `measure` takes it: the reference against copies of itself with fresh
        // noise, of the level that separates it from a second frame at its code, or, without
        // one, of its own spatial noise level taken for a pair of frames.
        const double sigma =
            pairNoiseSigma(referenceFrame, repeat >= 0 ? sweep.images.at(repeat) : cv::Mat());
        for (double band : noiseFloor(estimator, referenceFrame, sigma, kFloorCopies)) {
            if (std::isnan(band)) {
                return reportError(kExitEstimatorFailed,
                                   "registration of frame " + std::to_string(sweep.reference) +
                                       " against a noisy copy of itself failed: the scene needs "
                                       "texture, in focus");
            }
            result.floorPpm = std::max(result.floorPpm, band);
        }
    } catch (const cv::Exception& exception) {
        return registrationFailed(exception);
    }
    return kExitOk;
}

// What the result says of the sweep before it is measured: the inputs, the capture's
// calibration, the reference frame and the sessions the video pairs with.
CalibrationResult describeSweep(const CalibrateOptions& options, const Sweep& sweep) {
    CalibrationResult result;
    result.capturePath = options.capturePath;
    result.videoPath = options.videoPath;
    result.captureCalibration = sweep.init;
    result.dacInf = sweep.dacInf;
    result.dacMacro = sweep.dacMacro;
    result.referenceFrame = sweep.reference;
    result.referenceDac = sweep.selection.frames[sweep.reference].dac;
    result.distinctCodes = static_cast<int>(sweep.codes.size());
    const long videoFrames = static_cast<long>(sweep.selection.frames.size());
    result.sessions = pairingNote(sweep.spans, sweep.pairing.offset, videoFrames);
    if (sessionsPaired(sweep.spans, sweep.pairing.offset, videoFrames) > 1) {
        fsc_common::reportWarning(kSeveralSessionsWarning);
    }
    return result;
}

// The lens model fitted to the measured resting frames, refused when the estimator's floor is
// above a tenth of the breathing they show; the ratio, its uncertainty, the residual and the
// max_cropped_ratio the measured lens needs written into `result`.
int fitMeasuredLens(const Sweep& sweep, CalibrationResult& result) {
    std::vector<RatioObservation> observations;
    double lowest = 1.0;
    double highest = 1.0;
    for (const MeasuredFrame& frame : result.frames) {
        observations.push_back({frame.dac, frame.ratio});
        lowest = std::min(lowest, frame.ratio);
        highest = std::max(highest, frame.ratio);
    }
    result.breathingPpm = (highest - lowest) * kPpm;
    if (result.floorPpm * kMinimumBreathingOverFloor > result.breathingPpm) {
        return reportError(
            kExitFloorAboveBreathing,
            fsc_common::formatted("the estimator's floor, %.0f ppm, is above a tenth of the "
                                  "breathing over the resting frames, %.0f ppm: the sweep shows "
                                  "too little magnification change, or the scene too little "
                                  "detail",
                                  result.floorPpm, result.breathingPpm));
    }
    result.fit = fitLensModel(observations, result.referenceDac, sweep.dacInf, sweep.dacMacro);
    if (!result.fit.valid) {
        return reportError(kExitEstimatorFailed,
                           "the lens-model fit has no solution for these frames");
    }
    result.macroToInfRatio = roundedRatio(result.fit.macroToInfRatio);
    result.uncertainty = result.fit.uncertainty * kRatioUnit;
    result.residualPpm = result.fit.residualRms * kPpm;
    result.cropNeed = neededMaxCroppedRatio(measuredCalibration(result));
    return kExitOk;
}

// The timing stage: the values asked for that the resting frames do not give, fitted to the
// slices of the moving and resting frames when any frame sees a move, and reported as not
// determined, with the reason, and left at the capture's when none does or the fit's
// uncertainty says the footage does not tell them.
int fitFromSlices(const CalibrateOptions& options, const Sweep& sweep, bool timingSeen,
                  CalibrationResult& result) {
    TimingResult& timing = result.timing;
    timing.asked = {options.fit[kFitRatio] && !result.ratioFromResting, options.fit[kFitAfTime],
                    options.fit[kFitReadout]};
    timing.movingFrames = static_cast<int>(sweep.moving.size());
    if (std::none_of(timing.asked.begin(), timing.asked.end(), [](bool a) { return a; })) {
        return kExitOk;
    }
    if (!timingSeen) {
        const std::string why =
            "no frame sees a lens move inside its readout (a sweep that moves the lens only "
            "between frames); record an ordinary focus pull";
        timing.reason[kFitAfTime] = why;
        timing.reason[kFitReadout] = why;
        timing.reason[kFitRatio] = sweep.restingRefusal;
        return kExitOk;
    }
    TimingInputs inputs;
    inputs.capture = &sweep.capture;
    inputs.start = sweep.init;
    inputs.start.macro_to_inf_ratio = result.macroToInfRatio;
    inputs.start.dac_Inf = sweep.dacInf;
    inputs.start.dac_Macro = sweep.dacMacro;
    inputs.fit = timing.asked;
    inputs.frames = &sweep.selection.frames;
    inputs.images = &sweep.images;
    inputs.measured = sweep.moving;
    inputs.measured.insert(inputs.measured.end(), sweep.resting.begin(), sweep.resting.end());
    inputs.reference = sweep.reference;
    std::string error;
    try {
        if (!fitTimingFromSlices(inputs, timing, error)) {
            return reportError(kExitEstimatorFailed, error);
        }
    } catch (const cv::Exception& exception) {
        return registrationFailed(exception);
    }
    if (timing.asked[kFitRatio] && !timing.determined[kFitRatio] && !sweep.restingRefusal.empty()) {
        timing.reason[kFitRatio] = sweep.restingRefusal + "; " + timing.reason[kFitRatio];
    }
    if (timing.asked[kFitRatio] && !timing.determined[kFitRatio]) {
        // Neither the resting frames nor the slices give the ratio: the calibration refused.
        return reportError(sweep.restingStatus, timing.reason[kFitRatio]);
    }
    if (timing.determined[kFitRatio]) {
        timing.ratioFromSlices = true;
        result.macroToInfRatio = timing.fit.fitted.macro_to_inf_ratio;
        result.uncertainty = timing.fit.values[kFitRatio].uncertainty;
    }
    return kExitOk;
}

}  // namespace

int calibrateLens(const CalibrateOptions& options, CalibrateResult& stage) {
    for (const std::string* output : {&options.jsonPath, &options.plotPath, &options.pairingPath}) {
        if (!output->empty() && (samePath(*output, options.capturePath) ||
                                 namesVideoInput(*output, options.videoPath))) {
            return reportError(kExitOutputIsInput, "output " + *output + " names an input");
        }
    }
    // The outputs are checked and created before the capture or the video is read.
    fsc_common::OutputSet outputs;
    outputs.addInput("the capture", options.capturePath);
    outputs.addInput("the video", videoLocation(options.videoPath));
    if (!options.pairingInput.empty()) {
        outputs.addInput("the pairing used", options.pairingInput);
    }
    const int json = outputs.addIfNamed("--json", options.jsonPath);
    const int plot = outputs.addIfNamed("--plot", options.plotPath);
    const int pairing = outputs.addIfNamed("--pairing", options.pairingPath);
    if (outputs.refusal() != fsc_common::OutputRefusal::kNone) {
        return reportError(exitStatusOf(outputs.refusal()), outputs.error());
    }

    Sweep sweep;
    int status = loadSweep(options, sweep);
    if (status != kExitOk) {
        return status;
    }
    const int resting = checkSweep(options, sweep);
    if (resting == kExitUsage) {
        return resting;
    }
    const bool ratioFromResting = options.fit[kFitRatio] && resting == kExitOk;
    // Whether the footage can tell the timing is the fit's to say (its uncertainty); without a
    // single frame that sees a move there is nothing to fit.
    const bool timingSeen = !sweep.moving.empty();
    if (options.fit[kFitRatio] && !ratioFromResting && !timingSeen) {
        return reportError(resting, sweep.restingRefusal);
    }
    CalibrationResult result = describeSweep(options, sweep);
    result.ratioFromResting = ratioFromResting;
    result.macroToInfRatio = sweep.init.macro_to_inf_ratio;
    if (ratioFromResting) {
        status = measureSweep(sweep, result);
        if (status == kExitOk) {
            status = fitMeasuredLens(sweep, result);
        }
        if (status != kExitOk) {
            return status;
        }
    }
    status = fitFromSlices(options, sweep, timingSeen, result);
    if (status != kExitOk) {
        return status;
    }
    result.cropNeed = neededMaxCroppedRatio(measuredCalibration(result));

    stage.fit = result;
    if (json >= 0) {
        outputs.write(json, calibrationJson(result));
    }
    if (plot >= 0) {
        outputs.write(plot, calibrationPlot(result));
    }
    if (pairing >= 0) {
        outputs.write(pairing, pairingCsv(sweep.pairing, sweep.queried, sweep.series));
    }
    if (!outputs.publish()) {
        return reportError(kExitWriteFailed, outputs.error());
    }
    for (const std::string* output : {&options.jsonPath, &options.plotPath, &options.pairingPath}) {
        if (!output->empty()) {
            stage.written.push_back(*output);
        }
    }
    if (!outputs.writesStandardOutput()) {  // the report stays off an output there
        fsc_common::reportOutput(calibrationReportText(result));
        for (const std::string* output : {&options.jsonPath, &options.plotPath}) {
            if (!output->empty()) {
                fsc_common::printOutput("wrote %s\n", output->c_str());
            }
        }
    }
    if (!sweep.incomplete.empty()) {
        fsc_common::reportWarning(sweep.incomplete +
                                  "; the frames after keep their place in the pairing");
        return kExitIncompleteVideo;
    }
    return kExitOk;
}

int runCalibrate(const CalibrateOptions& options) {
    CalibrateResult result;
    return calibrateLens(options, result);
}

CalibrateResult runCalibrate(const CalibrateOptions& options, CommandObserver& observer) {
    return runStage<CalibrateResult>(observer, options.threads, [&](CalibrateResult& result) {
        return calibrateLens(options, result);
    });
}

}  // namespace fsc_video
