// SPDX-License-Identifier: Apache-2.0
// The rows of fsc-replay's exit statuses (see ExitStatusTable.h); the shared statuses' names
// and meanings are common/SharedExitStatus.cpp's.
#include "replay/ExitStatusTable.h"

namespace fsc_replay {
namespace {

// The trailing 1 in kExitStatusTable below is the length of this list; a command added here needs
// that count raised and a bit of its own beside kReplayCommand.
const char* const kCommandNames[] = {"fsc-replay"};

}  // namespace

// Keep the rows in increasing status, which is why this tool's own 3 stands between the shared 2
// and 4. Only that row gives a name; the null names belong to shared statuses.
const fsc_common::ExitStatusRow kExitStatusRows[] = {
    {fsc_common::kExitOk, kReplayCommand, nullptr, nullptr},
    {fsc_common::kExitUsage, kReplayCommand, nullptr,
     "an empty file name, `--frames` or `--session` without `--plot`, a number outside its "
     "range included"},
    {fsc_common::kExitUnreadableInput, kReplayCommand, nullptr,
     "a capture; said once, naming it and the reason"},
    {kExitCheckFailed, kReplayCommand, "check failed",
     "`--strict` found unreadable or misplaced lines, lines not replayed, logged results not "
     "reproduced, debug overrides not followed or unexpected result codes, or "
     "`--check-calibration` a degenerate calibration"},
    {fsc_common::kExitNoCalibration, kReplayCommand, nullptr, nullptr},
    {fsc_common::kExitOutputIsInput, kReplayCommand, nullptr,
     "a capture by any path: a symlink, a hard link, or the file standard input reads"},
    {fsc_common::kExitWriteFailed, kReplayCommand, nullptr, "naming it and the reason"},
};
// Counted here because the header declares the array without its length, so sizeof would not
// compile in a file that sees only the header.
const size_t kExitStatusRowCount = sizeof(kExitStatusRows) / sizeof(kExitStatusRows[0]);

const fsc_common::ExitStatusTable kExitStatusTable = {kExitStatusRows, kExitStatusRowCount,
                                                      kCommandNames, 1};

}  // namespace fsc_replay
