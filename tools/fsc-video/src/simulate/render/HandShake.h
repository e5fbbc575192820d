// SPDX-License-Identifier: Apache-2.0
// A hand-held camera's shake: the picture the lens forms moves on the sensor by a small
// translation and rotation about the frame's centre that changes over time. The camera takes a
// random pose at every frame's start (translation up to the amplitude each way, rotation up to
// the angle that moves the frame's corners by the amplitude) and moves in a straight line from
// one pose to the next, so that the rows of one frame, read one after another, each see the
// pose at the middle of their own exposure: a rolling shutter's wobble as well as the jitter
// from frame to frame.
#ifndef FSC_VIDEO_SIMULATE_RENDER_HAND_SHAKE_H
#define FSC_VIDEO_SIMULATE_RENDER_HAND_SHAKE_H

#include <cstdint>
#include <vector>

#include "simulate/render/RollingShutter.h"

namespace fsc_video {

// Where the picture of the scene lies on the sensor. The camera's motion moves the picture the
// lens at dac_Inf forms (the scene's own scale), which the lens then magnifies about the frame's
// centre c: a scene point s is seen at c + m (R(angle) (s - c) + (dx, dy)) under magnification
// m, R turning x towards y.
struct CameraPose {
    double dx = 0.0;     // pixels, rightwards
    double dy = 0.0;     // pixels, downwards
    double angle = 0.0;  // radians, clockwise on the picture (rows downwards)
};

class HandShake {
  public:
    HandShake() = default;  // no shake: every pose is the rest pose
    // Poses for `frames` frames of `clock` with translations of up to `amplitudePixels` each way,
    // drawn from `seed`; a frame of width x height pixels turns by up to the angle that moves its
    // corners by the amplitude.
    HandShake(const FrameClock& clock, int frames, int width, int height, double amplitudePixels,
              uint64_t seed);

    bool still() const { return poses_.empty(); }
    // The pose at `timeMus` on the recording's clock, straight between two frames' poses.
    CameraPose poseAt(double timeMus) const;
    // The pose of every pixel row of `frame`, at the middle of each row's exposure.
    std::vector<CameraPose> rowPoses(int frame) const;

  private:
    FrameClock clock_;
    std::vector<CameraPose> poses_;  // at every frame's start, and at the frames after the last
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_HAND_SHAKE_H
