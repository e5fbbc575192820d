// SPDX-License-Identifier: Apache-2.0
// The names and meanings of the exit statuses every tool shares (see SharedExitStatus.h).
#include "common/SharedExitStatus.h"

namespace fsc_common {

// The statuses have gaps, so a row's index is not its status: kExitNoCalibration is 4 but sits at
// index 3.
const SharedExitStatus kSharedExitStatuses[] = {
    {kExitOk, "done", "done"},
    {kExitUsage, "bad arguments", "bad arguments"},
    {kExitUnreadableInput, "unreadable input", "an input is missing or unreadable"},
    {kExitNoCalibration, "no calibration",
     "a capture without a complete calibration (the three lines FSCInit writes) and no "
     "`--calibration` to complete it"},
    {kExitOutputIsInput, "output is input",
     "an output names an input, or two outputs name one file"},
    {kExitWriteFailed, "write failed",
     "an output cannot be written, standard output included, or memory ran out"},
};
// Counted here because the header declares the array without a size, so sizeof cannot measure it
// in other files.
const size_t kSharedExitStatusCount = sizeof(kSharedExitStatuses) / sizeof(kSharedExitStatuses[0]);

// Compares each row's status in turn, so 6 gives the fifth row and 3 or 5 gives null. The result
// points into the constant table and is not to be freed.
const SharedExitStatus* sharedExitStatus(int status) {
    for (size_t i = 0; i < kSharedExitStatusCount; ++i) {
        if (kSharedExitStatuses[i].status == status) {
            return &kSharedExitStatuses[i];
        }
    }
    return nullptr;
}

}  // namespace fsc_common
