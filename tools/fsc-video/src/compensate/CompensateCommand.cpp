// SPDX-License-Identifier: Apache-2.0
// `fsc-video compensate` (see CompensateCommand.h).
#include "compensate/CompensateCommand.h"

#include <malloc.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "ExitStatus.h"
#include "Progress.h"
#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/OutputSet.h"
#include "common/TextEscape.h"
#include "common/Units.h"
#include "compensate/FrameCompensation.h"
#include "compensate/OutsideQueries.h"
#include "compensate/SideBySide.h"
#include "io/VideoInput.h"
#include "io/VideoOutput.h"
#include "io/VideoPaths.h"
#include "pairing/QueriedFrames.h"
#include "pairing/SessionPairing.h"
#include "pairing/VideoGeometry.h"
#include "pairing/VideoPairing.h"

namespace fsc_video {
namespace {

using fsc_common::reportError;
using fsc_common::reportWarning;

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// What the frame loop did.
struct CompensatedVideo {
    int framesRead = 0;
    int compensated = 0;
    int withoutGeometry = 0;  // crop: queried frames whose query has no crop rectangle
    std::vector<std::optional<QueriedFrame>> answers;  // per frame, those it was compensated with
};

using fsc_common::kPpm;
using fsc_common::kScaleUnit;
constexpr int kQuarterTurn = 90;              // degrees
constexpr double kSideBySideFontScale = 0.6;  // OpenCV's Hershey font scale at 720 rows
constexpr double kFontRows = 720.0;

// How the video's frames map onto the capture's input image, fitted to the first paired query
// with frame geometry; a recording holds one.
struct FittedGeometry {
    FrameGeometry geometry;
    const QueriedFrame* query = nullptr;  // the query it was fitted to
    int videoFrame = 0;                   // ... paired with this video frame
    long index = 0;                       // ... the index-th frame queried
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

// Video frame k pairs with the queried frame pairedIndex gives, if there is one; each queried
// frame a video frame pairs with must show the input image the video's geometry maps onto (a
// capture may hold other streams before or after, which the offset skips).
int pairedQuery(const CompensateOptions& options, const FramePairing& pairing,
                const std::vector<QueriedFrame>& queried, const std::vector<SessionSpan>& spans,
                const std::vector<const QueriedFrame*>& outside, cv::Size size, int videoFrame,
                const QueriedFrame*& q, FittedGeometry& fitted, std::string& error) {
    const long index = pairedIndex(options, pairing, static_cast<long>(queried.size()), videoFrame);
    q = index != kUnpaired ? &queried[static_cast<size_t>(index)] : nullptr;
    if (q == nullptr && videoFrame >= 0 && static_cast<size_t>(videoFrame) < outside.size() &&
        outside[static_cast<size_t>(videoFrame)] != nullptr) {
        // Before or after the capture: the library's answer for that frame number. Its
        // geometry is the first or the last query's, so the fit below holds for it.
        q = outside[static_cast<size_t>(videoFrame)];
    }
    if (q == nullptr || !q->hasGeometry) {
        return kExitOk;
    }
    const cv::Size input(q->frame.w_input, q->frame.h_input);
    if (fitted.query != nullptr && input == fitted.geometry.input) {
        return kExitOk;
    }
    std::string reason;
    if (fitted.query == nullptr) {
        fitted.query = q;
        fitted.videoFrame = videoFrame;
        fitted.index = std::max(index, 0L);  // a frame before the capture: its first session
        if (fitVideoGeometry(size, input, options.videoCrop, fitted.geometry, reason)) {
            return kExitOk;
        }
    } else {
        // The queries change their input image within the video: it pairs with frames of
        // another stream, and the first pairing is the one to question.
        reason = "the video's frames pair with queries of two input images, " +
                 sizeText(fitted.geometry.input.width, fitted.geometry.input.height) +
                 " and, from video frame " + std::to_string(videoFrame) + ", " +
                 sizeText(input.width, input.height) + " (a recording holds one)";
    }
    const QueriedFrame& first = *fitted.query;
    error = "video " + options.videoPath + " has frames of " + sizeText(size.width, size.height) +
            " but the capture queries frame " + std::to_string(first.frame.requestFrameNum) +
            " (line " + std::to_string(first.line) + "), paired with video frame " +
            std::to_string(fitted.videoFrame) + ", with an input image of " +
            sizeText(first.frame.w_input, first.frame.h_input) + ", in " +
            sessionName(spans[sessionIndex(spans, fitted.index)]) + ": " + reason +
            offsetHint(spans, size.width, size.height, pairing.offset);
    return kExitSizeMismatch;
}

// The library's figures for a frame, as the side-by-side output writes them.
std::vector<std::string> frameFigures(const QueriedFrame* q, const Picture& picture, int videoFrame,
                                      CompensationMode mode) {
    std::vector<std::string> lines;
    lines.push_back(fsc_common::formatted("compensated (%s)  frame %d  %.3f s",
                                          mode == CompensationMode::kWarp ? "warp" : "crop",
                                          videoFrame, picture.seconds));
    if (q == nullptr) {
        lines.push_back("no queried frame: unchanged");
        return lines;
    }
    const FSC_SCALE_LIST_STRUCT& list = q->scaleList;
    lines.push_back(
        fsc_common::formatted("queried frame %d", static_cast<int>(q->frame.requestFrameNum)));
    lines.push_back(fsc_common::formatted(
        "scale top %+.0f  bottom %+.0f ppm", (list.scaleList[0] / kScaleUnit - 1.0) * kPpm,
        (list.scaleList[FSC_SCALE_LIST_COUNT - 1] / kScaleUnit - 1.0) * kPpm));
    lines.push_back(fsc_common::formatted("magnified to %+.0f ppm", (q->maxScale - 1.0) * kPpm));
    return lines;
}

// Hands the packets of the recording's carried streams (audio) read so far to the output.
bool carryPackets(VideoInput& reader, VideoOutput& writer, std::string& error) {
    MediaReader* recording = reader.recording();
    if (recording == nullptr) {
        return true;
    }
    int carried = 0;
    while (AVPacket* packet = recording->takePacket(carried)) {
        if (!writer.writeCarried(packet, carried, error)) {
            return false;
        }
    }
    return true;
}

// Quarter turns clockwise a player gives the recording's frames (its display matrix).
int displayTurns(const VideoInput& reader) {
    const MediaReader* recording = reader.recording();
    if (recording == nullptr) {
        return 0;
    }
    const long turns = std::lround(-recording->rotation() / kQuarterTurn);
    return static_cast<int>(((turns % 4) + 4) % 4);
}

// A frame turned as a player shows it, so that the side-by-side panels and their text stand
// upright; the side-by-side video then carries no rotation of its own.
cv::Mat upright(const cv::Mat& frame, int turns) {
    static const cv::RotateFlags kTurns[] = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180,
                                             cv::ROTATE_90_COUNTERCLOCKWISE};
    if (turns == 0) {
        return frame;
    }
    cv::Mat turned;
    cv::rotate(frame, turned, kTurns[turns - 1]);
    return turned;
}

// Raw | compensated, with the frame's figures, as one BGR picture at the frame's time.
Picture sideBySidePicture(const Picture& raw, const Picture& compensated, const QueriedFrame* q,
                          int videoFrame, CompensationMode mode, int turns) {
    const std::string rawLine =
        fsc_common::formatted("raw  frame %d  %.3f s", videoFrame, raw.seconds);
    const cv::Size size = pictureSize(raw);
    const double fontScale = kSideBySideFontScale * std::min(size.width, size.height) / kFontRows;
    Picture both = compensated;
    both.layout = PlaneLayout::kBgr;
    both.planes.assign(1,
                       panelsSideBySide({TextPanel{upright(pictureAsImage(raw), turns), {rawLine}},
                                         TextPanel{upright(pictureAsImage(compensated), turns),
                                                   frameFigures(q, raw, videoFrame, mode)}},
                                        1.0, fontScale));
    return both;
}

// Compensates every frame of the video, the first already read, into `writer`.
int compensateFrames(const CompensateOptions& options, const FramePairing& pairing,
                     const std::vector<QueriedFrame>& queried,
                     const std::vector<const QueriedFrame*>& outside, VideoInput& reader,
                     Picture& picture, VideoOutput& writer, const PassProgress& progress,
                     CompensatedVideo& done, std::string& error) {
    const cv::Size size = reader.size();
    const std::vector<SessionSpan> spans = sessionSpans(queried);
    FittedGeometry fitted;
    Picture out;  // the compensated frame: in the encoder's picture, or in buffers of its own
    do {
        const QueriedFrame* q = nullptr;
        const int paired = pairedQuery(options, pairing, queried, spans, outside, size,
                                       reader.position(), q, fitted, error);
        if (paired != kExitOk) {
            return paired;
        }
        if (q != nullptr && options.mode == CompensationMode::kCrop && !q->hasGeometry) {
            ++done.withoutGeometry;  // a query of five fields carries no crop rectangle
            q = nullptr;
        }
        // A query without frame geometry (five fields) leaves the input image unknown: the
        // frames then show it whole at their own size.
        done.answers.push_back(q != nullptr ? std::optional<QueriedFrame>(*q) : std::nullopt);
        const FrameGeometry shown =
            q != nullptr && q->hasGeometry ? fitted.geometry : wholeInput(size);
        // A frame without a queried frame is written as it was read. `out` never takes the
        // decoded planes themselves: those go back to the decoder's pool with the next read,
        // and a later warp into them would write into frames the decoder is still using.
        if (q != nullptr) {
            out.layout = picture.layout;
            out.fullRange = picture.fullRange;
            out.timestamp = picture.timestamp;
            out.seconds = picture.seconds;
            // The planes are warped straight into the encoder's own picture where it takes the
            // frame as it is, so that the compensated frame is neither held nor copied twice;
            // a side-by-side frame draws it into panels of its own first.
            if (options.sideBySide || !writer.framePlanes(picture.layout, out.planes)) {
                out.planes.resize(picture.planes.size());
            }
            for (size_t p = 0; p < picture.planes.size(); ++p) {
                if (options.mode == CompensationMode::kWarp) {
                    warpPlane(picture.planes[p], *q, shown, out.planes[p]);
                } else {
                    cropPlane(picture.planes[p], *q, shown, out.planes[p]);
                }
            }
        }
        const Picture& compensated = q != nullptr ? out : picture;
        done.compensated += q != nullptr ? 1 : 0;
        const bool written =
            options.sideBySide
                ? writer.write(sideBySidePicture(picture, compensated, q, reader.position(),
                                                 options.mode, displayTurns(reader)),
                               error)
                : writer.write(compensated, error);
        if (!written || !carryPackets(reader, writer, error)) {
            return kExitWriteFailed;
        }
        ++done.framesRead;
        progress.frame(done.framesRead);
    } while (reader.readPicture(picture));
    if (!reader.failure().empty()) {
        error = reader.failure();
        return kExitUnreadableInput;
    }
    return carryPackets(reader, writer, error) ? kExitOk : kExitWriteFailed;
}

// The summary on stdout, the warnings on stderr, and the status they give.
int reportCompensation(const CompensateOptions& options, const std::vector<QueriedFrame>& queried,
                       const VideoInput& reader, const CompensatedVideo& done, long offset) {
    const std::vector<SessionSpan> spans = sessionSpans(queried);
    const int videoFrames = reader.length();
    const int passed = done.framesRead - done.compensated;
    fsc_common::printOutput(
        "compensated %d of %d frames of %s (%s, %zu frames queried in the capture, offset "
        "%ld) into %s\n",
        done.compensated, done.framesRead, fsc_common::terminalText(options.videoPath).c_str(),
        options.mode == CompensationMode::kWarp ? "warp" : "crop", queried.size(), offset,
        options.kept != nullptr ? "frames kept in memory"
                                : fsc_common::terminalText(options.outputPath).c_str());
    // A capture of several sessions (FSCInit again, or another camera process): say which the
    // video was paired with, and warn when that is more than one, as a recording is one.
    const std::string note = pairingNote(spans, offset, videoFrames);
    if (!note.empty()) {
        fsc_common::printOutput("%s\n", note.c_str());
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
        reportWarning(fsc_common::formatted(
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

// The outputs checked against the inputs and created, before the capture or the video is
// read: the video's through `writer`, the pairing CSV's index in `outputs` in `pairingOutput`.
int prepareOutputs(const CompensateOptions& options, fsc_common::OutputSet& outputs,
                   VideoOutput& writer, int& pairingOutput) {
    for (const std::string* output : {&options.outputPath, &options.pairingPath}) {
        if (!output->empty() && (namesVideoInput(*output, options.videoPath) ||
                                 samePath(*output, options.capturePath))) {
            return reportError(kExitOutputIsInput,
                               "output " + *output + " is one of the inputs; name another output");
        }
    }
    outputs.addInput("the capture", options.capturePath);
    if (options.frames == nullptr) {
        outputs.addInput("the video", videoLocation(options.videoPath));
    }
    if (!options.pairingInput.empty()) {
        outputs.addInput("the pairing used", options.pairingInput);
    }
    std::string error;
    if (options.kept != nullptr) {
        writer.keep(*options.kept);
    } else if (!writer.add(outputs, "output", options.outputPath, error)) {
        return reportError(outputs.refusal() == fsc_common::OutputRefusal::kNone
                               ? kExitWriteFailed
                               : exitStatusOf(outputs.refusal()),
                           error);
    }
    pairingOutput = outputs.addIfNamed("--pairing", options.pairingPath);
    if (outputs.refusal() != fsc_common::OutputRefusal::kNone) {
        return reportError(exitStatusOf(outputs.refusal()), outputs.error());
    }
    return kExitOk;
}

// The pairing of video frames with queried frames: the one given, a plain --frame-offset, or,
// without either, found from the pictures in a first pass over the video (whose measured
// series goes to the pairing CSV); a video that does not follow the capture is refused before
// anything is published.
int findPairing(const CompensateOptions& options, const std::vector<QueriedFrame>& queried,
                VideoSeries& series, FramePairing& pairing) {
    if (options.hasFrameOffset) {
        pairing.offset = options.frameOffset;
        return kExitOk;
    }
    if (options.pairing) {
        pairing = *options.pairing;
        return kExitOk;
    }
    std::string error;
    std::string warning;
    const int paired =
        measureAndPairVideo(options.videoPath, queried, options.videoCrop, std::nullopt, series,
                            pairing, warning, error, options.pairingInput, 1, options.frames);
    if (paired != kExitOk) {
        return reportError(paired, error);
    }
    if (!warning.empty()) {
        reportWarning(warning);
    }
    // The pass's registrations and decoder freed their memory into the allocator's per-thread
    // arenas, which keep it resident; handed back, it is not counted twice once the encoder of
    // the second pass takes its own.
    malloc_trim(0);
    return kExitOk;
}

// The compensated video's encoder opened at the recording's geometry, timing, rotation and
// carried streams (a side-by-side video: twice as wide, upright, without the rotation).
int openWriter(const CompensateOptions& options, const VideoInput& reader, const Picture& picture,
               VideoOutput& writer) {
    MediaSource source = reader.recording() != nullptr ? mediaSourceOf(*reader.recording())
                                                       : frameRateSource(reader.framesPerSecond());
    const cv::Size size = reader.size();
    const bool sideways = displayTurns(reader) % 2 == 1;
    if (options.sideBySide) {
        source.displayMatrix.clear();  // the panels are drawn upright
    }
    std::string error;
    const bool started =
        options.sideBySide
            ? writer.open(sideways ? cv::Size(2 * size.height, size.width)
                                   : cv::Size(2 * size.width, size.height),
                          PlaneLayout::kBgr, false, source, options.encoder, error)
            : writer.open(size, picture.layout, picture.fullRange, source, options.encoder, error);
    return started ? kExitOk : reportError(kExitWriteFailed, error);
}

}  // namespace

int compensateVideo(const CompensateOptions& options, CompensateResult& result) {
    fsc_common::OutputSet outputs;
    VideoOutput writer;
    int pairingOutput = -1;
    const int prepared = prepareOutputs(options, outputs, writer, pairingOutput);
    if (prepared != kExitOk) {
        return prepared;
    }
    std::vector<QueriedFrame> queried;
    std::string error;
    const int loaded = loadCaptureFrames(options.capturePath, options.calibration, queried, error);
    if (loaded != kExitOk) {
        return reportError(loaded, error);
    }
    VideoSeries series;
    FramePairing pairing;
    const int found = findPairing(options, queried, series, pairing);
    if (found != kExitOk) {
        return found;
    }
    // The library's answers for the frames the pairing places before or after the capture.
    OutsideFrames outsideFrames;
    if (!options.hasFrameOffset) {
        const CaptureLoad asked = loadPairingOutsideFrames(
            options.capturePath, options.calibration ? &*options.calibration : nullptr, pairing,
            outsideFrames, error);
        if (asked != CaptureLoad::kOk) {
            return reportError(
                asked == CaptureLoad::kUnreadable ? kExitUnreadableInput : kExitNoCalibration,
                error);
        }
    }
    const std::vector<const QueriedFrame*> outside = outsideQueries(pairing, outsideFrames);
    VideoInput reader;
    reader.keepCarriedStreams();
    const int opened = exitStatusOf(reader.open(options.videoPath, options.frames, error));
    if (opened != kExitOk) {
        return reportError(opened, error);
    }
    Picture picture;
    reader.readPicture(picture);
    const int started = openWriter(options, reader, picture, writer);
    if (started != kExitOk) {
        return started;
    }
    CompensatedVideo done;
    // After a pairing pass, this one's frames count on from that pass's.
    const int pairingPass = static_cast<int>(series.scale.size());
    const int frames = reader.expectedLength() > 0 ? reader.expectedLength() : pairingPass;
    const PassProgress progress(pairingPass, pairingPass + frames);
    const int status = compensateFrames(options, pairing, queried, outside, reader, picture, writer,
                                        progress, done, error);
    result.overLimit = writer.overLimit();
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
    result.pairing = pairing;
    result.framesRead = done.framesRead;
    result.compensated = done.compensated;
    if (options.kept == nullptr) {
        result.written.push_back(options.outputPath);
    }
    if (pairingOutput >= 0) {
        result.written.push_back(options.pairingPath);
    }
    int doubt = kExitOk;
    if (!options.hasFrameOffset && !options.pairing) {
        fsc_common::reportNote(pairingLine(pairing));
        doubt = pairing.method == "pictures"
                    ? reportPairingFindings(pairing, series.presentationTimes)
                    : kExitOk;
    }
    const int reported = reportCompensation(options, queried, reader, done, pairing.offset);
    result.answers = std::move(done.answers);
    result.queried = std::move(queried);
    result.series = std::move(series);
    return reported == kExitOk ? doubt : reported;
}

int runCompensate(const CompensateOptions& options) {
    CompensateResult result;
    return compensateVideo(options, result);
}

CompensateResult runCompensate(const CompensateOptions& options, CommandObserver& observer) {
    return runStage<CompensateResult>(observer, options.threads, [&](CompensateResult& result) {
        return compensateVideo(options, result);
    });
}

}  // namespace fsc_video
