// SPDX-License-Identifier: Apache-2.0
// The move plan's timing: by default every move starts after the previous frame's bottom row
// has ended its exposure and is complete before the next frame's top row starts, starting in
// the span of the frame it is reported for, at varying points; the lens rests at dac_Inf
// before the first move; the sweeps cover the AF table; overlapping moves do overlap frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simulate/SimulateCommand.h"
#include "simulate/render/MovePlan.h"

namespace fsc_video {
namespace {

SimulateOptions withTiming(double fps, int exposureMus, int afTimeMus) {
    SimulateOptions options;
    options.framesPerSecond = fps;
    options.exposureTime_mus = exposureMus;
    options.calibration.af_time_mus = afTimeMus;
    return options;
}

TEST(RenderMovePlanTest, BetweenFramesBoundsFollowFromTheTiming) {
    struct Case {
        const char* what;
        SimulateOptions options;
        int first;  // percent
        int last;   // percent
    };
    const Case cases[] = {
        // Span 40000 us, period 33333.3 us: the previous frame ends 6666.7 us into the frame,
        // 16.7 %; a 10000 us move must start by 23333.3 us, 58.3 %.
        {"the default timing", SimulateOptions(), 17, 58},
        // Span 50000 us, period 41666.7 us: 8333.3 us, 16.7 %; (41666.7 - 8000) us, 67.3 %.
        {"24 fps, 20000 us exposure, 8000 us moves", withTiming(24.0, 20000, 8000), 17, 67},
        // Span 40000 us, period 100000 us: no overlap, so from 0; 90000 us is 225 %, and a move
        // must start in its own frame's span: at most 99.
        {"10 fps: frames do not overlap", withTiming(10.0, 10000, 10000), 0, 99},
    };
    for (const Case& c : cases) {
        const PercentRange range =
            betweenFramesPercents(frameClockFor(c.options), c.options.calibration.af_time_mus);
        EXPECT_EQ(range.first, c.first) << c.what;
        EXPECT_EQ(range.last, c.last) << c.what;
    }
}

TEST(RenderMovePlanTest, DefaultMovesStayBetweenFrames) {
    SimulateOptions steps;
    steps.sweep = SweepKind::kSteps;
    SimulateOptions twelve;
    twelve.frames = 12;
    struct Case {
        const char* what;
        SimulateOptions options;
    };
    const Case cases[] = {
        {"the default pull", SimulateOptions()},
        {"the steps sweep", steps},
        {"a short pull of 12 frames", twelve},
        {"24 fps, 20000 us exposure, 8000 us moves", withTiming(24.0, 20000, 8000)},
    };
    for (const Case& c : cases) {
        Recording recording;
        std::string error;
        ASSERT_TRUE(planRecording(c.options, recording, error)) << c.what << ": " << error;
        const FrameClock& clock = recording.clock;
        const double afTime = c.options.calibration.af_time_mus;
        ASSERT_FALSE(recording.moves.empty()) << c.what;
        EXPECT_GE(recording.moves.front().frame, 1) << c.what;
        double dac = 0.0;
        EXPECT_TRUE(recording.frameRests(0, dac)) << c.what;
        EXPECT_EQ(dac, c.options.calibration.dac_Inf) << c.what;
        std::set<int> percents;
        for (const LensMove& move : recording.moves) {
            const double start = clock.percentMus(move.frame, move.percent);
            EXPECT_GE(start, clock.frameEndMus(move.frame - 1))
                << c.what << ", frame " << move.frame;
            EXPECT_LE(start + afTime, clock.frameStartMus(move.frame + 1))
                << c.what << ", frame " << move.frame;
            EXPECT_GE(move.percent, 0) << c.what;
            EXPECT_LT(move.percent, 100) << c.what;
            EXPECT_GE(move.targetDac, c.options.calibration.af_table_start) << c.what;
            EXPECT_LE(move.targetDac, c.options.calibration.af_table_end) << c.what;
            EXPECT_LT(move.frame, c.options.frames) << c.what;
            percents.insert(move.percent);
        }
        EXPECT_GE(percents.size(), std::min<size_t>(5, recording.moves.size())) << c.what;
    }
}

TEST(RenderMovePlanTest, PullSweepsTheTableAndBack) {
    std::vector<LensMove> moves;
    std::string error;
    ASSERT_TRUE(planMoves(SimulateOptions(), moves, error));
    int highest = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        highest = std::max(highest, moves[i].targetDac);
        // Consecutive frames never report the same target (the library would read that as
        // the lens standing still at a frame's start).
        if (i > 0) {
            EXPECT_NE(moves[i].targetDac, moves[i - 1].targetDac);
        }
    }
    EXPECT_EQ(moves.front().targetDac, 200);
    EXPECT_EQ(highest, 800);
    EXPECT_EQ(moves.back().targetDac, 200);
}

TEST(RenderMovePlanTest, StepsSweepRestsAtCodesSpanningTheTable) {
    SimulateOptions options;
    options.sweep = SweepKind::kSteps;
    Recording recording;
    std::string error;
    ASSERT_TRUE(planRecording(options, recording, error)) << error;
    std::map<double, int> restingFrames;  // DAC code: frames resting there
    for (int frame = 0; frame < options.frames; ++frame) {
        double dac = 0.0;
        if (recording.frameRests(frame, dac)) {
            ++restingFrames[dac];
        }
    }
    EXPECT_GE(restingFrames.size(), 5u);
    EXPECT_EQ(restingFrames.begin()->first, 200.0);
    EXPECT_EQ(restingFrames.rbegin()->first, 800.0);
    for (const auto& [dac, frames] : restingFrames) {
        EXPECT_GE(frames, 3) << "DAC " << dac;
    }
}

TEST(RenderMovePlanTest, OverlappingMovesSpanFramesButNotEachOther) {
    SimulateOptions options;
    options.overlappingMoves = true;
    std::vector<LensMove> moves;
    std::string error;
    ASSERT_TRUE(planMoves(options, moves, error)) << error;
    const FrameClock clock = frameClockFor(options);
    const double afTime = options.calibration.af_time_mus;
    int inPreviousFrame = 0;  // starts before the previous frame's bottom row has ended
    int intoNextFrame = 0;    // still under way when the next frame's top row starts
    double previousEnd = -1.0;
    for (const LensMove& move : moves) {
        const double start = clock.percentMus(move.frame, move.percent);
        inPreviousFrame += start < clock.frameEndMus(move.frame - 1) ? 1 : 0;
        intoNextFrame += start + afTime > clock.frameStartMus(move.frame + 1) ? 1 : 0;
        EXPECT_GE(start, previousEnd) << "frame " << move.frame;
        EXPECT_GE(move.percent, 0);
        EXPECT_LT(move.percent, 100);
        previousEnd = start + afTime;
    }
    EXPECT_GT(inPreviousFrame, 0);
    EXPECT_GT(intoNextFrame, 0);
}

TEST(RenderMovePlanTest, MovesThatCannotFitBetweenFramesAreRefused) {
    // A 30000 us move cannot fit in the 26666.7 us between one frame's end and the next's start.
    std::vector<LensMove> moves;
    std::string error;
    EXPECT_FALSE(planMoves(withTiming(30.0, 10000, 30000), moves, error));
    EXPECT_NE(error.find("--overlapping-moves"), std::string::npos) << error;
    SimulateOptions overlapping = withTiming(30.0, 10000, 30000);
    overlapping.overlappingMoves = true;
    EXPECT_TRUE(planMoves(overlapping, moves, error));
}

}  // namespace
}  // namespace fsc_video
