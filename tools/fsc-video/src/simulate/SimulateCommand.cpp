// SPDX-License-Identifier: Apache-2.0
// `fsc-video simulate` (see SimulateCommand.h): plans the lens moves, checks and creates the
// outputs, records the library's session of the moves, renders every frame of the scene
// through the moving lens and the rolling shutter, and publishes the video, the capture and
// the truth together once all three are complete.
#include "simulate/SimulateCommand.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "ExitStatus.h"
#include "OptionRanges.h"
#include "Progress.h"
#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/OutputSet.h"
#include "common/PendingTemporaries.h"
#include "common/Units.h"
#include "io/FrameWriter.h"
#include "io/VideoOutput.h"
#include "pool/WorkerPool.h"
#include "simulate/CaptureSession.h"
#include "simulate/TruthFile.h"
#include "simulate/render/MovePlan.h"
#include "simulate/render/Renderer.h"

namespace fsc_video {
namespace {

constexpr uint64_t kNoiseSeed = 0x53494D554C415445ull;  // frame k's noise comes from seed + k
using fsc_common::kRatioUnit;

constexpr const char* kVideoName = "raw.mkv";
constexpr const char* kH264VideoName = "raw.mp4";
constexpr int kQuarterTurn = 90;  // degrees
constexpr int kFullTurn = 360;
constexpr const char* kPngDirectoryName = "raw";
constexpr const char* kCaptureName = "capture.log";
constexpr const char* kTruthName = "truth.csv";

using fsc_common::reportError;

cv::Size recordedSize(const SimulateOptions& o) {
    return o.recorded.width > 0 ? cv::Size(o.recorded.width, o.recorded.height)
                                : cv::Size(o.width, o.height);
}

bool recorded(const SimulateOptions& o, int frame) {
    return frame >= o.recorded.start && std::find(o.recorded.drops.begin(), o.recorded.drops.end(),
                                                  frame) == o.recorded.drops.end();
}

// The checks that keep the physics meaningful; the first one that fails, as a sentence.
bool checkOptions(const SimulateOptions& o, std::string& error) {
    const CameraModule& c = o.calibration;
    if (o.outputDir.empty()) {
        error = "no output directory given (-o DIR)";
    } else if (o.frames < 1) {
        error = "--frames must be at least 1";
    } else if (o.width < kMinimumFrameSide || o.height < kMinimumFrameSide ||
               o.width > kMaximumFrameSide || o.height > kMaximumFrameSide) {
        error = "--size must be between 2x2 and 4096x4096";
    } else if (!o.png && !videoKeepsSize(recordedSize(o))) {
        error =
            std::string(o.recorded.codec == RecordingCodec::kH264 ? kH264VideoName : kVideoName) +
            " needs an even width and height (--png writes frames of any size)";
    } else if (o.recorded.width < 0 || o.recorded.height < 0 ||
               o.recorded.width > kMaximumFrameSide || o.recorded.height > kMaximumFrameSide ||
               (o.recorded.width == 0) != (o.recorded.height == 0)) {
        error = "--record-size must be between 2x2 and 4096x4096";
    } else if (o.recorded.start < 0 || o.recorded.start >= o.frames) {
        error = "--record-start must name one of the frames, 0 to " + std::to_string(o.frames - 1);
    } else if (std::any_of(o.recorded.drops.begin(), o.recorded.drops.end(),
                           [&o](int frame) { return frame < 0 || frame >= o.frames; })) {
        error = "--drop names frames 0 to " + std::to_string(o.frames - 1);
    } else if (o.recorded.rotate % kQuarterTurn != 0 || o.recorded.rotate < 0 ||
               o.recorded.rotate >= kFullTurn) {
        error = "--rotate takes 0, 90, 180 or 270";
    } else if (o.png && (o.recorded.rotate != 0 || o.recorded.audio ||
                         o.recorded.codec != RecordingCodec::kFfv1)) {
        error = "--png frames carry no rotation, audio or codec; leave --png out";
    } else if (!(o.noiseSigma >= 0.0) || !std::isfinite(o.noiseSigma)) {
        error = "--noise must be a finite sigma of 0 or more";
    } else if (!(o.framesPerSecond > 0.0) || !std::isfinite(o.framesPerSecond)) {
        error = "the frame rate must be above 0";
    } else if (o.exposureTime_mus < 0) {
        error = "the exposure time must be 0 us or more";
    } else if (o.trueRatio < 0) {
        error = "--true-ratio must be a ratio in 1/10000 above 0";
    } else if (o.trueAfTimeMus < 0 || o.trueReadoutTimeMus < 0) {
        error = "--true-af-time and --true-readout-time must be times in us above 0";
    } else if (!(o.shakePixels >= 0.0) || o.shakePixels > kMaximumShakePixels) {
        error =
            fsc_common::formatted("--shake must be between 0 and %g pixels", kMaximumShakePixels);
    } else if (c.readout_time_mus <= 0 || c.af_time_mus < 0) {
        error = "the calibration needs a readout time above 0 us and a move time of 0 us or more";
    } else if (c.dac_Macro == c.dac_Inf || c.af_table_end <= c.af_table_start) {
        error =
            "the calibration needs distinct dac_Inf and dac_Macro and af_table_start below "
            "af_table_end";
    } else if (c.macro_to_inf_ratio <= 0) {
        error = "the calibration's macro_to_inf_ratio must be above 0";
    } else {
        return true;
    }
    return false;
}

// ", moves in 6000 us, rows read over 20000 us" when the rendered timing is not the capture's.
std::string trueTiming(const SimulateOptions& o) {
    std::string text;
    if (o.trueAfTimeMus != 0) {
        text += ", moves in " + std::to_string(o.trueAfTimeMus) + " us";
    }
    if (o.trueReadoutTimeMus != 0) {
        text += ", rows read over " + std::to_string(o.trueReadoutTimeMus) + " us";
    }
    return text;
}

std::string describe(const SimulateOptions& o, size_t moves) {
    const std::string text = fsc_common::formatted(
        "%d frames of %dx%d at %g fps, %s lens (ratio %.4f at dac_Macro)%s%s, %s sweep "
        "with %zu lens moves%s, noise sigma %g%s",
        o.frames, o.width, o.height, o.framesPerSecond,
        o.lens == LensCurve::kCurved ? "curved" : "linear",
        (o.trueRatio != 0 ? o.trueRatio : o.calibration.macro_to_inf_ratio) / kRatioUnit,
        o.settle ? " settling" : "", trueTiming(o).c_str(),
        o.sweep == SweepKind::kSteps ? "steps" : "pull", moves,
        o.overlappingMoves ? " (overlapping)" : "", o.noiseSigma,
        o.shakePixels > 0.0
            ? fsc_common::formatted(", hand shake up to %g pixels", o.shakePixels).c_str()
            : "");
    return text;
}

// The directories made for the outputs that a signal handler removes again; the outputs' own
// temporaries need the other slots of the process-wide record.
constexpr size_t kRememberedDirectories = 8;

// The outputs of one simulation in its directory, checked and created before any work. The
// directories made for them (the output directory and any missing parent) go again when the
// run fails or a signal ends it.
struct SimulationOutputs {
    fsc_common::OutputSet set;
    int capture = -1;
    int truth = -1;
    VideoOutput video;
    std::string videoName;                     // as the summary names it
    std::vector<std::string> madeDirectories;  // outermost first
    std::vector<int> madeSlots;
    bool published = false;

