// Resting-frame selection (see RestingFrames.h). Times are µs from the start of frame F's
// span, in double precision: the tool's own reasoning about the recording's clock, which the
// library does not model (it takes each move as complete when the next frame starts).
#include "RestingFrames.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>

#include "Replay.h"

namespace fsc_video {
namespace {

constexpr float kRatioUnit = 10000.0f;        // ratios at the interface are in 1/10000
constexpr double kPercent = 100.0;            // rollingShutterPercentage is in percent
constexpr int kProbeMacroToInfRatio = 11000;  // 1/10000: a lens that breathes by 10 %
constexpr int kProbeMaxCroppedRatio = 5000;   // 1/10000: crop cap 2.0

// A ratio as the debug overrides print it, "%.4f" of the single-precision value.
std::string overrideText(int ratio) {
    char text[32];
    snprintf(text, sizeof(text), "%.4f",
             static_cast<double>(static_cast<float>(ratio) / kRatioUnit));
    return text;
}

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
std::vector<LensMove> lensMoves(const fsc_tools::Session& session) {
    std::vector<LensMove> moves;
    int tableStart = session.init.af_table_start;
    int tableEnd = session.init.af_table_end;
    double afTimeMus = session.init.af_time_mus;
    for (const fsc_tools::Step& step : session.steps) {
        if (step.kind != fsc_tools::Step::Kind::kAfUpdate) {
            continue;
        }
        if (step.hasOverrides) {
            tableStart = step.overrides.afTableStart;
            tableEnd = step.overrides.afTableEnd;
            afTimeMus = atof(step.overrides.afTimeMus.c_str());
        }
        const int dac = std::max(std::min(step.afUpdate.targetDAC, tableEnd), tableStart);
        moves.push_back(LensMove{step.afUpdate.requestFrameNum,
                                 step.afUpdate.rollingShutterPercentage, dac, 0, afTimeMus,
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

// The session with the probe calibration; the logged override values keep their DAC codes and
// times but show the probe's ratios, so that the replay serves no ratio property.
fsc_tools::Session probeSession(const fsc_tools::Session& session) {
    fsc_tools::Session probe = session;
    probe.init.macro_to_inf_ratio = kProbeMacroToInfRatio;
    probe.init.max_cropped_ratio = kProbeMaxCroppedRatio;
    for (fsc_tools::Step& step : probe.steps) {
        if (step.kind == fsc_tools::Step::Kind::kCropRatioUpdate) {
            step.maxCroppedRatio = kProbeMaxCroppedRatio;
        }
        if (step.hasOverrides) {
            step.overrides.macroToInfRatio = overrideText(kProbeMacroToInfRatio);
            step.overrides.maxCroppedRatio = overrideText(kProbeMaxCroppedRatio);
        }
    }
    return probe;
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

RestingSelection selectRestingFrames(const fsc_tools::Session& session) {
    RestingSelection selection;

    fsc_tools::Capture probe;
    probe.sessions.push_back(probeSession(session));
    const fsc_tools::ReplayResult replay = fsc_tools::replayCapture(probe);

    // Every frame once, in the order of its first query, with the library's answer then.
    std::vector<FSC_SCALE_LIST_STRUCT> answers;
    std::map<int, size_t> position;
    for (const fsc_tools::QueryResult& query : replay.sessions.front().queries) {
        const int frameNum = query.frame.requestFrameNum;
        auto found = position.find(frameNum);
        if (found == position.end()) {
            found = position.emplace(frameNum, selection.frames.size()).first;
            QueriedFrame frame;
            frame.requestFrameNum = frameNum;
            frame.exposureTime_mus = query.frame.exposureTime_mus;
            selection.frames.push_back(frame);
            answers.push_back(query.scaleList);
        }
        QueriedFrame& frame = selection.frames[found->second];
        if (query.hasGeometry && !frame.hasGeometry) {
            frame.frame = query.frame;
            frame.hasGeometry = true;
        }
    }

    const std::vector<LensMove> moves = lensMoves(session);
    selection.afUpdates = static_cast<int>(moves.size());
    const double readout = session.init.readout_time_mus;
    for (size_t k = 0; k < selection.frames.size(); ++k) {
        QueriedFrame& frame = selection.frames[k];
        const long long f = frame.requestFrameNum;
        const double span = readout + frame.exposureTime_mus;
        bool still = true;
        int dac = session.init.dac_Inf;
        for (const LensMove& move : moves) {
            if (move.requestFrameNum < f) {
                dac = move.dac;
            }
            if (move.dac == move.fromDac) {
                continue;  // no move: the lens is there already
            }
            const long long d = move.requestFrameNum - f;
            // The move's frame span; a frame that is not queried is taken to have F's exposure.
            const auto own = position.find(move.requestFrameNum);
            const double moveSpan =
                own == position.end()
                    ? span
                    : readout + selection.frames[own->second].exposureTime_mus;
            const double start = d * readout + move.rollingShutterPercentage / kPercent * moveSpan;
            if (d == 0 || (d < 0 && start + move.afTimeMus > 0.0) || (d > 0 && start < span)) {
                still = false;
            }
        }
        frame.dac = dac;
        frame.resting = still && constantList(answers[k]);
        selection.restingCount += frame.resting ? 1 : 0;
    }
    return selection;
}

}  // namespace fsc_video
