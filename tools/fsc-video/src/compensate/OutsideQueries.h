// SPDX-License-Identifier: Apache-2.0
// The library's answers for the video frames a pairing places before the capture's first
// queried frame or after its last (QueriedFrames.h's loadOutsideFrames), and which video frame
// takes which: what compensate and the report compensate such frames with.
#ifndef FSC_VIDEO_COMPENSATE_OUTSIDE_QUERIES_H
#define FSC_VIDEO_COMPENSATE_OUTSIDE_QUERIES_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

#include "pairing/FramePairing.h"
#include "pairing/QueriedFrames.h"

namespace fsc_video {

// Asks the replayed capture at `path`, under `calibration` (null: the capture's own), for as
// many frames before and after it as `pairing` places there; nothing is asked when it places
// none.
CaptureLoad loadPairingOutsideFrames(const std::string& path, const FSC_INIT_STRUCT* calibration,
                                     const FramePairing& pairing, OutsideFrames& frames,
                                     std::string& error);

// Per video frame, the library's answer for a frame before or after the capture that the
// pairing places there (null elsewhere): a frame m frames before the first paired video frame
// shows the frame m before the capture's first queried frame; one m frames after the last, the
// frame m after its last.
std::vector<const QueriedFrame*> outsideQueries(const FramePairing& pairing,
                                                const OutsideFrames& frames);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_OUTSIDE_QUERIES_H
