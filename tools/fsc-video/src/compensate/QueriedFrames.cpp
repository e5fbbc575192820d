// SPDX-License-Identifier: Apache-2.0
// Capture replay into queried frames (see QueriedFrames.h).
#include "compensate/QueriedFrames.h"

#include <string>

#include "Capture.h"
#include "CaptureRecalibration.h"
#include "Replay.h"
#include "TextEscape.h"

namespace fsc_video {

// Replays a capture and reduces its queries to one entry per run of consecutive queries with the
// same request frame number, session after session. The loader below reads the file, with the
// caller's calibration if one is given, turns away captures without sessions, and passes the rest
// through this reduction.
std::vector<QueriedFrame> queriedFramesOf(const fsc_tools::Capture& capture) {
    std::vector<QueriedFrame> frames;
    // The replay keeps the library's own lines off the terminal.
    const fsc_tools::ReplayResult replay = fsc_tools::replayCapture(capture);
    for (const fsc_tools::SessionResult& session : replay.sessions) {
        // Reset per session, so equal frame numbers in two sessions stay separate entries; it also
        // keeps frames.back() from being reached while the vector is empty.
        bool open = false;  // the last queried frame of this session may take more queries
        for (const fsc_tools::QueryResult& query : session.queries) {
            // Only the newest entry is compared, so requests 7, 8, 7 make three entries.
            const bool sameFrame =
                open && frames.back().frame.requestFrameNum == query.frame.requestFrameNum;
            // The first query with geometry wins, or the first query of all if none has it. For
            // frame 7 queried without, with and again with geometry, the first makes the entry,
            // the second overwrites it and the third is skipped.
            if (sameFrame && (frames.back().hasGeometry || !query.hasGeometry)) {
                continue;
            }
            if (!sameFrame) {
                frames.emplace_back();
                open = true;
            }
            // Every field is replaced together, so the line, geometry and scales of an entry come
            // from one and the same query.
            QueriedFrame& queried = frames.back();
            queried.session = session.session->number;
            queried.pid = session.session->pid;
            queried.line = query.line;
            queried.frame = query.frame;
            queried.hasGeometry = query.hasGeometry;
            queried.scaleList = query.scaleList;
            queried.crop = query.crop;
            queried.meanScale = query.meanScale;
            queried.maxScale = query.maxScale;
        }
    }
    return frames;
}

CaptureLoad loadQueriedFrames(const std::string& path, const FSC_INIT_STRUCT* calibration,
                              std::vector<QueriedFrame>& frames, std::string& error) {
    // Cleared before anything can fail, so a caller that gets an error holds no frames from an
    // earlier load.
    frames.clear();
    fsc_tools::Capture capture;
    std::string reason;
    const bool read = calibration != nullptr ? fsc_tools::readCaptureWithCalibration(
                                                   path, *calibration, capture, reason)
                                             : fsc_tools::readCaptureFile(path, capture, reason);
    if (!read) {
        error = "cannot read capture " + fsc_tools::terminalText(path) + ": " + reason;
        return CaptureLoad::kUnreadable;
    }
    // The file was readable here but yielded no session, which callers can tell from a read
    // failure by the separate result.
    if (capture.sessions.empty()) {
        error = "capture " + fsc_tools::terminalText(path) +
                " holds no calibration lines (the three lines FSCInit writes, "
                "\"algo (...) macro_to_inf_ratio(...)\", \"dac_Inf(...)\", "
                "\"readout_time_mus(...)\")";
        return CaptureLoad::kNoCalibration;
    }
    frames = queriedFramesOf(capture);
    return CaptureLoad::kOk;
}

}  // namespace fsc_video
