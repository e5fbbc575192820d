// SPDX-License-Identifier: Apache-2.0
// `fsc-video measure` (see MeasureCommand.h).
#include "measure/MeasureCommand.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "ExitStatus.h"
#include "Progress.h"
#include "capture/Calibration.h"
#include "common/CsvText.h"
#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/JsonNumber.h"
#include "common/OutputSet.h"
#include "common/TextEscape.h"
#include "common/Units.h"
#include "io/FrameSizeLimit.h"
#include "io/VideoInput.h"
#include "io/VideoPaths.h"
#include "measure/BreathingSummary.h"
#include "pairing/PairingFile.h"
#include "pairing/VideoPairing.h"
#include "pool/WorkerPool.h"

namespace fsc_video {
namespace {

using fsc_common::general9;
using fsc_common::kPpm;
constexpr double kQuietFrameTolerancePpm = 20.0;  // a frame this close shows the same picture
// A frame this close in magnification, registered onto the reference, still shows its picture
// with noise of its own (the registration takes up the difference).
constexpr double kRegisteredTwinTolerancePpm = 2000.0;
// The version of the JSON document's keys and of the CSV's columns (docs/video-output.md);
// it changes with any change to them.
constexpr int kMeasureSchemaVersion = 1;

using fsc_common::reportError;

std::string csvText(const Measurement& m) {
    std::string text = "frame,top,middle,bottom,whole,converged\n";
    for (size_t k = 0; k < m.frames.size(); ++k) {
        const Magnification& f = m.frames[k];
        text += fsc_common::csvRow({std::to_string(k), general9(f.scale[0]), general9(f.scale[1]),
                                    general9(f.scale[2]), general9(f.scale[3]),
                                    f.converged ? "1" : "0"});
    }
    return text;
}

// Not-a-number and infinity as null.
nlohmann::ordered_json finiteOrNull(double value) {
    return fsc_common::jsonNumber<nlohmann::ordered_json>(value);
}

std::string jsonText(const MeasureOptions& options, const Measurement& m) {
    nlohmann::ordered_json json;
    json["schema_version"] = kMeasureSchemaVersion;
    json["video"] = options.videoPath;
    json["width"] = m.size.width;
    json["height"] = m.size.height;
    json["frames"] = m.frames.size();
    json["reference"] = m.reference;
    if (options.calibration) {
        json["calibration"] = fsc_capture::calibrationText(*options.calibration);
    }
    nlohmann::ordered_json bands;
    for (int b = 0; b < kBandCount; ++b) {
        const BandRows rows = bandRows(static_cast<Band>(b), m.size.height);
        bands[kBandNames[b]] = {{"first_row", rows.first},
                                {"rows", rows.count},
                                {"peak_ppm", m.bands[b].peakPpm},
                                {"rms_ppm", m.bands[b].rmsPpm},
                                {"floor_ppm", m.bands[b].floorPpm}};
    }
    json["bands"] = bands;
    json["floor"] = {{"noise_sigma", m.floorNoiseSigma}, {"method", m.floorMethod}};
    json["failed_frames"] = m.failedFrames;
    if (m.prediction) {
        const PredictionCheck& p = *m.prediction;
        json["pairing"] = {{"capture", options.capturePath},
                           {"method", p.pairing.method},
                           {"offset", p.pairing.offset},
                           {"dropped", p.pairing.dropped},
                           {"repeated", p.pairing.repeated},
                           {"confidence", p.pairing.confidence},
                           {"compared_frames", p.frames},
                           {"prediction_rms_ppm", finiteOrNull(p.rmsPpm)},
                           {"prediction_largest_ppm", finiteOrNull(p.largestPpm)}};
    }
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (size_t k = 0; k < m.frames.size(); ++k) {
        const Magnification& f = m.frames[k];
        nlohmann::ordered_json frame = {{"frame", k}};
        for (int b = 0; b < kBandCount; ++b) {
            frame[kBandNames[b]] = finiteOrNull(f.scale[b]);
        }
        frame["converged"] = f.converged;
        frames.push_back(frame);
    }
    json["per_frame"] = frames;
    return json.dump(2) + "\n";
}

void printSummary(const MeasureOptions& options, const Measurement& m) {
    fsc_common::printOutput("measured %zu frames of %s (%dx%d) against frame %d\n", m.frames.size(),
                            fsc_common::terminalText(options.videoPath).c_str(), m.size.width,
                            m.size.height, m.reference);
    if (options.calibration) {
        fsc_common::printOutput("compensated under the calibration %s\n",
                                fsc_capture::calibrationText(*options.calibration).c_str());
    }
    fsc_common::printOutput("%-7s %-11s %12s %12s %12s\n", "band", "rows", "peak ppm", "rms ppm",
                            "floor ppm");
    for (int b = 0; b < kBandCount; ++b) {
        const BandRows rows = bandRows(static_cast<Band>(b), m.size.height);
        const std::string span =
            fsc_common::formatted("%d-%d", rows.first, rows.first + rows.count - 1);
        fsc_common::printOutput("%-7s %-11s %12.1f %12.1f %12.1f\n", kBandNames[b], span.c_str(),
                                m.bands[b].peakPpm, m.bands[b].rmsPpm, m.bands[b].floorPpm);
    }
    fsc_common::printOutput(
        "estimator floor: frame %d against copies of itself with fresh Gaussian noise of "
        "sigma %.2f grey levels (%s)\n",
        m.reference, m.floorNoiseSigma, m.floorMethod.c_str());
    if (m.prediction) {
        const PredictionCheck& p = *m.prediction;
        fsc_common::printOutput(
            "the library's prediction against the whole frame's measured magnification, over "
            "%ld paired frames: RMS %.1f ppm, largest %.1f ppm\n",
            p.frames, p.rmsPpm, p.largestPpm);
    }
}

// First pass: the reference frame, in 8-bit grey, and the video's frame size.
int readReference(const MeasureOptions& options, Measurement& m, cv::Mat& reference) {
    std::string error;
    VideoInput reader;
    const int opened = exitStatusOf(reader.open(options.videoPath, error));
    if (opened != kExitOk) {
        return reportError(opened, error);
    }
    m.size = reader.size();
    cv::Mat frame;
    int count = 0;
    while (reader.read(frame)) {
        if (count++ == options.reference) {
            reference = greyCopy(frame);
            break;
        }
    }
    if (reference.empty() && !reader.failure().empty()) {
        return reportError(kExitUnreadableInput, reader.failure());
    }
    if (reference.empty()) {
        return reportError(kExitUsage, "--reference " + std::to_string(options.reference) +
                                           " is not a frame of " + options.videoPath + " (" +
                                           std::to_string(count) + " frames)");
    }
    return kExitOk;
}

// The frame other than the reference that is nearest to it in magnification, for the floor.
struct QuietFrame {
    cv::Mat image;                   // 8-bit grey; empty when no other frame converged
    double deviationPpm = INFINITY;  // its largest |scale - 1| over the bands
};

// Every frame against the reference into m.frames, keeping the one nearest the reference.
// `next` hands out the frames in 8-bit grey, each a picture of its own, false after the last;
// `total` is what progress counts to (0: not known). Each frame is read on this thread and
// registered on a worker; the pool's queue bounds the frames read ahead, and the frames in hand
// grow with the registering threads, which the frame's size bounds.
void estimateEvery(const GreyFrames& next, int total, const MagnificationEstimator& estimator,
                   Measurement& m, QuietFrame& quiet) {
    std::mutex results;
    size_t quietIndex = SIZE_MAX;
    WorkerPool pool(estimator.registeringThreads());
    cv::Mat grey;
    for (size_t index = 0; next(grey); ++index) {
        {
            const std::lock_guard<std::mutex> hold(results);
            m.frames.emplace_back();
        }
        // Each frame read is reported, its registration after it.
        reportProgress(static_cast<int>(index + 1), total);
        pool.push([&, index, grey] {
            const Magnification result = estimator.estimate(grey);
            const double deviation = largestDeviationPpm(result);
            const std::lock_guard<std::mutex> hold(results);
            m.frames[index] = result;
            // The nearest frame, the first of equals as in the order of the frames.
            if (static_cast<int>(index) != m.reference && result.converged &&
                (deviation < quiet.deviationPpm ||
                 (deviation == quiet.deviationPpm && index < quietIndex))) {
                quiet.deviationPpm = deviation;
                quiet.image = grey;
                quietIndex = index;
            }
        });
        grey = cv::Mat();  // the next frame is a picture of its own
    }
    pool.wait();
}

// Second pass: every frame of the video against the reference.
int estimateVideo(const MeasureOptions& options, const MagnificationEstimator& estimator,
                  Measurement& m, QuietFrame& quiet) {
    std::string error;
    VideoInput reader;
    if (reader.open(options.videoPath, error) != OpenResult::kOk) {
        return reportError(kExitUnreadableInput, error);
    }
    cv::Mat frame;
    const GreyFrames next = [&](cv::Mat& grey) {
        if (!reader.read(frame)) {
            return false;
        }
        grey = greyCopy(frame);
        frame.release();  // the grey copy is what is registered
        if (reader.hasPresentationTimes()) {
            m.presentationTimes.push_back(reader.presentationTime());
        }
        return true;
    };
    estimateEvery(next, reader.expectedLength(), estimator, m, quiet);
    if (!reader.failure().empty()) {
        return reportError(kExitUnreadableInput, reader.failure());
    }
    m.incomplete = reader.incompleteness();
    return kExitOk;
}

// Peak and RMS per band over every frame but the reference. A frame on which a registration
// did not converge is left out as a whole: the bands that did converge may have started from a
// failed whole-frame estimate.
void summarise(Measurement& m) {
    std::vector<BandScales> scales;
    std::vector<bool> counted;
    for (const Magnification& f : m.frames) {
        m.failedFrames += f.converged ? 0 : 1;
        scales.push_back(f.scale);
        counted.push_back(f.converged);
    }
    const BreathingSummary summary = summariseBreathing(scales, m.reference, counted);
    for (int b = 0; b < kBandCount; ++b) {
        m.bands[b].peakPpm = summary.peakPpm[b];
        m.bands[b].rmsPpm = summary.rmsPpm[b];
    }
}

// The estimator's floor (see MeasureCommand.h): the noise of the reference against the quiet
// frame when that shows the reference's picture, else the spatial estimate.
void measureFloor(const MagnificationEstimator& estimator, const cv::Mat& reference,
                  const QuietFrame& quiet, Measurement& m) {
    // The reference's own spatial estimate for a pair of frames bounds the noise from above
    // (the scene's fine detail raises it): a twin whose difference exceeds it does not show
    // the reference's picture where the reference shows it, the camera moved.
    const double bound = pairNoiseSigma(reference, cv::Mat());
    std::string text;
    const bool same = !quiet.image.empty() && quiet.deviationPpm <= kQuietFrameTolerancePpm;
    const double still = same ? pairNoiseSigma(reference, quiet.image) : NAN;
    if (still <= bound) {
        m.floorNoiseSigma = still;
        text = fsc_common::formatted(
            "the sigma of its difference from the frame nearest to it, within %.1f ppm",
            quiet.deviationPpm);
        m.floorMethod = text;
    } else if (!quiet.image.empty() && quiet.deviationPpm <= kRegisteredTwinTolerancePpm) {
        const double moved = registeredPairNoiseSigma(reference, quiet.image);
        if (moved <= bound) {
            m.floorNoiseSigma = moved;
            text = fsc_common::formatted(
                "the sigma of its difference from the frame nearest to it, within %.1f "
                "ppm, registered onto it (the camera moved, or the frame's magnification "
                "differs) and corrected for the resampling",
                quiet.deviationPpm);
            m.floorMethod = text;
        }
    }
    if (m.floorMethod.empty()) {
        m.floorNoiseSigma = bound;
        m.floorMethod =
            "no frame shows the reference's picture, so twice the variance of its spatial noise "
            "estimate, which the scene's fine detail inflates: an upper bound";
    }
    const std::array<double, kBandCount> floor =
        noiseFloor(estimator, reference, m.floorNoiseSigma, kFloorCopies);
    for (int b = 0; b < kBandCount; ++b) {
        m.bands[b].floorPpm = floor[b];
    }
}

// Pairs the measured frames with the capture's queried frames and compares the library's
// mean scales with the whole frame's measured magnification.
int checkPrediction(const MeasureOptions& options, Measurement& m) {
    std::string error;
    const int loaded =
        loadCaptureFrames(options.capturePath, options.calibration, m.queried, error);
    if (loaded != kExitOk) {
        return reportError(loaded, error);
    }
    VideoSeries series;
    series.size = m.size;
    for (const Magnification& f : m.frames) {
        series.scale.push_back(f.converged ? f.scale[kWholeFrame] : NAN);
    }
    series.presentationTimes = m.presentationTimes;
    PredictionCheck check;
    std::string warning;
    const int status =
        options.pairingInput.empty()
            ? pairVideo(m.queried, series, options.videoCrop, static_cast<long>(m.frames.size()),
                        options.frameOffset, check.pairing, warning, error)
            : readPairingFile(options.pairingInput, static_cast<long>(m.frames.size()),
                              static_cast<long>(m.queried.size()), check.pairing, error);
    if (status != kExitOk) {
        return reportError(status, error);
    }
    if (!warning.empty()) {
        fsc_common::reportWarning(warning);
    }
    fsc_common::reportNote(pairingLine(check.pairing));
    // Doubtful frames end the command with their own status once the outputs are written.
    if (check.pairing.method == "pictures") {
        reportPairingFindings(check.pairing, series.presentationTimes);
    }
    const long reference = check.pairing.queried[static_cast<size_t>(m.reference)];
    double squares = 0.0;
    double largest = 0.0;
    check.predicted.assign(m.frames.size(), NAN);
    for (size_t k = 0; reference != kUnpaired && k < m.frames.size(); ++k) {
        const long j = check.pairing.queried[k];
        if (j == kUnpaired) {
            continue;
        }
        const double predicted = static_cast<double>(m.queried[static_cast<size_t>(j)].meanScale) /
                                 m.queried[static_cast<size_t>(reference)].meanScale;
        check.predicted[k] = predicted;
        if (static_cast<int>(k) == m.reference || !m.frames[k].converged) {
            continue;
        }
        const double difference = (m.frames[k].scale[kWholeFrame] - predicted) * kPpm;
        squares += difference * difference;
        largest = std::max(largest, fabs(difference));
        ++check.frames;
    }
    if (check.frames > 0) {
        check.rmsPpm = sqrt(squares / static_cast<double>(check.frames));
        check.largestPpm = largest;
    }
    m.prediction = check;
    return kExitOk;
}

}  // namespace

int measureVideo(const MeasureOptions& options, Measurement& m) {
    m = Measurement();
    m.reference = options.reference;
    if (options.reference < 0) {
        return reportError(kExitUsage, "--reference must be a frame index, 0 or more");
    }
    cv::Mat reference;
    int status = readReference(options, m, reference);
    if (status != kExitOk) {
        return status;
    }
    const MagnificationEstimator estimator(reference);
    QuietFrame quiet;
    status = estimateVideo(options, estimator, m, quiet);
    if (status != kExitOk) {
        return status;
    }
    summarise(m);
    measureFloor(estimator, reference, quiet, m);
    return options.capturePath.empty() ? kExitOk : checkPrediction(options, m);
}

int measureFrames(const GreyFrames& next, int total, Measurement& m) {
    m = Measurement();
    cv::Mat reference;
    if (!next(reference)) {
        return reportError(kExitUsage, "no frames to measure");
    }
    m.size = reference.size();
    if (!frameSizeAllowed(m.size.width, m.size.height)) {
        return reportError(kExitUsage, frameSizeRefusal("frames", m.size.width, m.size.height));
    }
    const MagnificationEstimator estimator(reference);
    QuietFrame quiet;
    // The reference is measured as frame 0, against itself, as a video's is.
    bool first = true;
    const GreyFrames frames = [&](cv::Mat& grey) {
        if (first) {
            first = false;
            grey = reference;
            return true;
        }
        return next(grey);
    };
    estimateEvery(frames, total, estimator, m, quiet);
    summarise(m);
    measureFloor(estimator, reference, quiet, m);
    return kExitOk;
}

MeasureResult runMeasureFrames(const GreyFrames& next, int total, CommandObserver& observer) {
    return runStage<MeasureResult>(observer, [&](MeasureResult& result) {
        const int status = measureFrames(next, total, result.measurement);
        result.measured = status == kExitOk;
        return status;
    });
}

int measureAndSummarise(const MeasureOptions& options, MeasureResult& result) {
    // The outputs are checked and created before the first frame is read.
    if (!options.pairingPath.empty() && options.capturePath.empty()) {
        return reportError(kExitUsage, "--pairing needs --capture");
    }
    for (const std::string* output : {&options.csvPath, &options.jsonPath, &options.pairingPath}) {
        if (!output->empty() && namesVideoInput(*output, options.videoPath)) {
            return reportError(kExitOutputIsInput,
                               "output " + *output + " is the video measured; name another output");
        }
    }
    fsc_common::OutputSet outputs;
    outputs.addInput("the video measured", videoLocation(options.videoPath));
    if (!options.pairingInput.empty()) {
        outputs.addInput("the pairing used", options.pairingInput);
    }
    if (!options.capturePath.empty()) {
        outputs.addInput("the capture", options.capturePath);
    }
    const int csv = outputs.addIfNamed("--csv", options.csvPath);
    const int json = outputs.addIfNamed("--json", options.jsonPath);
    const int pairing = outputs.addIfNamed("--pairing", options.pairingPath);
    if (outputs.refusal() != fsc_common::OutputRefusal::kNone) {
        return reportError(exitStatusOf(outputs.refusal()), outputs.error());
    }

    Measurement& m = result.measurement;
    const int status = measureVideo(options, m);
    if (status != kExitOk) {
        return status;
    }
    result.measured = true;
    if (csv >= 0) {
        outputs.write(csv, csvText(m));
    }
    if (json >= 0) {
        outputs.write(json, jsonText(options, m));
    }
    if (pairing >= 0 && m.prediction) {
        VideoSeries series;
        for (const Magnification& f : m.frames) {
            series.scale.push_back(f.converged ? f.scale[kWholeFrame] : NAN);
        }
        outputs.write(pairing, pairingCsv(m.prediction->pairing, m.queried, series));
    }
    if (!outputs.publish()) {
        return reportError(kExitWriteFailed, outputs.error());
    }
    for (const std::string* output : {&options.csvPath, &options.jsonPath, &options.pairingPath}) {
        if (!output->empty() && (output != &options.pairingPath || m.prediction)) {
            result.written.push_back(*output);
        }
    }
    if (!outputs.writesStandardOutput()) {
        printSummary(options, m);
    }
    if (m.failedFrames > 0) {
        for (size_t k = 0; k < m.frames.size(); ++k) {
            if (!m.frames[k].converged) {
                return reportError(
                    kExitEstimatorFailed,
                    fsc_common::formatted("registration did not converge on %d frames, the first "
                                          "frame %zu (%s); they are left out of the summary",
                                          m.failedFrames, k, m.frames[k].failure.c_str()));
            }
        }
        return kExitEstimatorFailed;
    }
    if (!m.incomplete.empty()) {
        fsc_common::reportWarning(m.incomplete + "; the frames measured are numbered as read");
        return kExitIncompleteVideo;
    }
    if (m.prediction && !m.prediction->pairing.doubtful.empty()) {
        return kExitDoubtfulPairing;
    }
    return kExitOk;
}

int runMeasure(const MeasureOptions& options) {
    MeasureResult result;
    return measureAndSummarise(options, result);
}

MeasureResult runMeasure(const MeasureOptions& options, CommandObserver& observer) {
    return runStage<MeasureResult>(observer, options.threads, [&](MeasureResult& result) {
        return measureAndSummarise(options, result);
    });
}

}  // namespace fsc_video
