// SPDX-License-Identifier: Apache-2.0
// The camera's poses over the recording (see HandShake.h): uniform random poses at the frames'
// starts from one seeded generator, read between them by straight-line interpolation.
#include "simulate/render/HandShake.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

namespace fsc_video {
namespace {

constexpr double kHalf = 0.5;  // the frame's centre; a row's centre and its exposure's middle

}  // namespace

HandShake::HandShake(const FrameClock& clock, int frames, int width, int height,
                     double amplitudePixels, uint64_t seed)
    : clock_(clock) {
    if (!(amplitudePixels > 0.0) || frames < 1) {
        return;
    }
    // A frame's span may reach past the starts of the next frames: poses up to the last
    // frame's end.
    const int after = static_cast<int>(std::ceil(clock.spanMus() / clock.framePeriodMus)) + 1;
    const double corner = std::hypot(kHalf * width, kHalf * height);
    const double largestAngle = amplitudePixels / corner;
    cv::RNG rng(seed);
    poses_.resize(static_cast<size_t>(frames + after));
    for (CameraPose& pose : poses_) {
        pose.dx = rng.uniform(-amplitudePixels, amplitudePixels);
        pose.dy = rng.uniform(-amplitudePixels, amplitudePixels);
        pose.angle = rng.uniform(-largestAngle, largestAngle);
    }
}

CameraPose HandShake::poseAt(double timeMus) const {
    if (poses_.empty()) {
        return CameraPose();
    }
    const double position = std::max(0.0, timeMus / clock_.framePeriodMus);
    const size_t last = poses_.size() - 1;
    const size_t i = std::min(last, static_cast<size_t>(std::floor(position)));
    const size_t j = std::min(last, i + 1);
    const double w = std::min(1.0, position - static_cast<double>(i));
    const CameraPose& a = poses_[i];
    const CameraPose& b = poses_[j];
    return {a.dx + (b.dx - a.dx) * w, a.dy + (b.dy - a.dy) * w, a.angle + (b.angle - a.angle) * w};
}

std::vector<CameraPose> HandShake::rowPoses(int frame) const {
    std::vector<CameraPose> rows(static_cast<size_t>(clock_.rows));
    for (int r = 0; r < clock_.rows; ++r) {
        rows[r] = poseAt(clock_.rowStartMus(frame, r + kHalf) + kHalf * clock_.exposureMus);
    }
    return rows;
}

}  // namespace fsc_video
