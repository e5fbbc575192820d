// SPDX-License-Identifier: Apache-2.0
// Resting-frame selection on a capture recorded from the library: which frames of a sweep have
// one known DAC code through their whole exposure, worked out by hand from the AF updates.
#include <gtest/gtest.h>

#include <map>

#include "CalibrateTestCapture.h"
#include "calibrate/RestingFrames.h"

namespace fsc_video {
namespace {

using fsc_video_test::Frame;
using fsc_video_test::kCalibrationA;

// Calibration A: dac_Inf 300, AF table [200, 800], readout 30000 us, move 10000 us; exposure
// 10000 us, so each frame's time span is 40000 us and frame F + d starts at least d * 30000 us
// after frame F.
TEST(CalibrateResting, FramesNoMoveIsUnderWayIn) {
    // Frames 100 to 111: a device's numbering need not start at 0, the video's does.
    std::vector<Frame> frames;
    for (int f = 100; f <= 111; ++f) {
        frames.push_back({f, {}});
    }
    // At 30 % (12000 us) in frame 103: starts after frame 102 ends (30000 + 12000 >= 40000) and
    // ends before frame 104 starts (-30000 + 22000 <= 0), so only 103 sees it.
    frames[3].updates = {{103, 30, 500}};
    // At 80 % of 106 to 900, recorded as 800: it ends 12000 us into frame 107.
    frames[6].updates = {{106, 80, 900}};
    // 850 is recorded as 800, where the lens is already: no move.
    frames[8].updates = {{108, 50, 850}};
    // At 10 % of 110 (4000 us): it may start while frame 109's last rows are exposed
    // (30000 + 4000 < 40000).
    frames[10].updates = {{110, 10, 600}};
    const RestingSelection selection =
        fsc_video_test::selectResting(fsc_video_test::recordCapture(kCalibrationA, frames));

    // Before the first move the lens is at dac_Inf, where the library's initial records put it.
    const std::map<int, int> expected = {{100, 300}, {101, 300}, {102, 300}, {104, 500},
                                         {105, 500}, {108, 800}, {111, 600}};
    ASSERT_EQ(selection.frames.size(), 12u);
    EXPECT_EQ(selection.afUpdates, 4);
    EXPECT_EQ(selection.restingCount, 7);
    for (size_t k = 0; k < selection.frames.size(); ++k) {
        const SweepFrame& frame = selection.frames[k];
        SCOPED_TRACE(frame.queried.frame.requestFrameNum);
        EXPECT_EQ(frame.queried.frame.requestFrameNum, 100 + static_cast<int>(k));  // video frame k
        ASSERT_TRUE(frame.queried.hasGeometry);
        EXPECT_EQ(frame.queried.frame.h_input, 240);
        const auto found = expected.find(frame.queried.frame.requestFrameNum);
        EXPECT_EQ(frame.resting, found != expected.end());
        if (frame.resting && found != expected.end()) {
            EXPECT_EQ(frame.dac, found->second);
        }
    }
}

TEST(CalibrateResting, AMoveReportedAfterItsFrameWasQueried) {
    // A move at 90 % of frame 4 (36000 us, until 46000 us) arriving after frame 4 was queried:
    // the library answered frame 4 with the lens still at 400, flat, and frame 5 flat at 600,
    // yet the lens moved during frame 4 and was still moving when frame 5 started. The capture
    // is taken with no compensation (max_cropped_ratio 0, every scale the library answers is
    // 1.0), as a calibration recording may be: the selection does not depend on the capture's
    // lens model.
    FSC_INIT_STRUCT uncompensated = kCalibrationA;
    uncompensated.max_cropped_ratio = 0;
    std::vector<Frame> frames;
    for (int f = 0; f <= 9; ++f) {
        frames.push_back({f, {}});
    }
    frames[2].updates = {{2, 30, 400}};
    frames[5].updates = {{4, 90, 600}};  // reported for frame 4, arriving after its query
    const RestingSelection selection =
        fsc_video_test::selectResting(fsc_video_test::recordCapture(uncompensated, frames));
    const std::map<int, int> expected = {{0, 300}, {1, 300}, {3, 400}, {6, 600},
                                         {7, 600}, {8, 600}, {9, 600}};
    ASSERT_EQ(selection.frames.size(), 10u);
    for (const SweepFrame& frame : selection.frames) {
        SCOPED_TRACE(frame.queried.frame.requestFrameNum);
        const auto found = expected.find(frame.queried.frame.requestFrameNum);
        EXPECT_EQ(frame.resting, found != expected.end());
        if (frame.resting && found != expected.end()) {
            EXPECT_EQ(frame.dac, found->second);
        }
    }
}

}  // namespace
}  // namespace fsc_video
