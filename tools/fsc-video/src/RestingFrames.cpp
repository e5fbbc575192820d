// Resting-frame selection (see RestingFrames.h).
#include "RestingFrames.h"

#include <stdio.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>

#include "Replay.h"

namespace fsc_video {
namespace {

constexpr float kRatioUnit = 10000.0f;        // ratios at the interface are in 1/10000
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
    int dac;      // clamped as the library records it
    int arrival;  // position among the session's AF updates
};

// The AF updates of the session with their targets clamped into the AF table in force when
// each arrived: the upper bound first, then the lower, and with the table that the debug
// overrides printed for the update, since they apply before the update is recorded.
std::vector<LensMove> lensMoves(const fsc_tools::Session& session) {
    std::vector<LensMove> moves;
    int tableStart = session.init.af_table_start;
    int tableEnd = session.init.af_table_end;
    for (const fsc_tools::Step& step : session.steps) {
        if (step.kind != fsc_tools::Step::Kind::kAfUpdate) {
            continue;
        }
        if (step.hasOverrides) {
            tableStart = step.overrides.afTableStart;
            tableEnd = step.overrides.afTableEnd;
        }
        const int dac = std::max(std::min(step.afUpdate.targetDAC, tableEnd), tableStart);
        moves.push_back(LensMove{step.afUpdate.requestFrameNum,
                                 step.afUpdate.rollingShutterPercentage, dac,
                                 static_cast<int>(moves.size())});
    }
    return moves;
}

// The DAC code in force after every move reported for frames up to `lastFrame`: that of the
// latest such move (frame, then percentage, then arrival), or dac_Inf, where the lens rests
// before the first move (the library's initial records, not clamped).
int dacInForce(const std::vector<LensMove>& moves, long long lastFrame, int dacInf) {
    const LensMove* latest = nullptr;
    for (const LensMove& move : moves) {
        if (move.requestFrameNum > lastFrame) {
            continue;
        }
        if (latest == nullptr || move.requestFrameNum > latest->requestFrameNum ||
            (move.requestFrameNum == latest->requestFrameNum &&
             move.rollingShutterPercentage >= latest->rollingShutterPercentage)) {
            latest = &move;
        }
    }
    return latest == nullptr ? dacInf : latest->dac;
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

    // The library's answer for each frame at its first query.
    std::map<int, FSC_SCALE_LIST_STRUCT> answers;
    std::map<int, size_t> position;
    for (const fsc_tools::QueryResult& query : replay.sessions.front().queries) {
        const int frameNum = query.frame.requestFrameNum;
        auto found = position.find(frameNum);
        if (found == position.end()) {
            position[frameNum] = selection.frames.size();
            QueriedFrame frame;
            frame.requestFrameNum = frameNum;
            selection.frames.push_back(frame);
            answers[frameNum] = query.scaleList;
            found = position.find(frameNum);
        }
        QueriedFrame& frame = selection.frames[found->second];
        if (query.hasGeometry && !frame.hasGeometry) {
            frame.frame = query.frame;
            frame.hasGeometry = true;
        }
    }

    const std::vector<LensMove> moves = lensMoves(session);
    selection.afUpdates = static_cast<int>(moves.size());
    for (QueriedFrame& frame : selection.frames) {
        const long long f = frame.requestFrameNum;
        const int dac = dacInForce(moves, f - 2, session.init.dac_Inf);
        bool quiet = true;
        for (const LensMove& move : moves) {
            if (move.requestFrameNum >= f - 1 && move.requestFrameNum <= f + 1 && move.dac != dac) {
                quiet = false;
            }
        }
        const FSC_SCALE_LIST_STRUCT& answer = answers[frame.requestFrameNum];
        bool libraryAgrees = constantList(answer);
        if (frame.requestFrameNum > INT_MIN) {
            const auto previous = answers.find(frame.requestFrameNum - 1);
            if (previous != answers.end() && previous->second.scaleList[0] != answer.scaleList[0]) {
                libraryAgrees = false;
            }
        }
        frame.resting = quiet && libraryAgrees;
        frame.dac = dac;
        selection.restingCount += frame.resting ? 1 : 0;
    }
    return selection;
}

}  // namespace fsc_video
