// SPDX-License-Identifier: Apache-2.0
// `fsc-video simulate` (see SimulateCommand.h): plans the lens moves, records the library's
// session of them, renders every frame of the scene through the moving lens and the rolling
// shutter, and writes the video, the capture and the truth under temporary names, renamed only
// once all three are complete.
#include "simulate/SimulateCommand.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "ErrorReport.h"
#include "ExitStatus.h"
#include "Units.h"
#include "io/FrameWriter.h"
#include "io/OutputFiles.h"
#include "io/PendingOutputs.h"
#include "simulate/CaptureSession.h"
#include "simulate/TruthFile.h"
#include "simulate/render/MovePlan.h"
#include "simulate/render/Renderer.h"

namespace fsc_video {
namespace {

constexpr uint64_t kNoiseSeed = 0x53494D554C415445ull;  // frame k's noise comes from seed + k
using fsc_tools::kRatioUnit;

constexpr const char* kVideoName = "raw.mkv";
constexpr const char* kPngDirectoryName = "raw";
constexpr const char* kCaptureName = "capture.log";
constexpr const char* kTruthName = "truth.csv";

using fsc_tools::reportError;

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
    } else if (!o.png && !FrameWriter::videoKeepsSize(cv::Size(o.width, o.height))) {
        error = "raw.mkv needs an even width and height (--png writes frames of any size)";
    } else if (!(o.noiseSigma >= 0.0) || !std::isfinite(o.noiseSigma)) {
        error = "--noise must be a finite sigma of 0 or more";
    } else if (!(o.framesPerSecond > 0.0) || !std::isfinite(o.framesPerSecond)) {
        error = "the frame rate must be above 0";
    } else if (o.exposureTime_mus < 0) {
        error = "the exposure time must be 0 us or more";
    } else if (o.trueRatio < 0) {
        error = "--true-ratio must be a ratio in 1/10000 above 0";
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

std::string describe(const SimulateOptions& o, size_t moves) {
    char text[256];
    snprintf(text, sizeof(text),
             "%d frames of %dx%d at %g fps, %s lens (ratio %.4f at dac_Macro)%s, %s sweep with "
             "%zu lens moves%s, noise sigma %g",
             o.frames, o.width, o.height, o.framesPerSecond,
             o.lens == LensCurve::kCurved ? "curved" : "linear",
             (o.trueRatio != 0 ? o.trueRatio : o.calibration.macro_to_inf_ratio) / kRatioUnit,
             o.settle ? " settling" : "", o.sweep == SweepKind::kSteps ? "steps" : "pull", moves,
             o.overlappingMoves ? " (overlapping)" : "", o.noiseSigma);
    return text;
}

}  // namespace

int runSimulate(const SimulateOptions& options) {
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

    std::error_code failure;
    std::filesystem::create_directories(options.outputDir, failure);
    if (failure || !std::filesystem::is_directory(options.outputDir)) {
        return reportError(kExitWriteFailed,
                           "cannot create the output directory " + options.outputDir);
    }
    PendingOutputs outputs(options.outputDir);

    std::string capture;
    if (!recordCaptureSession(options, recording.moves, capture, error)) {
        return reportError(kExitUsage, error);
    }
    const std::string capturePath = outputs.add(kCaptureName);
    if (!writeWholeFile(capturePath, capture, error)) {
        return reportError(kExitWriteFailed, error);
    }

    FrameWriter writer;
    bool png = options.png;
    std::string videoName = kVideoName;
    if (!png) {
        const std::string videoPath = outputs.add(kVideoName);
        if (!writer.openVideo(videoPath, frameSize, options.framesPerSecond)) {
            fsc_tools::reportWarning("OpenCV cannot write FFV1 video here; writing PNG frames to " +
                                     outputs.finalPath(kPngDirectoryName) + " instead");
            outputs.discard(kVideoName);
            png = true;
        }
    }
    if (png) {
        videoName = std::string(kPngDirectoryName) + "/%05d.png";
        const std::string directory = outputs.add(kPngDirectoryName);
        if (!std::filesystem::create_directory(directory, failure) || failure) {
            return reportError(kExitWriteFailed, "cannot create " + directory);
        }
        writer.openPngDirectory(directory);
    }

    // Frame k + 1 is rendered while frame k is encoded; a frame with the same row
    // magnifications as the one before it (the lens at rest) reuses its noiseless picture.
    std::vector<FrameTruth> truth;
    std::vector<double> previousRows;
    cv::Mat noiseless;
    std::future<bool> writing;
    std::string writeError;
    for (int frame = 0; frame < options.frames; ++frame) {
        const std::vector<double> rows = recording.rowMagnifications(frame);
        truth.push_back(frameTruth(rows));
        if (rows != previousRows) {
            noiseless = renderNoiseless(scene, rows);
            previousRows = rows;
        }
        cv::Mat image = addSensorNoise(noiseless, options.noiseSigma, kNoiseSeed + frame);
        if (writing.valid() && !writing.get()) {
            return reportError(kExitWriteFailed, writeError);
        }
        writing = std::async(std::launch::async, [&writer, &writeError, image]() {
            return writer.write(image, writeError);
        });
    }
    if (writing.valid() && !writing.get()) {
        return reportError(kExitWriteFailed, writeError);
    }
    writer.close();

    const std::string truthPath = outputs.add(kTruthName);
    if (!writeWholeFile(truthPath, formatTruthCsv(truth), error)) {
        return reportError(kExitWriteFailed, error);
    }
    if (!outputs.commit(error)) {
        return reportError(kExitWriteFailed, error);
    }

    const auto peak =
        std::max_element(truth.begin(), truth.end(),
                         [](const FrameTruth& a, const FrameTruth& b) { return a.mean < b.mean; });
    printf("fsc-video simulate: %s\n", describe(options, recording.moves.size()).c_str());
    printf("fsc-video simulate: peak mean magnification %.6f in frame %d\n", peak->mean,
           static_cast<int>(peak - truth.begin()));
    printf("fsc-video simulate: wrote %s, %s and %s\n", outputs.finalPath(videoName).c_str(),
           outputs.finalPath(kCaptureName).c_str(), outputs.finalPath(kTruthName).c_str());
    return kExitOk;
}

}  // namespace fsc_video
