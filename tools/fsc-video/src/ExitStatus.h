// SPDX-License-Identifier: Apache-2.0
// Exit statuses of fsc-video, one per kind of failure, so that scripts can tell them apart.
// `--help` and the README list them.
#ifndef FSC_VIDEO_EXIT_STATUS_H
#define FSC_VIDEO_EXIT_STATUS_H

namespace fsc_video {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;            // bad arguments
constexpr int kExitUnreadableInput = 2;  // a video, capture or scene missing or unreadable
constexpr int kExitSizeMismatch = 3;     // video frame size differs from the capture's geometry
constexpr int kExitNoCalibration = 4;    // the capture holds no calibration lines
constexpr int kExitEmptyVideo = 5;       // the video has no frames
constexpr int kExitOutputIsInput = 6;    // an output path names an input
constexpr int kExitWriteFailed = 7;      // an output cannot be written
constexpr int kExitEstimatorFailed = 8;  // registration did not converge on a frame
// compensate wrote its output, but video frames beyond the frames the capture queries passed
// through unchanged (the summary says how many).
constexpr int kExitFramesPassedThrough = 9;

// Refusals of `calibrate`, from 20 on.
constexpr int kExitNoAfUpdates = 20;          // the capture holds no AF updates
constexpr int kExitFrameCountMismatch = 21;   // the video's frames are not the capture's frames
constexpr int kExitTooFewRestingCodes = 22;   // fewer than three distinct resting DAC codes
constexpr int kExitNarrowSweep = 23;          // resting codes span less than a third of the table
constexpr int kExitFloorAboveBreathing = 24;  // the estimator's floor is too near the breathing

}  // namespace fsc_video

#endif  // FSC_VIDEO_EXIT_STATUS_H
