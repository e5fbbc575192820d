// SPDX-License-Identifier: Apache-2.0
// The library's side of the simulated recording: the session a camera pipeline would drive
// through NUVFSC while recording the frames, with the library's debug switch on, so that the
// library logs every input and fsc-replay can rebuild the session from the log.
#ifndef FSC_VIDEO_SIMULATE_CAPTURE_SESSION_H
#define FSC_VIDEO_SIMULATE_CAPTURE_SESSION_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

#include "simulate/SimulateCommand.h"
#include "simulate/render/LensMotion.h"

namespace fsc_video {

// The geometry of frame k as simulate reports it: the video frame is the sensor output, no
// crop, no scaling.
FSC_FRAME_INFO_STRUCT simulatedFrameInfo(const SimulateOptions& options, int frame);

// The AF update that reports where the lens stands when streaming starts: dac_Inf, for frame 0
// at 0 %, a move to where the lens already is. The library needs it: its frame-start selection
// passes over the initial records (they belong to frame -1), and when no record passes it
// takes the lens position from ring slot 0, which without this report would be the first real
// move's target, so that the frame of that move would be taken as wholly at its end. A record
// of frame 0 at 0 % itself never passes the selection (its time, 0.0, does not beat the mark),
// so it stands in slot 0 as the position in force until the first move.
FSC_AF_UPDATE_STRUCT streamStartUpdate(const SimulateOptions& options);

// Runs the session and returns what the library logged, in the host stand-in's
// "<level>/<tag>: <message>" form: FSCInit with the calibration and the stream-start update,
// then for every frame its AF updates (feature 2), a warping query (feature 4), a crop-result
// query (feature 3) and a remaining-size query (feature 8). Returns false, with a reason in
// `error`, when the library refuses a call that a sound session makes.
bool recordCaptureSession(const SimulateOptions& options, const std::vector<LensMove>& moves,
                          std::string& capture, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_CAPTURE_SESSION_H
