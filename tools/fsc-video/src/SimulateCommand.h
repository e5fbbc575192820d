// SPDX-License-Identifier: Apache-2.0
// `fsc-video simulate`: renders a focus pull of a still scene through a rolling-shutter
// sensor and a breathing lens, drives the library with what a device would report (the AF
// updates and the frame queries), and writes the video, the library's own log of the session
// and the true magnification of every frame.
#ifndef FSC_VIDEO_SIMULATE_COMMAND_H
#define FSC_VIDEO_SIMULATE_COMMAND_H

#include <fsc/NUVFSC.h>

#include <string>

#include "ExampleCalibration.h"

namespace fsc_video {

// Magnification against DAC code: both pass through 1.0 at dac_Inf and the true macro-to-
// infinity ratio at dac_Macro; `kCurved` bends smoothly between them.
enum class LensCurve { kLinear, kCurved };

// How the lens travels: `kPull` sweeps af_table_start to af_table_end and back; `kSteps` steps
// through the AF table and rests a few frames at each step, as a calibration sweep does.
enum class SweepKind { kPull, kSteps };

struct SimulateOptions {
    std::string outputDir;  // receives raw.mkv (or raw/%05d.png), capture.log, truth.csv
    int frames = 60;
    int width = 1280;  // pixels; the sensor output and the video frame
    int height = 720;  // pixels
    LensCurve lens = LensCurve::kLinear;
    bool settle = false;            // damped overshoot of a voice-coil actuator after a move
    bool overlappingMoves = false;  // moves may start anywhere in the frame
    double noiseSigma = 1.0;        // Gaussian sensor noise, 8-bit grey levels
    std::string sceneImage;         // empty: the procedurally generated chart
    bool png = false;               // write raw/%05d.png instead of raw.mkv
    SweepKind sweep = SweepKind::kPull;
    int trueRatio = 0;  // 1/10000; 0: the lens magnifies as the calibration says
    // Ratios in 1/10000, DAC codes, µs.
    FSC_INIT_STRUCT calibration = fsc_tools::kExampleCalibration;
    double framesPerSecond = 30.0;
    int exposureTime_mus = 10000;
};

// Returns an exit status of ExitStatus.h; says what went wrong on stderr.
int runSimulate(const SimulateOptions& options);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_COMMAND_H
