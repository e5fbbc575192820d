// SPDX-License-Identifier: Apache-2.0
// What the renderer is told of a recording: the frames, the sensor's timing, the true lens and
// the moves to make. The renderer sees the physics only, never the library: the camera module
// is described here in the units of its tuning (ratios in 1/10000, DAC codes, µs), field by
// field as a calibration record names them, so a simulation copies its calibration in and the
// renderer needs no header of the library.
#ifndef FSC_VIDEO_SIMULATE_RENDER_RECORDING_SPEC_H
#define FSC_VIDEO_SIMULATE_RENDER_RECORDING_SPEC_H

namespace fsc_video {

// Magnification against DAC code: both pass through 1.0 at dac_Inf and the true macro-to-
// infinity ratio at dac_Macro; `kCurved` bends smoothly between them.
enum class LensCurve { kLinear, kCurved };

// How the lens travels: `kPull` sweeps af_table_start to af_table_end and back; `kSteps` steps
// through the AF table and rests a few frames at each step, as a calibration sweep does.
enum class SweepKind { kPull, kSteps };

// The simulated camera module, named as its calibration names it.
struct CameraModule {
    int macro_to_inf_ratio = 0;  // 1/10000: magnification at dac_Macro over that at dac_Inf
    int max_cropped_ratio = 0;   // 1/10000; the renderer does not use it
    int dac_Inf = 0;             // DAC code
    int dac_Macro = 0;           // DAC code
    int af_table_start = 0;      // DAC code
    int af_table_end = 0;        // DAC code
    int readout_time_mus = 0;    // µs from the top row's start of exposure to the bottom row's
    int af_time_mus = 0;         // µs a lens move takes
};

// A time the rendered lens or sensor takes: the true one when set, else the calibration's.
inline int renderedTimeMus(int calibrationMus, int trueMus) {
    return trueMus != 0 ? trueMus : calibrationMus;
}

struct RecordingSpec {
    int frames = 60;
    int width = 1280;  // pixels; the sensor output and the video frame
    int height = 720;  // pixels
    LensCurve lens = LensCurve::kLinear;
    bool settle = false;            // damped overshoot of a voice-coil actuator after a move
    bool overlappingMoves = false;  // moves may start anywhere in the frame
    double noiseSigma = 1.0;        // Gaussian sensor noise, 8-bit grey levels
    SweepKind sweep = SweepKind::kPull;
    int trueRatio = 0;  // 1/10000; 0: the lens magnifies as the module's calibration says
    // The true timing, which the capture does not carry: the actuator completes a move in
    // trueAfTimeMus and the sensor starts its rows over trueReadoutTimeMus. 0: as the
    // module's calibration says.
    int trueAfTimeMus = 0;       // µs
    int trueReadoutTimeMus = 0;  // µs
    // A hand-held camera (HandShake.h): translations of up to this many pixels each way. 0: on
    // a tripod.
    double shakePixels = 0.0;
    CameraModule calibration;
    double framesPerSecond = 30.0;
    int exposureTime_mus = 10000;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_RECORDING_SPEC_H
