// SPDX-License-Identifier: Apache-2.0
// The one table of fsc-replay's exit statuses: the statuses every tool shares
// (common/SharedExitStatus.h), with what each means here besides, and the one of its own.
// --help lists the rows, and docs/replay.md's table is generated from them
// (fsc-replay --exit-status-table, scripts/exit-status-table.sh).
#ifndef FSC_REPLAY_EXIT_STATUS_TABLE_H
#define FSC_REPLAY_EXIT_STATUS_TABLE_H

#include <stddef.h>

#include "common/ExitStatusTable.h"
#include "common/SharedExitStatus.h"

namespace fsc_replay {

// --strict found a problem in a capture, or --check-calibration a degenerate calibration.
constexpr int kExitCheckFailed = 3;

// The tool is one command: every row has this bit.
constexpr unsigned kReplayCommand = 1u;

// The rows in increasing status.
extern const fsc_common::ExitStatusRow kExitStatusRows[];
extern const size_t kExitStatusRowCount;

// The rows with the tool's name, for the help and the docs (common/ExitStatusTable.h).
extern const fsc_common::ExitStatusTable kExitStatusTable;

}  // namespace fsc_replay

#endif  // FSC_REPLAY_EXIT_STATUS_TABLE_H
