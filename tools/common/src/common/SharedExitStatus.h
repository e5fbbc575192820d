// SPDX-License-Identifier: Apache-2.0
// The exit statuses whose meaning every tool shares, one number per meaning, so that a script
// reads a failure of fsc-replay and of fsc-video alike. Each tool adds its own after these; what
// each means for fsc-video is said in its one table (fsc-video's ExitStatusTable.cpp).
#ifndef FSC_TOOLS_SHARED_EXIT_STATUS_H
#define FSC_TOOLS_SHARED_EXIT_STATUS_H

namespace fsc_common {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;            // bad arguments
constexpr int kExitUnreadableInput = 2;  // an input (capture, video, scene) missing or unreadable
constexpr int kExitNoCalibration = 4;    // a capture without (complete) calibration lines
constexpr int kExitOutputIsInput = 6;    // an output names an input, or two outputs one file
constexpr int kExitWriteFailed = 7;      // an output cannot be written

}  // namespace fsc_common

#endif  // FSC_TOOLS_SHARED_EXIT_STATUS_H
