// SPDX-License-Identifier: Apache-2.0
// The one table of fsc-video's exit statuses: each status's number, short name, meaning and the
// commands that can end with it (the statuses every tool shares with their shared meaning,
// common/SharedExitStatus.h). Every command's --help lists its own rows, and docs/video.md's
// table is generated from it (fsc-video --exit-status-table, scripts/exit-status-table.sh).
#ifndef FSC_VIDEO_EXIT_STATUS_TABLE_H
#define FSC_VIDEO_EXIT_STATUS_TABLE_H

#include <stddef.h>

#include "common/ExitStatusTable.h"

namespace fsc_video {

// The commands of the tool, one bit each, in the order the tool lists them.
enum CommandBit : unsigned {
    kSimulateCommand = 1u << 0,
    kCompensateCommand = 1u << 1,
    kCalibrateCommand = 1u << 2,
    kMeasureCommand = 1u << 3,
    kReportCommand = 1u << 4,
    kPairCommand = 1u << 5,
};
constexpr unsigned kEveryCommand = (1u << 6) - 1;
constexpr size_t kCommandCount = 6;

// The command's name on the command line, by bit number (0 for simulate).
extern const char* const kCommandNames[kCommandCount];

// The bit of the command named so; 0 for a name that is none.
unsigned commandBit(const char* name);

using fsc_common::ExitStatusRow;  // its commands are CommandBit values

// The rows in increasing status.
extern const ExitStatusRow kExitStatusRows[];
extern const size_t kExitStatusRowCount;

// The rows with the commands' names, for the help and the docs (common/ExitStatusTable.h).
extern const fsc_common::ExitStatusTable kExitStatusTable;

}  // namespace fsc_video

#endif  // FSC_VIDEO_EXIT_STATUS_TABLE_H
