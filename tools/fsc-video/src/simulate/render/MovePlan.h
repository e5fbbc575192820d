// SPDX-License-Identifier: Apache-2.0
// Which lens moves the simulated AF makes, and when.
//
// The lens rests at dac_Inf (where the library's initial records put it) for the first frames,
// then, with the pull sweep, moves to af_table_start, up to af_table_end and back, one move per
// frame; with the steps sweep it steps through the AF table in equal steps and rests a few
// frames at each. A move is reported for the frame whose time span it starts in, at a
// percentage that varies from frame to frame. By default every move starts after the previous
// frame's bottom row has ended its exposure and is complete before the next frame's top row
// starts its exposure, so that no frame but its own sees it; with overlapping moves the
// percentage ranges over the whole frame.
#ifndef FSC_VIDEO_SIMULATE_RENDER_MOVE_PLAN_H
#define FSC_VIDEO_SIMULATE_RENDER_MOVE_PLAN_H

#include <string>
#include <vector>

#include "simulate/render/HandShake.h"
#include "simulate/render/LensMotion.h"
#include "simulate/render/RecordingSpec.h"
#include "simulate/render/RollingShutter.h"

namespace fsc_video {

// Whole percentages of the frame time span, first to last inclusive; empty when first > last.
struct PercentRange {
    int first = 0;
    int last = -1;
    bool empty() const { return first > last; }
};

// The move starts that keep a move of afTimeMus between frames: after the previous frame's
// bottom row ends, (span - period) / span, and complete before the next frame's top row
// starts, (period - afTime) / span, both in percent, rounded inwards.
PercentRange betweenFramesPercents(const FrameClock& clock, double afTimeMus);

// The moves of `options`, in time order. Returns false, with a one-line reason in `error`,
// when they cannot be placed (the default timing leaves no room between frames).
bool planMoves(const RecordingSpec& options, std::vector<LensMove>& moves, std::string& error);

// Everything the renderer needs to know of the recording, from the options.
struct Recording {
    FrameClock clock;
    TrueLens lens;
    std::vector<LensMove> moves;
    LensTimeline timeline;
    HandShake shake;  // still unless the camera is hand-held

    // True when the lens rests through frame k's whole time span; `dac` is then its code.
    bool frameRests(int frame, double& dac) const {
        return timeline.restsBetween(clock.frameStartMus(frame), clock.frameEndMus(frame), dac);
    }
    std::vector<double> rowMagnifications(int frame) const {
        return fsc_video::rowMagnifications(clock, timeline, lens, frame);
    }
    // The camera's pose at every pixel row of frame k; none when it does not shake.
    std::vector<CameraPose> rowPoses(int frame) const {
        return shake.still() ? std::vector<CameraPose>() : shake.rowPoses(frame);
    }
};

// Plans the recording; false, with a reason in `error`, as planMoves.
bool planRecording(const RecordingSpec& options, Recording& recording, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_MOVE_PLAN_H