    ~SimulationOutputs() {
        set.discard();
        for (auto made = madeDirectories.rbegin(); made != madeDirectories.rend(); ++made) {
            if (!published) {
                rmdir(made->c_str());  // only when empty: nothing but ours went there
            }
        }
        for (int slot : madeSlots) {
            fsc_common::forgetTemporary(slot);
        }
    }
};

// Creates `dir` and its missing parents, recording each one made, outermost first.
bool makeOutputDirectory(const std::string& dir, SimulationOutputs& outputs) {
    std::vector<std::filesystem::path> missing;
    std::error_code failure;
    for (std::filesystem::path at = dir; !at.empty() && !std::filesystem::exists(at, failure);
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (!std::filesystem::create_directory(*made, failure) || failure) {
            return std::filesystem::is_directory(dir, failure);
        }
        outputs.madeDirectories.push_back(made->string());
        if (outputs.madeSlots.size() < kRememberedDirectories) {
            const int slot = fsc_common::rememberTemporary(
                made->string(), fsc_common::TemporaryKind::kMadeDirectory);
            if (slot >= 0) {
                outputs.madeSlots.push_back(slot);
            }
        }
    }
    return std::filesystem::is_directory(dir, failure);
}

std::string inDirectory(const SimulateOptions& options, const std::string& name) {
    return (std::filesystem::path(options.outputDir) / name).string();
}

bool addVideo(const SimulateOptions& options, bool png, SimulationOutputs& outputs,
              std::string& error) {
    const char* file =
        options.recorded.codec == RecordingCodec::kH264 ? kH264VideoName : kVideoName;
    outputs.videoName = png ? std::string(kPngDirectoryName) + "/%05d.png" : file;
    const std::string path =
        png ? inDirectory(options, kPngDirectoryName) + "/" : inDirectory(options, file);
    return outputs.video.add(outputs.set, "output", path, error);
}

// Creates the output directory and the outputs in it; returns kExitOk or the refusal's status.
int prepareOutputs(const SimulateOptions& options, SimulationOutputs& outputs, std::string& error) {
    if (!makeOutputDirectory(options.outputDir, outputs)) {
        error = "cannot create the output directory " + options.outputDir;
        return kExitWriteFailed;
    }
    fsc_common::OutputSet& set = outputs.set;
    if (!options.sceneImage.empty()) {
        set.addInput("the scene", options.sceneImage);
    }
    outputs.capture =
        set.add("output", inDirectory(options, kCaptureName), fsc_common::OutputForm::kFile);
    outputs.truth =
        set.add("output", inDirectory(options, kTruthName), fsc_common::OutputForm::kFile);
    if (outputs.truth < 0) {
        error = set.error();
        return exitStatusOf(set.refusal());
    }
    if (!addVideo(options, options.png, outputs, error)) {
        return exitStatusOf(set.refusal());
    }
    const cv::Size size = recordedSize(options);
    MediaSource source = frameRateSource(options.framesPerSecond);
    if (options.recorded.rotate != 0) {
        source.displayMatrix = displayMatrixOf(options.recorded.rotate);
    }
    source.tone = options.recorded.audio;
    if (!outputs.video.open(size, PlaneLayout::kGrey, true, source, EncoderSettings(), error)) {
        if (outputs.video.isFrameFolder() || options.recorded.codec != RecordingCodec::kFfv1 ||
            options.recorded.rotate != 0 || options.recorded.audio) {
            return kExitWriteFailed;
        }
        fsc_common::reportWarning(error + "; writing PNG frames to " +
                                  inDirectory(options, kPngDirectoryName) + " instead");
        outputs.video.drop();
        if (!addVideo(options, true, outputs, error)) {
            return exitStatusOf(set.refusal());
        }
        outputs.video.open(size, false, options.framesPerSecond, error);
    }
    return kExitOk;
}

// Renders every frame into the video and returns the truth of each. The frames are encoded in
// their order by one worker while the next are rendered, the pool's queue holding one rendered
// frame ahead; a frame with the same row magnifications as the one before it (the lens at
// rest) reuses its noiseless picture.
bool renderFrames(const SimulateOptions& options, const Recording& recording, const Scene& scene,
                  VideoOutput& video, std::vector<FrameTruth>& truth, std::string& error) {
    std::vector<double> previousRows;
    cv::Mat noiseless;
    std::atomic<bool> written{true};  // every frame handed over so far is in the video
    WorkerPool writing(1, 1);
    for (int frame = 0; frame < options.frames && written; ++frame) {
        const std::vector<double> rows = recording.rowMagnifications(frame);
        truth.push_back(frameTruth(rows));
        // A shaking camera sees every frame from a pose of its own.
        if (rows != previousRows || !recording.shake.still()) {
            noiseless = renderNoiseless(scene, rows, recording.rowPoses(frame));
            previousRows = rows;
        }
        if (!recorded(options, frame)) {
            continue;  // not in the video: a late start or a dropped frame
        }
        cv::Mat image = addSensorNoise(noiseless, options.noiseSigma, kNoiseSeed + frame);
        if (image.size() != recordedSize(options)) {
            cv::resize(image, image, recordedSize(options), 0.0, 0.0, cv::INTER_AREA);
        }
        // Shown at the time the frame was taken, counted from the recording's first frame, so
        // that a dropped frame leaves a gap in the timestamps.
        const int64_t timestamp = frame - options.recorded.start;
        writing.push([&video, &error, &written, image, timestamp] {
            if (!written) {
                return;  // a frame before it failed: the error is that frame's
            }
            Picture picture;
            picture.planes.assign(1, image);
            picture.timestamp = timestamp;
            if (!video.write(picture, error)) {
                written = false;
            }
        });
        reportProgress(frame + 1, options.frames);
    }
    writing.wait();
    return written;
}

void printSummary(const SimulateOptions& options, const Recording& recording,
                  const std::vector<FrameTruth>& truth, const SimulationOutputs& outputs) {
    const auto peak =
        std::max_element(truth.begin(), truth.end(),
                         [](const FrameTruth& a, const FrameTruth& b) { return a.mean < b.mean; });
    fsc_common::printOutput("fsc-video simulate: %s\n",
                            describe(options, recording.moves.size()).c_str());
    fsc_common::printOutput("fsc-video simulate: peak mean magnification %.6f in frame %d\n",
                            peak->mean, static_cast<int>(peak - truth.begin()));
    fsc_common::printOutput("fsc-video simulate: wrote %s, %s and %s\n",
                            inDirectory(options, outputs.videoName).c_str(),
                            inDirectory(options, kCaptureName).c_str(),
                            inDirectory(options, kTruthName).c_str());
}

}  // namespace

int simulateRecording(const SimulateOptions& options, SimulateResult& result) {
    std::string error;
    if (!checkOptions(options, error)) {
        return reportError(kExitUsage, error);
    }
    Recording recording;
    if (!planRecording(options, recording, error)) {
        return reportError(kExitUsage, error);
    }
    const cv::Size frameSize(options.width, options.height);
    Scene scene;
    if (options.sceneImage.empty()) {
        scene = makeChart(frameSize);
    } else if (!loadSceneImage(options.sceneImage, frameSize, scene, error)) {
        return reportError(kExitUnreadableInput, error);
    }
    SimulationOutputs outputs;
    const int prepared = prepareOutputs(options, outputs, error);
    if (prepared != kExitOk) {
        return reportError(prepared, error);
    }

    std::string capture;
    if (!recordCaptureSession(options, recording.moves, capture, error)) {
        return reportError(kExitUsage, error);
    }
    outputs.set.write(outputs.capture, capture);
    std::vector<FrameTruth> truth;
    if (!renderFrames(options, recording, scene, outputs.video, truth, error) ||
        !outputs.video.close(error)) {
        return reportError(kExitWriteFailed, error);
    }
    outputs.set.write(outputs.truth, formatTruthCsv(truth));
    if (!outputs.set.publish()) {
        return reportError(kExitWriteFailed, outputs.set.error());
    }
    outputs.published = true;
    result.video = inDirectory(options, outputs.videoName);
    result.capture = inDirectory(options, kCaptureName);
    result.truth = inDirectory(options, kTruthName);
    result.written = {result.video, result.capture, result.truth};
    printSummary(options, recording, truth, outputs);
    return kExitOk;
}

int runSimulate(const SimulateOptions& options) {
    SimulateResult result;
    return simulateRecording(options, result);
}

SimulateResult runSimulate(const SimulateOptions& options, CommandObserver& observer) {
    return runStage<SimulateResult>(
        observer, [&](SimulateResult& result) { return simulateRecording(options, result); });
}

}  // namespace fsc_video
