// SPDX-License-Identifier: Apache-2.0
// A pairing given by the user: the pairing CSV that pair, compensate, measure --capture and
// calibrate write with --pairing (docs/video-output.md), possibly edited by hand, read back
// with --use-pairing in place of the pairing found from the pictures.
#ifndef FSC_VIDEO_PAIRING_PAIRING_FILE_H
#define FSC_VIDEO_PAIRING_PAIRING_FILE_H

#include <string>

#include "pairing/FramePairing.h"

namespace fsc_video {

// Reads the pairing CSV at `path` for a video of `videoFrames` frames and a capture of
// `queriedFrames` queried frames: one row per video frame in order (video_frame 0, 1, ...),
// its queried_frame a queried frame's index or empty for none; the other columns are not
// read. Returns kExitOk, or kExitUnreadableInput with the file, the line and what is wrong in
// `error` (a missing column, a row out of order, a queried frame the capture lacks, another
// number of rows than the video has frames).
int readPairingFile(const std::string& path, long videoFrames, long queriedFrames,
                    FramePairing& pairing, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_PAIRING_FILE_H
