// SPDX-License-Identifier: Apache-2.0
// `fsc-video pair` (see PairCommand.h).
#include "pairing/PairCommand.h"

#include <vector>

#include "ExitStatus.h"
#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/OutputSet.h"
#include "io/VideoPaths.h"
#include "pairing/QueriedFrames.h"
#include "pairing/VideoPairing.h"

namespace fsc_video {

using fsc_common::reportError;

// Runs one pairing as a straight sequence in which the first step that fails reports its message
// and ends the command with its exit status. The output is registered, the queried frames are
// loaded, the video is measured and paired with them, and the CSV is written and published. The
// steps fill `result` in place, so after a failure it still holds what was reached. Both runPair
// forms end in this function: one runs it inside runStage and returns the whole result, the other
// drops the result and returns the status.
int pairVideoWithCapture(const PairOptions& options, PairResult& result) {
    // The output is checked and created before the capture or the video is read.
    fsc_common::OutputSet outputs;
    outputs.addInput("the capture", options.capturePath);
    outputs.addInput("the video", videoLocation(options.videoPath));
    if (!options.pairingInput.empty()) {
        outputs.addInput("the pairing used", options.pairingInput);
    }
    const int csv = outputs.addIfNamed("--pairing", options.pairingPath);
    if (outputs.refusal() != fsc_common::OutputRefusal::kNone) {
        return reportError(exitStatusOf(outputs.refusal()), outputs.error());
    }
    std::string error;
    std::vector<QueriedFrame>& queried = result.queried;
    const int loaded = loadCaptureFrames(options.capturePath, options.calibration, queried, error);
    if (loaded != kExitOk) {
        return reportError(loaded, error);
    }
    VideoSeries& series = result.series;
    FramePairing& pairing = result.pairing;
    std::string warning;
    const int status =
        measureAndPairVideo(options.videoPath, queried, options.videoCrop, options.frameOffset,
                            series, pairing, warning, error, options.pairingInput);
    if (status != kExitOk) {
        return reportError(status, error);
    }
    // A warning does not stop the command: the pairing is still written and summed up.
    if (!warning.empty()) {
        fsc_common::reportWarning(warning);
    }
    if (csv >= 0) {
        outputs.write(csv, pairingCsv(pairing, queried, series));
    }
    if (!outputs.publish()) {
        return reportError(kExitWriteFailed, outputs.error());
    }
    // The path is listed after publishing has succeeded, so `written` never names a CSV whose
    // publishing failed.
    if (csv >= 0) {
        result.written.push_back(options.pairingPath);
    }
    // The summary would mix with output that itself goes to standard output, so it is left out
    // then.
    if (!outputs.writesStandardOutput()) {
        fsc_common::reportOutput(fsc_common::formatted(
            "%s: %zu video frames, %zu frames queried in %s\n", pairingLine(pairing).c_str(),
            series.scale.size(), queried.size(), options.capturePath.c_str()));
    }
    // Findings can change the exit status just for a pairing with method "pictures"; one read by
    // readPairingFile has method "file" and ends with kExitOk.
    return pairing.method == "pictures" ? reportPairingFindings(pairing, series.presentationTimes)
                                        : kExitOk;
}

PairResult runPair(const PairOptions& options, CommandObserver& observer) {
    return runStage<PairResult>(observer, options.threads, [&](PairResult& result) {
        return pairVideoWithCapture(options, result);
    });
}

int runPair(const PairOptions& options) {
    PairResult result;
    return pairVideoWithCapture(options, result);
}

}  // namespace fsc_video
