// SPDX-License-Identifier: Apache-2.0
// Capture replay into queried frames (see QueriedFrames.h).
#include "pairing/QueriedFrames.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include "capture/Capture.h"
#include "capture/CaptureRecalibration.h"
#include "capture/Replay.h"
#include "common/TextEscape.h"

namespace fsc_video {

// Turns a capture into per-frame answers by replaying it. queriedFramesOf folds consecutive
// queries of one frame number into one entry, and loadQueriedFrames does this for a file it reads
// first. loadOutsideFrames reads the same way, but puts copies of a logged query with shifted
// frame numbers into the sessions before the replay, so that the library answers them in the
// session's own state. The negative line numbers of those copies tell afterwards which frame each
// answer belongs to.
std::vector<QueriedFrame> queriedFramesOf(const fsc_capture::Capture& capture) {
    std::vector<QueriedFrame> frames;
    // The replay keeps the library's own lines off the terminal.
    const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
    for (const fsc_capture::SessionResult& session : replay.sessions) {
        bool open = false;  // the last queried frame of this session may take more queries
        for (const fsc_capture::QueryResult& query : session.queries) {
            const bool sameFrame =
                open && frames.back().frame.requestFrameNum == query.frame.requestFrameNum;
            if (sameFrame && (frames.back().hasGeometry || !query.hasGeometry)) {
                continue;
            }
            if (!sameFrame) {
                frames.emplace_back();
                open = true;
            }
            // Every field is written again, so an entry that takes over from a query without
            // geometry keeps nothing of the earlier answers.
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

namespace {

// Synthetic queries are told apart from the capture's own by their line: the frame m before
// the first is at kBeforeLine - m, the frame m after the last at kAfterLine - m (capture lines
// count from 1).
constexpr long long kBeforeLine = -1;
// The far start keeps the two ranges apart as long as fewer than 999999999 frames are asked for
// before the first: the answers are sorted by comparing their line with this value.
constexpr long long kAfterLine = -1000000000LL;

// Sets `error` only on failure. A file that reads well but opens no session is told apart from one
// that cannot be read.
CaptureLoad readCapture(const std::string& path, const FSC_INIT_STRUCT* calibration,
                        fsc_capture::Capture& capture, std::string& error) {
    std::string reason;
    const bool read = calibration != nullptr ? fsc_capture::readCaptureWithCalibration(
                                                   path, *calibration, capture, reason)
                                             : fsc_capture::readCaptureFile(path, capture, reason);
    if (!read) {
        error = "cannot read capture " + fsc_common::terminalText(path) + ": " + reason;
        return CaptureLoad::kUnreadable;
    }
    if (capture.sessions.empty()) {
        error = "capture " + fsc_common::terminalText(path) +
                " holds no calibration lines (the three lines FSCInit writes, "
                "\"algo (...) macro_to_inf_ratio(...)\", \"dac_Inf(...)\", "
                "\"readout_time_mus(...)\")";
        return CaptureLoad::kNoCalibration;
    }
    return CaptureLoad::kOk;
}

// Gives a pointer into `step`, or null for any other action, so the searches below use it as their
// test too. The pointer holds only while the step stays where it is in its vector.
const fsc_capture::QueryStep* geometryQuery(const fsc_capture::Step& step) {
    const auto* query = std::get_if<fsc_capture::QueryStep>(&step.action);
    return query != nullptr && query->hasGeometry &&
                   query->kind == fsc_capture::QueryKind::kScaleList
               ? query
               : nullptr;
}

}  // namespace

// Empties `frames` before reading, so a failed read leaves nothing of an earlier capture in it.
CaptureLoad loadQueriedFrames(const std::string& path, const FSC_INIT_STRUCT* calibration,
                              std::vector<QueriedFrame>& frames, std::string& error) {
    frames.clear();
    fsc_capture::Capture capture;
    const CaptureLoad read = readCapture(path, calibration, capture, error);
    if (read != CaptureLoad::kOk) {
        return read;
    }
    frames = queriedFramesOf(capture);
    return CaptureLoad::kOk;
}

CaptureLoad loadOutsideFrames(const std::string& path, const FSC_INIT_STRUCT* calibration,
                              long before, long after, OutsideFrames& outside, std::string& error) {
    outside = OutsideFrames();
    fsc_capture::Capture capture;
    const CaptureLoad read = readCapture(path, calibration, capture, error);
    if (read != CaptureLoad::kOk) {
        return read;
    }
    // The first query with the whole geometry, of the first session that has one, and the last
    // of the last session that has one.
    for (fsc_capture::Session& session : capture.sessions) {
        auto first = std::find_if(session.steps.begin(), session.steps.end(),
                                  [](const fsc_capture::Step& s) { return geometryQuery(s); });
        if (first == session.steps.end()) {
            continue;
        }
        // A copy, because the insert below moves the step the pointer leads to.
        const fsc_capture::QueryStep model = *geometryQuery(*first);
        // Frame numbers are the pipeline's int32 counter: one before 0 is asked as it is.
        const long count =
            std::min<long>(before, static_cast<long>(model.frame.requestFrameNum) - INT32_MIN);
        std::vector<fsc_capture::Step> asked;
        // Counts down so that the frame numbers rise in the order asked: with the model at frame
        // 100 and three frames wanted, 97, 98 and 99 are asked at lines -4, -3 and -2.
        for (long m = count; m >= 1; --m) {
            fsc_capture::QueryStep query = model;
            query.logged.clear();
            query.frame.requestFrameNum = model.frame.requestFrameNum - static_cast<int32_t>(m);
            asked.push_back({kBeforeLine - m, query});
        }
        // Right before the model query, so that the steps logged ahead of it are replayed first.
        // The loop then ends, as one session alone gets these frames.
        session.steps.insert(first, asked.begin(), asked.end());
        break;
    }
    // This may be another session than the one above. If the capture has a single matching query,
    // both searches find it, since the copies added above stand before it.
    for (auto session = capture.sessions.rbegin(); session != capture.sessions.rend(); ++session) {
        auto last = std::find_if(session->steps.rbegin(), session->steps.rend(),
                                 [](const fsc_capture::Step& s) { return geometryQuery(s); });
        if (last == session->steps.rend()) {
            continue;
        }
        const fsc_capture::QueryStep model = *geometryQuery(*last);
        const long count = std::min<long>(after, INT32_MAX - model.frame.requestFrameNum);
        for (long m = 1; m <= count; ++m) {
            fsc_capture::QueryStep query = model;
            query.logged.clear();
            query.frame.requestFrameNum = model.frame.requestFrameNum + static_cast<int32_t>(m);
            // Goes behind all steps of the session, including those that follow the model query.
            session->steps.push_back({kAfterLine - m, query});
        }
        break;
    }
    const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
    for (const fsc_capture::SessionResult& session : replay.sessions) {
        for (const fsc_capture::QueryResult& query : session.queries) {
            if (query.line >= 0) {
                continue;
            }
            QueriedFrame frame;
            frame.session = session.session->number;
            frame.pid = session.session->pid;
            frame.line = 0;  // asked of the library, not logged
            frame.frame = query.frame;
            frame.hasGeometry = query.hasGeometry;
            frame.scaleList = query.scaleList;
            frame.crop = query.crop;
            frame.meanScale = query.meanScale;
            frame.maxScale = query.maxScale;
            // The line gives back the distance m: -4 is above kAfterLine and makes m = 3, stored
            // in before[2]; -1000000002 makes m = 2, stored in after[1].
            if (query.line > kAfterLine) {
                const size_t m = static_cast<size_t>(kBeforeLine - query.line);
                // The maximum keeps a nearer frame from cutting off farther ones already stored,
                // whatever order the answers come in.
                outside.before.resize(std::max(outside.before.size(), m));
                outside.before[m - 1] = frame;
            } else {
                const size_t m = static_cast<size_t>(kAfterLine - query.line);
                outside.after.resize(std::max(outside.after.size(), m));
                outside.after[m - 1] = frame;
            }
        }
    }
    // A capture in which no query matched also ends here, with both lists empty.
    return CaptureLoad::kOk;
}

}  // namespace fsc_video
