// SPDX-License-Identifier: Apache-2.0
// The exit statuses whose meaning every tool shares, one number per meaning, so that a script
// reads a failure of fsc-replay and of fsc-video alike: their numbers, and their names and
// meanings (SharedExitStatus.cpp), which each tool's table (common/ExitStatusTable.h) takes for
// these statuses, adding only what is the tool's own. Each tool adds its own statuses between
// and after these.
#ifndef FSC_TOOLS_SHARED_EXIT_STATUS_H
#define FSC_TOOLS_SHARED_EXIT_STATUS_H

#include <stddef.h>

namespace fsc_common {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;            // bad arguments
constexpr int kExitUnreadableInput = 2;  // an input (capture, video, scene) missing or unreadable
constexpr int kExitNoCalibration = 4;    // a capture without (complete) calibration lines
constexpr int kExitOutputIsInput = 6;    // an output names an input, or two outputs one file
constexpr int kExitWriteFailed = 7;      // an output cannot be written

// The tools that share these statuses, as the help and the docs name them.
constexpr const char* kToolsSharingStatuses = "fsc-replay and fsc-video";

struct SharedExitStatus {
    int status;
    const char* name;     // a few words, for the docs' tables
    const char* meaning;  // Markdown: `code` in back quotes
};

// The shared statuses in increasing status, kExitOk first.
extern const SharedExitStatus kSharedExitStatuses[];
extern const size_t kSharedExitStatusCount;

// The shared status of that number, or null for a status that is a tool's own.
const SharedExitStatus* sharedExitStatus(int status);

}  // namespace fsc_common

#endif  // FSC_TOOLS_SHARED_EXIT_STATUS_H
