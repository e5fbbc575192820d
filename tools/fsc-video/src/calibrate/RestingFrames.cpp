// SPDX-License-Identifier: Apache-2.0
// Resting-frame selection (see RestingFrames.h). Times are µs from the start of frame F's
// span, in double precision: the tool's own reasoning about the recording's clock, which the
// library does not model (it takes each move as complete when the next frame starts).
#include "calibrate/RestingFrames.h"

#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>

#include "capture/CaptureRecalibration.h"
#include "common/Units.h"

namespace fsc_video {
namespace {

using fsc_common::kPercent;
constexpr int kProbeMacroToInfRatio = 11000;  // 1/10000: a lens that breathes by 10 %
constexpr int kProbeMaxCroppedRatio = 5000;   // 1/10000: crop cap 2.0

struct LensMove {
    int requestFrameNum;
    int rollingShutterPercentage;
    int dac;           // clamped as the library records it
    int fromDac;       // the code in force before it
    double afTimeMus;  // µs, the move time in force when it was reported
    int arrival;       // position among the session's AF updates
};

// The AF updates of the session, in the order the lens makes them (frame, percentage, then
// arrival), with their targets clamped into the AF table in force when each arrived: the upper
// bound first, then the lower, and with the table and move time that the debug overrides
// printed for the update, since they apply before the update is recorded.
std::vector<LensMove> lensMoves(const fsc_capture::Session& session) {
    std::vector<LensMove> moves;
    int tableStart = session.init.af_table_start;
    int tableEnd = session.init.af_table_end;
    double afTimeMus = session.init.af_time_mus;
    for (const fsc_capture::Step& each : session.steps) {
        const auto* step = std::get_if<fsc_capture::AfUpdateStep>(&each.action);
        if (step == nullptr) {
            continue;
        }
        if (step->hasOverrides) {
            tableStart = step->overrides.afTableStart;
            tableEnd = step->overrides.afTableEnd;
            afTimeMus = atof(step->overrides.afTimeMus.c_str());
        }
        const int dac = std::max(std::min(step->update.targetDAC, tableEnd), tableStart);
        moves.push_back(LensMove{step->update.requestFrameNum,
                                 step->update.rollingShutterPercentage, dac, 0, afTimeMus,
                                 static_cast<int>(moves.size())});
    }
    std::sort(moves.begin(), moves.end(), [](const LensMove& a, const LensMove& b) {
        if (a.requestFrameNum != b.requestFrameNum) {
            return a.requestFrameNum < b.requestFrameNum;
        }
        if (a.rollingShutterPercentage != b.rollingShutterPercentage) {
            return a.rollingShutterPercentage < b.rollingShutterPercentage;
        }
        return a.arrival < b.arrival;
    });
    // Before the first move the lens rests at dac_Inf, as the library's initial records say
    // (not clamped).
    int dac = session.init.dac_Inf;
    for (LensMove& move : moves) {
        move.fromDac = dac;
        dac = move.dac;
    }
    return moves;
}

bool constantList(const FSC_SCALE_LIST_STRUCT& list) {
    for (int i = 1; i < FSC_SCALE_LIST_COUNT; ++i) {
        if (list.scaleList[i] != list.scaleList[0]) {
            return false;
        }
    }
    return true;
}

}  // namespace

FSC_INIT_STRUCT probeCalibration(const FSC_INIT_STRUCT& init) {
    FSC_INIT_STRUCT probe = init;
    probe.macro_to_inf_ratio = kProbeMacroToInfRatio;
    probe.max_cropped_ratio = kProbeMaxCroppedRatio;
    return probe;
}

RestingSelection selectRestingFrames(const fsc_capture::Capture& capture,
                                     const std::vector<QueriedFrame>& probed) {
    RestingSelection selection;
    // Per session: its lens moves, and the exposure of each frame it queries.
    std::vector<std::vector<LensMove>> moves;
    std::vector<std::map<int, int>> exposures;
    for (const fsc_capture::Session& session : capture.sessions) {
        moves.push_back(lensMoves(session));
        selection.afUpdates += static_cast<int>(moves.back().size());
        exposures.emplace_back();
    }
    for (const QueriedFrame& q : probed) {
        if (q.session >= 1 && q.session <= static_cast<int>(exposures.size())) {
            exposures[q.session - 1].emplace(q.frame.requestFrameNum, q.frame.exposureTime_mus);
        }
    }

    for (const QueriedFrame& q : probed) {
        SweepFrame frame;
        frame.queried = q;
        if (q.session < 1 || q.session > static_cast<int>(capture.sessions.size())) {
            selection.frames.push_back(frame);
            continue;
        }
        const fsc_capture::Session& session = capture.sessions[q.session - 1];
        const std::map<int, int>& exposure = exposures[q.session - 1];
        const double readout = session.init.readout_time_mus;
        const long long f = q.frame.requestFrameNum;
        const double span = readout + q.frame.exposureTime_mus;
        bool still = true;
        int dac = session.init.dac_Inf;
        for (const LensMove& move : moves[q.session - 1]) {
            if (move.requestFrameNum < f) {
                dac = move.dac;
            }
            if (move.dac == move.fromDac) {
                continue;  // no move: the lens is there already
            }
            const long long d = move.requestFrameNum - f;
            // The move's frame span; a frame that is not queried is taken to have F's exposure.
            const auto own = exposure.find(move.requestFrameNum);
            const double moveSpan = own == exposure.end() ? span : readout + own->second;
            const double start = d * readout + move.rollingShutterPercentage / kPercent * moveSpan;
            if (d == 0 || (d < 0 && start + move.afTimeMus > 0.0) || (d > 0 && start < span)) {
                still = false;
            }
        }
        frame.dac = dac;
        frame.resting = still && constantList(q.scaleList);
        selection.restingCount += frame.resting ? 1 : 0;
        selection.frames.push_back(frame);
    }
    return selection;
}

std::vector<QueriedFrame> queriedFrames(const std::vector<SweepFrame>& frames) {
    std::vector<QueriedFrame> queried;
    queried.reserve(frames.size());
    for (const SweepFrame& frame : frames) {
        queried.push_back(frame.queried);
    }
    return queried;
}

CaptureLoad selectRestingFramesAt(const std::string& path, const fsc_capture::Capture& capture,
                                  RestingSelection& selection, std::string& error) {
    if (capture.sessions.empty()) {
        error = "capture " + path + " holds no calibration lines";
        return CaptureLoad::kNoCalibration;
    }
    // The capture as read, replayed again under the probe calibration: no second read.
    fsc_capture::Capture probing = capture;
    fsc_capture::replaceCalibration(probing, probeCalibration(capture.sessions.front().init));
    selection = selectRestingFrames(capture, queriedFramesOf(probing));
    return CaptureLoad::kOk;
}

}  // namespace fsc_video
