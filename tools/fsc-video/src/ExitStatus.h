// SPDX-License-Identifier: Apache-2.0
// Exit statuses of fsc-video, one per kind of failure, so that scripts can tell them apart.
// Those whose meaning fsc-replay shares have its numbers (tools/common's SharedExitStatus.h).
// ExitStatusTable.cpp says what each means and which commands end with it.
#ifndef FSC_VIDEO_EXIT_STATUS_H
#define FSC_VIDEO_EXIT_STATUS_H

#include "common/SharedExitStatus.h"

namespace fsc_video {

using fsc_common::kExitNoCalibration;
using fsc_common::kExitOk;
using fsc_common::kExitOutputIsInput;
using fsc_common::kExitUnreadableInput;
using fsc_common::kExitUsage;
using fsc_common::kExitWriteFailed;

constexpr int kExitSizeMismatch = 3;
constexpr int kExitEmptyVideo = 5;
constexpr int kExitEstimatorFailed = 8;
constexpr int kExitFramesPassedThrough = 9;
constexpr int kExitNotThisCapture = 10;
constexpr int kExitIncompleteVideo = 11;
constexpr int kExitDoubtfulPairing = 12;
constexpr int kExitDegenerateCalibration = 13;

// Refusals of `calibrate`, from 20 on.
constexpr int kExitNoAfUpdates = 20;
constexpr int kExitFrameCountMismatch = 21;
constexpr int kExitTooFewRestingCodes = 22;
constexpr int kExitNarrowSweep = 23;
constexpr int kExitFloorAboveBreathing = 24;

}  // namespace fsc_video

#endif  // FSC_VIDEO_EXIT_STATUS_H
