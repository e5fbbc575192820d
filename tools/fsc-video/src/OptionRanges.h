// SPDX-License-Identifier: Apache-2.0
// The ranges of fsc-video's numeric options, which its command line and the Python module
// check before a command runs.
#ifndef FSC_VIDEO_OPTION_RANGES_H
#define FSC_VIDEO_OPTION_RANGES_H

namespace fsc_video {

// A simulation renders every frame: 100000 frames are 55 minutes at 30 fps, beyond any focus
// pull.
constexpr long long kMaximumFrames = 100000;
// A simulated recording's frames per second: from 1 up to a high-speed camera's.
constexpr double kMaximumFramesPerSecond = 1000.0;
// Sensor noise sigma, grey levels: the range of an 8-bit frame.
constexpr double kMaximumNoiseSigma = 255.0;
// The rendered lens's magnification at dac_Macro, 1/10000: a picture half to twice as large
// as at infinity (real lenses breathe by a few percent).
constexpr long long kMinimumTrueRatio = 5000;
constexpr long long kMaximumTrueRatio = 20000;
// The rendered actuator's move time and sensor's readout time, µs: up to a second, beyond any
// lens or rolling shutter.
constexpr long long kMaximumTrueTimeMus = 1000000;
// A hand-held camera's shake, pixels each way: up to a few tens, which the scene's margin beyond
// the frame's edges covers at the lens's magnifications.
constexpr double kMaximumShakePixels = 32.0;
// DAC codes of a lens actuator's driver, which are 10 to 16 bits wide (signed or not); their
// differences stay far inside an int.
constexpr long long kDacCodeLimit = 65535;

}  // namespace fsc_video

#endif  // FSC_VIDEO_OPTION_RANGES_H
