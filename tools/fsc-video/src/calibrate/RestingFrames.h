// SPDX-License-Identifier: Apache-2.0
// Picks the frames of a capture in which the lens rests through the whole exposure of the
// frame, so that each has one known DAC code: the frames a focus sweep contributes to the
// measurement of the lens's magnification against DAC code.
#ifndef FSC_VIDEO_CALIBRATE_RESTING_FRAMES_H
#define FSC_VIDEO_CALIBRATE_RESTING_FRAMES_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

#include "capture/Capture.h"
#include "pairing/QueriedFrames.h"

namespace fsc_video {

// A queried frame of the sweep and whether the lens rests through it. The answers it holds are
// the library's under the probe calibration (selectRestingFrames), not the capture's own.
struct SweepFrame {
    QueriedFrame queried;
    bool resting = false;
    int dac = 0;  // DAC code the lens rests at, as the library records it
};

// The queried frames of `frames`, in their order.
std::vector<QueriedFrame> queriedFrames(const std::vector<SweepFrame>& frames);

struct RestingSelection {
    // Every queried frame, in the order compensate pairs them with video frames: the k-th video
    // frame is frames[k].
    std::vector<SweepFrame> frames;
    int afUpdates = 0;     // AF updates of all sessions
    int restingCount = 0;  // frames with resting set
};

// The probe calibration of a capture with calibration `init` (see below).
FSC_INIT_STRUCT probeCalibration(const FSC_INIT_STRUCT& init);

// A frame F rests when no lens move is under way at any time of its time span (from its top
// row's start of exposure to its bottom row's end of exposure, readout_time_mus +
// exposureTime_mus):
//  - no AF update reported for F moves the lens (each update's target clamped into
//    [af_table_start, af_table_end] as the library records it; an update to the code already
//    in force is no move);
//  - every move reported for an earlier frame is complete, af_time_mus after its start, before
//    F starts, and every move reported for a later frame starts after F has ended. The capture
//    does not tell the frame rate, so this holds for the shortest frame period a rolling-shutter
//    sensor can have, its readout time: frame F + d starts at least d readout times after F;
//  - and the library agrees: replayed under a probe calibration, its 19 boundary scales for F
//    are all equal (no move within any row's exposure window, as the library integrates it).
// The probe calibration keeps the capture's DAC codes, AF table and times but has a lens that
// breathes well (macro_to_inf_ratio 1.1) and a crop cap that does not flatten it
// (max_cropped_ratio 0.5), so that any change of the DAC code changes the library's scales,
// also for a capture taken with no compensation (ratio 1.0 or max_cropped_ratio 0).
//
// `capture` is the capture as read; `probed` its queried frames as loadQueriedFrames gives them
// with the probe calibration of its first session, so that the frames are the ones compensate
// pairs with the video, and their scale lists the library's answers under the probe.
RestingSelection selectRestingFrames(const fsc_capture::Capture& capture,
                                     const std::vector<QueriedFrame>& probed);

// The same for the capture at `path`, read as `capture`: replays it under the probe calibration
// of its first session and selects. Fails (kNoCalibration, `error` naming `path`) for a capture
// without calibration lines.
CaptureLoad selectRestingFramesAt(const std::string& path, const fsc_capture::Capture& capture,
                                  RestingSelection& selection, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_RESTING_FRAMES_H
