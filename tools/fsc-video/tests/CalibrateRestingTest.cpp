// Resting-frame selection on a capture recorded from the library: which frames of a sweep have
// one known DAC code through their whole exposure, worked out by hand from the AF updates.
#include <gtest/gtest.h>

#include <map>

#include "CalibrateTestCapture.h"
#include "RestingFrames.h"

namespace fsc_video {
namespace {

using fsc_video_test::Frame;
using fsc_video_test::kCalibrationA;

TEST(CalibrateResting, FramesWithoutAMoveInThemOrNextToThem) {
    // Frames 100 to 111 (a device's numbering need not start at 0). Calibration A: dac_Inf
    // 300, AF table [200, 800].
    std::vector<Frame> frames;
    for (int f = 100; f <= 111; ++f) {
        frames.push_back({f, {}});
    }
    frames[3].updates = {{103, 30, 500}};  // a move to 500 in frame 103
    frames[7].updates = {{107, 40, 900}};  // 900 is recorded as 800, the end of the AF table
    frames[9].updates = {{109, 50, 850}};  // recorded as 800 again: no move
    const fsc_tools::Capture capture =
        fsc_video_test::readText(fsc_video_test::recordCapture(kCalibrationA, frames));
    ASSERT_EQ(capture.sessions.size(), 1u);
    const RestingSelection selection = selectRestingFrames(capture.sessions[0]);

    // Frame F rests when frames F - 1, F and F + 1 bring no move: 100 and 101 at dac_Inf (no
    // update yet, where the library's initial records put the lens), 105 at 500, 109 to 111
    // at 800. 102 and 104 are next to the move of 103, 106 and 108 next to that of 107.
    const std::map<int, int> expected = {{100, 300}, {101, 300}, {105, 500},
                                         {109, 800}, {110, 800}, {111, 800}};
    ASSERT_EQ(selection.frames.size(), 12u);
    EXPECT_EQ(selection.afUpdates, 3);
    EXPECT_EQ(selection.restingCount, 6);
    for (size_t k = 0; k < selection.frames.size(); ++k) {
        const QueriedFrame& frame = selection.frames[k];
        SCOPED_TRACE(frame.requestFrameNum);
        EXPECT_EQ(frame.requestFrameNum, 100 + static_cast<int>(k));  // video frame k
        ASSERT_TRUE(frame.hasGeometry);
        EXPECT_EQ(frame.frame.h_input, 240);
        const auto found = expected.find(frame.requestFrameNum);
        EXPECT_EQ(frame.resting, found != expected.end());
        if (frame.resting && found != expected.end()) {
            EXPECT_EQ(frame.dac, found->second);
        }
    }
}

TEST(CalibrateResting, AMoveReportedAfterItsFrameWasQueried) {
    // A move reported for frame 4 but arriving after frame 4 was queried: the library answered
    // frame 4 with the lens still at 400, flat, yet the lens moved during it. The AF updates
    // rule out frames 3 to 5 all the same. The capture is taken with no compensation
    // (max_cropped_ratio 0, every scale the library answers is 1.0), as a calibration
    // recording may be: the selection does not depend on the capture's lens model.
    FSC_INIT_STRUCT uncompensated = kCalibrationA;
    uncompensated.max_cropped_ratio = 0;
    std::vector<Frame> frames;
    for (int f = 0; f <= 9; ++f) {
        frames.push_back({f, {}});
    }
    frames[2].updates = {{2, 30, 400}};
    frames[5].updates = {{4, 90, 600}};  // reported for frame 4, arriving after its query
    const fsc_tools::Capture capture =
        fsc_video_test::readText(fsc_video_test::recordCapture(uncompensated, frames));
    const RestingSelection selection = selectRestingFrames(capture.sessions[0]);
    // 0 at dac_Inf; 1 and 3 next to the move of 2; 3 and 5 next to the move of 4; 6 to 9 at
    // 600.
    const std::map<int, int> expected = {{0, 300}, {6, 600}, {7, 600}, {8, 600}, {9, 600}};
    ASSERT_EQ(selection.frames.size(), 10u);
    for (const QueriedFrame& frame : selection.frames) {
        SCOPED_TRACE(frame.requestFrameNum);
        const auto found = expected.find(frame.requestFrameNum);
        EXPECT_EQ(frame.resting, found != expected.end());
        if (frame.resting && found != expected.end()) {
            EXPECT_EQ(frame.dac, found->second);
        }
    }
}

}  // namespace
}  // namespace fsc_video
