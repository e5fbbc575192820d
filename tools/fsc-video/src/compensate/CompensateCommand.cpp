// SPDX-License-Identifier: Apache-2.0
// `fsc-video compensate` (see CompensateCommand.h).
#include "compensate/CompensateCommand.h"

#include <stdio.h>

#include <vector>

#include "ErrorReport.h"
#include "ExitStatus.h"
#include "Format.h"
#include "compensate/FrameCompensation.h"
#include "compensate/QueriedFrames.h"
#include "compensate/SessionPairing.h"
#include "io/VideoInput.h"
#include "io/VideoOutput.h"
#include "io/VideoPaths.h"

namespace fsc_video {
namespace {

using fsc_tools::reportError;
using fsc_tools::reportWarning;

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

int runCompensate(const CompensateOptions& options) {
    if (namesVideoInput(options.outputPath, options.videoPath) ||
        samePath(options.outputPath, options.capturePath)) {
        return reportError(kExitOutputIsInput, "output " + options.outputPath +
                                                   " is one of the inputs; name another output");
    }
    std::string error;
    std::vector<QueriedFrame> queried;
    const CaptureLoad load = loadQueriedFrames(
        options.capturePath, options.calibration ? &*options.calibration : nullptr, queried, error);
    if (load == CaptureLoad::kUnreadable) {
        return reportError(kExitUnreadableInput, error);
    }
    if (load == CaptureLoad::kNoCalibration) {
        return reportError(kExitNoCalibration, error);
    }

    VideoInput reader;
    const int opened = exitStatusOf(reader.open(options.videoPath, error));
    if (opened != kExitOk) {
        return reportError(opened, error);
    }
    const cv::Size size = reader.size();
    const std::vector<SessionSpan> spans = sessionSpans(queried);
    cv::Mat frame;
    reader.read(frame);
    VideoOutput writer;
    if (!writer.open(options.outputPath, size, frame.channels() == 3, reader.framesPerSecond(),
                     error)) {
        return reportError(kExitWriteFailed, error);
    }
    WarpMaps maps;
    cv::Mat out;
    int compensated = 0;
    int withoutGeometry = 0;
    int framesRead = 0;
    do {
        // Frames a PNG sequence lacks keep their place: the pairing follows the position.
        const long index = static_cast<long>(reader.position()) + options.frameOffset;
        const QueriedFrame* q = index >= 0 && index < static_cast<long>(queried.size())
                                    ? &queried[static_cast<size_t>(index)]
                                    : nullptr;
        // Each queried frame a video frame pairs with must have the video's size (a capture
        // may hold other streams before or after, which the offset skips).
        if (q != nullptr && q->hasGeometry &&
            (q->frame.w_input != size.width || q->frame.h_input != size.height)) {
            return reportError(
                kExitSizeMismatch,
                "video " + options.videoPath + " has frames of " +
                    sizeText(size.width, size.height) + " but the capture queries frame " +
                    std::to_string(q->frame.requestFrameNum) + " (line " + std::to_string(q->line) +
                    "), paired with video frame " + std::to_string(reader.position()) +
                    ", with an input image of " + sizeText(q->frame.w_input, q->frame.h_input) +
                    ", in " + sessionName(spans[sessionIndex(spans, index)]) +
                    offsetHint(spans, size.width, size.height, options.frameOffset));
        }
        if (q != nullptr && options.mode == CompensationMode::kCrop && !q->hasGeometry) {
            ++withoutGeometry;  // a query of five fields carries no crop rectangle
            q = nullptr;
        }
        if (q == nullptr) {
            out = frame;
        } else if (options.mode == CompensationMode::kWarp) {
            warpFrame(frame, *q, maps, out);
            ++compensated;
        } else {
            cropFrame(frame, *q, out);
            ++compensated;
        }
        if (!writer.write(out, error)) {
            return reportError(kExitWriteFailed, error);
        }
        ++framesRead;
    } while (reader.read(frame));
    const int videoFrames = reader.length();
    if (!reader.failure().empty()) {
        return reportError(kExitUnreadableInput, reader.failure());
    }
    if (!writer.commit(error)) {
        return reportError(kExitWriteFailed, error);
    }

    const int passed = framesRead - compensated;
    printf(
        "compensated %d of %d frames of %s (%s, %zu frames queried in the capture, offset "
        "%d) into %s\n",
        compensated, framesRead, options.videoPath.c_str(),
        options.mode == CompensationMode::kWarp ? "warp" : "crop", queried.size(),
        options.frameOffset, options.outputPath.c_str());
    // A capture of several sessions (FSCInit again, or another camera process): say which the
    // video was paired with, and warn when that is more than one, as a recording is one.
    const std::string note = pairingNote(spans, options.frameOffset, videoFrames);
    if (!note.empty()) {
        printf("%s\n", note.c_str());
    }
    const std::string gap = frameNumberGap(queried, options.frameOffset, videoFrames);
    if (!gap.empty()) {
        reportWarning(gap +
                      "; video frames pair with queried frames by count, so if the log lost "
                      "those frames' lines, every later video frame is compensated with another "
                      "frame's answers");
    }
    if (sessionsPaired(spans, options.frameOffset, videoFrames) > 1) {
        reportWarning(kSeveralSessionsWarning);
    }
    const std::string incomplete = reader.incompleteness();
    if (!incomplete.empty()) {
        reportWarning(incomplete + "; the frames after keep their place in the pairing");
    }
    const std::string shorter = shorterThanSession(spans, options.frameOffset, videoFrames);
    if (!shorter.empty()) {
        reportWarning("video " + options.videoPath + " " + shorter);
    }
    if (passed > 0) {
        reportWarning(fsc_tools::formatted(
            "%d of %d video frames have no queried frame in the capture %s(%zu queried, offset "
            "%d) and pass through unchanged",
            passed, framesRead,
            withoutGeometry > 0 ? ("or its query lacks the frame geometry for a crop, " +
                                   std::to_string(withoutGeometry) + " of them, ")
                                      .c_str()
                                : "",
            queried.size(), options.frameOffset));
        return kExitFramesPassedThrough;
    }
    return incomplete.empty() && shorter.empty() ? kExitOk : kExitIncompleteVideo;
}

}  // namespace fsc_video
