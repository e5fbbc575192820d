// SPDX-License-Identifier: Apache-2.0
// `fsc-video simulate`: renders a focus pull of a still scene through a rolling-shutter
// sensor and a breathing lens, drives the library with what a device would report (the AF
// updates and the frame queries), and writes the video, the library's own log of the session
// and the true magnification of every frame.
#ifndef FSC_VIDEO_SIMULATE_SIMULATE_COMMAND_H
#define FSC_VIDEO_SIMULATE_SIMULATE_COMMAND_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

#include "CommandResult.h"
#include "simulate/render/RecordingSpec.h"

namespace fsc_video {

// Frame sides a simulation renders, pixels: the scene of a 4096 x 4096 frame, sampled 4 x 4 per
// pixel, takes 1.4 GB.
constexpr int kMinimumFrameSide = 2;
constexpr int kMaximumFrameSide = 4096;
// How the video is written, as a phone would write it: the renderer knows nothing of this.
enum class RecordingCodec { kFfv1, kH264 };
struct PhoneRecording {
    int start = 0;           // the video begins at the K-th frame queried (a late start)
    std::vector<int> drops;  // queried frames missing from the video, their time left as a gap
    int width = 0;           // pixels; 0: the input image's size (a scaled copy otherwise)
    int height = 0;
    int rotate = 0;  // degrees clockwise a player turns the frames: 0, 90, 180, 270
    RecordingCodec codec = RecordingCodec::kFfv1;  // raw.mkv, or H.264 in raw.mp4
    bool audio = false;                            // a sine audio track beside the frames
};

// A recording to render (the renderer's part) and where to write it. Its calibration starts as
// the example lens module's.
struct SimulateOptions : RecordingSpec {
    SimulateOptions();

    std::string outputDir;   // receives raw.mkv (or raw/%05d.png), capture.log, truth.csv
    std::string sceneImage;  // empty: the procedurally generated chart
    bool png = false;        // write raw/%05d.png instead of raw.mkv
    PhoneRecording recorded;
};

// The calibration record of the simulated module, as the library is initialised with it; and
// back.
FSC_INIT_STRUCT initStructOf(const CameraModule& module);
CameraModule cameraModuleOf(const FSC_INIT_STRUCT& init);

// Returns an exit status of ExitStatus.h; says what went wrong on stderr.
int runSimulate(const SimulateOptions& options);

struct SimulateResult : CommandResult {
    std::string video;    // raw.mkv, or the pattern of the PNG frames
    std::string capture;  // capture.log
    std::string truth;    // truth.csv
};

// The command, its lines said through the reporter and `result` filled as far as it got.
int simulateRecording(const SimulateOptions& options, SimulateResult& result);

// The stage: the command run under `observer` (CommandResult.h).
SimulateResult runSimulate(const SimulateOptions& options, CommandObserver& observer);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_SIMULATE_COMMAND_H
