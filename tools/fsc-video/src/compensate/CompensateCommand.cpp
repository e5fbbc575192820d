// SPDX-License-Identifier: Apache-2.0
// `fsc-video compensate` (see CompensateCommand.h).
#include "compensate/CompensateCommand.h"

#include <stdio.h>

#include <vector>

#include "ErrorReport.h"
#include "ExitStatus.h"
#include "Format.h"
#include "OutputSet.h"
#include "Progress.h"
#include "compensate/FrameCompensation.h"
#include "compensate/QueriedFrames.h"
#include "compensate/SessionPairing.h"
#include "compensate/VideoPairing.h"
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

// What the frame loop did.
struct CompensatedVideo {
    int framesRead = 0;
    int compensated = 0;
    int withoutGeometry = 0;  // crop: queried frames whose query has no crop rectangle
};

// The queried frame video frame `position` pairs with: the one the pictures pair it with, or
// with --frame-offset the (position + offset)-th; kUnpaired for none.
long pairedIndex(const CompensateOptions& options, const FramePairing& pairing, long queried,
                 int position) {
    if (!options.hasFrameOffset) {
        return position < static_cast<long>(pairing.queried.size())
                   ? pairing.queried[static_cast<size_t>(position)]
                   : kUnpaired;
    }
    const long index = static_cast<long>(position) + options.frameOffset;
    return index >= 0 && index < queried ? index : kUnpaired;
}

// The queried frame video frame `position` pairs with, if there is one; each must have the
// video's size (a capture may hold other streams before or after, which the offset skips).
int pairedQuery(const CompensateOptions& options, const FramePairing& pairing,
                const std::vector<QueriedFrame>& queried, const std::vector<SessionSpan>& spans,
                cv::Size size, int position, const QueriedFrame*& q, std::string& error) {
    const long index = pairedIndex(options, pairing, static_cast<long>(queried.size()), position);
    q = index != kUnpaired ? &queried[static_cast<size_t>(index)] : nullptr;
    if (q != nullptr && q->hasGeometry &&
        (q->frame.w_input != size.width || q->frame.h_input != size.height)) {
        error = "video " + options.videoPath + " has frames of " +
                sizeText(size.width, size.height) + " but the capture queries frame " +
                std::to_string(q->frame.requestFrameNum) + " (line " + std::to_string(q->line) +
                "), paired with video frame " + std::to_string(position) +
                ", with an input image of " + sizeText(q->frame.w_input, q->frame.h_input) +
                ", in " + sessionName(spans[sessionIndex(spans, index)]) +
                offsetHint(spans, size.width, size.height, pairing.offset);
        return kExitSizeMismatch;
    }
    return kExitOk;
}

// Compensates every frame of the video, the first already read, into `writer`.
int compensateFrames(const CompensateOptions& options, const FramePairing& pairing,
                     const std::vector<QueriedFrame>& queried, VideoInput& reader, cv::Mat& frame,
                     VideoOutput& writer, CompensatedVideo& done, std::string& error) {
    const cv::Size size = reader.size();
    const std::vector<SessionSpan> spans = sessionSpans(queried);
    WarpMaps maps;
    cv::Mat out;
    do {
        // Frames a PNG sequence lacks keep their place: the pairing follows the position.
        const QueriedFrame* q = nullptr;
        const int paired =
            pairedQuery(options, pairing, queried, spans, size, reader.position(), q, error);
        if (paired != kExitOk) {
            return paired;
        }
        if (q != nullptr && options.mode == CompensationMode::kCrop && !q->hasGeometry) {
            ++done.withoutGeometry;  // a query of five fields carries no crop rectangle
            q = nullptr;
        }
        if (q == nullptr) {
            out = frame;
        } else if (options.mode == CompensationMode::kWarp) {
            warpFrame(frame, *q, maps, out);
            ++done.compensated;
        } else {
            cropFrame(frame, *q, out);
            ++done.compensated;
        }
        if (!writer.write(out, error)) {
            return kExitWriteFailed;
        }
        ++done.framesRead;
        reportProgress(done.framesRead, 0);
    } while (reader.read(frame));
    if (!reader.failure().empty()) {
        error = reader.failure();
        return kExitUnreadableInput;
    }
    return kExitOk;
}

