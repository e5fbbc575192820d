// SPDX-License-Identifier: Apache-2.0
// The shaking camera's poses: each frame's start pose within the amplitude (a translation of
// up to it each way, a turn of up to what moves the frame's corners by it), reaching out to
// it over a long recording, straight between two frames' poses, and each row's pose taken at
// the middle of its exposure on the rendered sensor's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "simulate/render/HandShake.h"

namespace fsc_video {
namespace {

// 30 fps, rows started over 20000 us, exposed for 10000 us, 48 rows: a span of 30000 us.
FrameClock clock48() {
    FrameClock clock;
    clock.framePeriodMus = 1.0e6 / 30.0;
    clock.readoutMus = 20000.0;
    clock.exposureMus = 10000.0;
    clock.rows = 48;
    return clock;
}

TEST(RenderShakeTest, PosesStayWithinTheAmplitudeAndReachIt) {
    const FrameClock clock = clock48();
    struct Case {
        double amplitude;  // pixels
        int width;
        int height;
        double largestAngle;  // amplitude over the half diagonal, worked out by hand
    };
    const Case cases[] = {
        {2.0, 64, 48, 2.0 / 40.0},  // half diagonal of 64 x 48: hypot(32, 24) = 40
        {4.0, 1280, 720, 4.0 / 734.2343},
    };
    for (const Case& c : cases) {
        const int frames = 400;
        const HandShake shake(clock, frames, c.width, c.height, c.amplitude, 1);
        ASSERT_FALSE(shake.still());
        double dx = 0.0;
        double dy = 0.0;
        double angle = 0.0;
        for (int k = 0; k < frames; ++k) {
            const CameraPose pose = shake.poseAt(k * clock.framePeriodMus);
            EXPECT_LE(std::fabs(pose.dx), c.amplitude);
            EXPECT_LE(std::fabs(pose.dy), c.amplitude);
            EXPECT_LE(std::fabs(pose.angle), c.largestAngle * (1.0 + 1e-6));
            dx = std::max(dx, std::fabs(pose.dx));
            dy = std::max(dy, std::fabs(pose.dy));
            angle = std::max(angle, std::fabs(pose.angle));
        }
        // 400 uniform draws: the largest of each comes within 2 % of the bound all but always.
        EXPECT_GT(dx, 0.98 * c.amplitude);
        EXPECT_GT(dy, 0.98 * c.amplitude);
        EXPECT_GT(angle, 0.98 * c.largestAngle);
    }
}

TEST(RenderShakeTest, RowsTakeThePoseAtTheMiddleOfTheirExposureStraightBetweenFrames) {
    const FrameClock clock = clock48();
    const HandShake shake(clock, 10, 64, 48, 3.0, 5);
    const double period = clock.framePeriodMus;
    const CameraPose a = shake.poseAt(4 * period);
    const CameraPose b = shake.poseAt(5 * period);
    // Frame 4's row r starts at 4 T + (r + 0.5) 20000 / 48 and is exposed for 10000 us: row 0's
    // middle is 4 T + 5208.33 us, a share 5208.33 / 33333.33 = 0.15625 of the way to frame 5's
    // pose; row 47's, 4 T + 24791.67 us, 0.74375 of the way.
    const std::vector<CameraPose> rows = shake.rowPoses(4);
    ASSERT_EQ(rows.size(), 48u);
    const struct {
        int row;
        double share;
    } cases[] = {{0, 0.15625}, {47, 0.74375}};
    for (const auto& c : cases) {
        EXPECT_NEAR(rows[c.row].dx, a.dx + (b.dx - a.dx) * c.share, 1e-9) << c.row;
        EXPECT_NEAR(rows[c.row].dy, a.dy + (b.dy - a.dy) * c.share, 1e-9) << c.row;
        EXPECT_NEAR(rows[c.row].angle, a.angle + (b.angle - a.angle) * c.share, 1e-12) << c.row;
    }
    // Two frames' poses differ: the rows of one frame see the camera move.
    EXPECT_NE(rows.front().dx, rows.back().dx);
}

TEST(RenderShakeTest, NoAmplitudeIsACameraAtRest) {
    const FrameClock clock = clock48();
    for (const HandShake& shake : {HandShake(), HandShake(clock, 10, 64, 48, 0.0, 1)}) {
        EXPECT_TRUE(shake.still());
        const CameraPose pose = shake.poseAt(12345.0);
        EXPECT_EQ(pose.dx, 0.0);
        EXPECT_EQ(pose.dy, 0.0);
        EXPECT_EQ(pose.angle, 0.0);
    }
}

}  // namespace
}  // namespace fsc_video
