// SPDX-License-Identifier: Apache-2.0
// Exit statuses of fsc-video, one per kind of failure, so that scripts can tell them apart.
// Those whose meaning fsc-replay shares have its numbers (tools/common's SharedExitStatus.h).
// ExitStatusTable.cpp says what each means and which commands end with it.
#ifndef FSC_VIDEO_EXIT_STATUS_H
#define FSC_VIDEO_EXIT_STATUS_H

#include "SharedExitStatus.h"

namespace fsc_video {

using fsc_tools::kExitNoCalibration;    // 4: the capture holds no calibration lines
using fsc_tools::kExitOk;               // 0
using fsc_tools::kExitOutputIsInput;    // 6: an output path names an input
using fsc_tools::kExitUnreadableInput;  // 2: a video, capture or scene missing or unreadable
using fsc_tools::kExitUsage;            // 1: bad arguments
using fsc_tools::kExitWriteFailed;      // 7: an output cannot be written

constexpr int kExitSizeMismatch = 3;     // video frame size differs from the capture's geometry
constexpr int kExitEmptyVideo = 5;       // the video has no frames
constexpr int kExitEstimatorFailed = 8;  // registration did not converge on a frame
// compensate wrote its output, but video frames beyond the frames the capture queries passed
// through unchanged (the summary says how many).
constexpr int kExitFramesPassedThrough = 9;
// The video does not follow the capture at any pairing of its frames with the queried frames
// (a still scene, another recording); nothing is written.
constexpr int kExitNotThisCapture = 10;
// The command finished, but the video was not whole: frame numbers missing from a sequence of
// PNG frames, frames that do not decode (left out), frames a recording lost (damaged, or past
// where the file is cut short), or, for compensate, fewer frames than its session of the
// capture queries. The warning says how many.
constexpr int kExitIncompleteVideo = 11;
// Done, but some video frames are paired with doubt: the compensation error their pairing
// risks (its posterior-weighted difference from the alternatives) is above max(1 % of the
// breathing, 3 times the noise of the pictures). The outputs are written; the warning names the
// frames.
constexpr int kExitDoubtfulPairing = 12;
// The --calibration given is one under which the library's answers are degenerate (the faults
// fsc-replay --check-calibration names); refused before anything is read.
constexpr int kExitDegenerateCalibration = 13;

// Refusals of `calibrate`, from 20 on.
constexpr int kExitNoAfUpdates = 20;          // the capture holds no AF updates
constexpr int kExitFrameCountMismatch = 21;   // the video's frames are not the capture's frames
constexpr int kExitTooFewRestingCodes = 22;   // fewer than three distinct resting DAC codes
constexpr int kExitNarrowSweep = 23;          // resting codes span less than a third of the table
constexpr int kExitFloorAboveBreathing = 24;  // the estimator's floor is too near the breathing

}  // namespace fsc_video

#endif  // FSC_VIDEO_EXIT_STATUS_H