// The summary on stdout, the warnings on stderr, and the status they give.
int reportCompensation(const CompensateOptions& options, const std::vector<QueriedFrame>& queried,
                       const VideoInput& reader, const CompensatedVideo& done, long offset) {
    const std::vector<SessionSpan> spans = sessionSpans(queried);
    const int videoFrames = reader.length();
    const int passed = done.framesRead - done.compensated;
    printf(
        "compensated %d of %d frames of %s (%s, %zu frames queried in the capture, offset "
        "%ld) into %s\n",
        done.compensated, done.framesRead, options.videoPath.c_str(),
        options.mode == CompensationMode::kWarp ? "warp" : "crop", queried.size(), offset,
        options.outputPath.c_str());
    // A capture of several sessions (FSCInit again, or another camera process): say which the
    // video was paired with, and warn when that is more than one, as a recording is one.
    const std::string note = pairingNote(spans, offset, videoFrames);
    if (!note.empty()) {
        printf("%s\n", note.c_str());
    }
    // Paired by count, a gap in the capture's frame numbers shifts every later frame; paired
    // from the pictures, the frame whose queries the log lost takes a neighbour's answers.
    const std::string gap =
        options.hasFrameOffset ? frameNumberGap(queried, offset, videoFrames) : std::string();
    if (!gap.empty()) {
        reportWarning(gap +
                      "; video frames pair with queried frames by count, so if the log lost "
                      "those frames' lines, every later video frame is compensated with another "
                      "frame's answers");
    }
    if (sessionsPaired(spans, offset, videoFrames) > 1) {
        reportWarning(kSeveralSessionsWarning);
    }
    const std::string incomplete = reader.incompleteness();
    if (!incomplete.empty()) {
        reportWarning(incomplete + "; the frames after keep their place in the pairing");
    }
    // Paired from the pictures, a recording that stops before its session does is explained.
    const std::string shorter =
        options.hasFrameOffset ? shorterThanSession(spans, offset, videoFrames) : std::string();
    if (!shorter.empty()) {
        reportWarning("video " + options.videoPath + " " + shorter);
    }
    if (passed > 0) {
        reportWarning(fsc_tools::formatted(
            "%d of %d video frames have no queried frame in the capture %s(%zu queried, offset "
            "%ld) and pass through unchanged",
            passed, done.framesRead,
            done.withoutGeometry > 0 ? ("or its query lacks the frame geometry for a crop, " +
                                        std::to_string(done.withoutGeometry) + " of them, ")
                                           .c_str()
                                     : "",
            queried.size(), offset));
        return kExitFramesPassedThrough;
    }
    return incomplete.empty() && shorter.empty() ? kExitOk : kExitIncompleteVideo;
}

}  // namespace

int runCompensate(const CompensateOptions& options) {
    for (const std::string* output : {&options.outputPath, &options.pairingPath}) {
        if (!output->empty() && (namesVideoInput(*output, options.videoPath) ||
                                 samePath(*output, options.capturePath))) {
            return reportError(kExitOutputIsInput,
                               "output " + *output + " is one of the inputs; name another output");
        }
    }
    // The output is checked and created before the capture or the video is read.
    fsc_tools::OutputSet outputs;
    outputs.addInput("the capture", options.capturePath);
    outputs.addInput("the video", videoLocation(options.videoPath));
    VideoOutput writer;
    std::string error;
    if (!writer.add(outputs, "output", options.outputPath, error)) {
        return reportError(outputs.refusal() == fsc_tools::OutputRefusal::kNone
                               ? kExitWriteFailed
                               : exitStatusOf(outputs.refusal()),
                           error);
    }
    const int pairingOutput = outputs.addIfNamed("--pairing", options.pairingPath);
    if (outputs.refusal() != fsc_tools::OutputRefusal::kNone) {
        return reportError(exitStatusOf(outputs.refusal()), outputs.error());
    }

    std::vector<QueriedFrame> queried;
    const int loaded = loadCaptureFrames(options.capturePath, options.calibration, queried, error);
    if (loaded != kExitOk) {
        return reportError(loaded, error);
    }
    // Without --frame-offset, a first pass over the video finds its pairing from the pictures;
    // a video that does not follow the capture is refused before anything is published.
    VideoSeries series;
    FramePairing pairing;
    if (!options.hasFrameOffset && options.pairing) {
        pairing = *options.pairing;
    } else if (!options.hasFrameOffset) {
        const int measured = measureVideoSeries(options.videoPath, series, error);
        if (measured != kExitOk) {
            return reportError(measured, error);
        }
        std::string warning;
        const int paired = pairVideo(queried, series, static_cast<long>(series.scale.size()),
                                     std::nullopt, pairing, warning, error);
        if (paired != kExitOk) {
            return reportError(paired, error);
        }
        if (!warning.empty()) {
            reportWarning(warning);
        }
    } else {
        pairing.offset = options.frameOffset;
    }
    VideoInput reader;
    const int opened = exitStatusOf(reader.open(options.videoPath, error));
    if (opened != kExitOk) {
        return reportError(opened, error);
    }
    cv::Mat frame;
    reader.read(frame);
    if (!writer.open(reader.size(), frame.channels() == 3, reader.framesPerSecond(), error)) {
        return reportError(kExitWriteFailed, error);
    }
    CompensatedVideo done;
    const int status =
        compensateFrames(options, pairing, queried, reader, frame, writer, done, error);
    if (status != kExitOk) {
        return reportError(status, error);
    }
    if (!writer.close(error)) {
        return reportError(kExitWriteFailed, error);
    }
    if (options.hasFrameOffset) {
        pairing =
            offsetPairing(reader.length(), static_cast<long>(queried.size()), options.frameOffset);
    }
    if (pairingOutput >= 0) {
        outputs.write(pairingOutput, pairingCsv(pairing, queried, series));
    }
    if (!outputs.publish()) {
        return reportError(kExitWriteFailed, outputs.error());
    }
    if (!options.hasFrameOffset && !options.pairing) {
        fprintf(stderr, "fsc-video: %s\n", pairingLine(pairing).c_str());
    }
    return reportCompensation(options, queried, reader, done, pairing.offset);
}

}  // namespace fsc_video
