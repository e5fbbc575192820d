// SPDX-License-Identifier: Apache-2.0
// fsc-replay's exit-status table against the tool: its --help lists the statuses the tool can
// end with and no other, the shared statuses have the shared meanings, and every help line fits
// its width without losing a word. docs/replay.md's table is checked against the tool's by
// scripts/exit-status-table.sh (the ctest fsc_replay_exit_status_docs).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ToolRun.h"
#include "replay/ExitStatusTable.h"
#include "testing/ExitStatusChecks.h"

namespace {

using fsc_replay_test::runTool;
using fsc_testing::listedStatuses;

// Read off the tool's code: 1 from the command line, 6 and 7 from the outputs, 2, 4 and 3 from
// the captures (3 also from --check-calibration), 0 otherwise; none of fsc-video's own.
const std::set<int> kToolStatuses = {0, 1, 2, 3, 4, 6, 7};

TEST(ReplayExitStatuses, HelpListsExactlyTheToolsStatuses) {
    const fsc_replay_test::ToolRun run = runTool("--help");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_EQ(kToolStatuses, listedStatuses(run.output));
}

TEST(ReplayExitStatuses, StatusesAreDistinctInOrderAndTheSharedOnesHaveTheSharedMeaning) {
    fsc_testing::expectRowsWellFormed(fsc_replay::kExitStatusTable);
}

// The help as the tool prints it, from its first status line on.
TEST(ReplayExitStatuses, HelpLinesFitTheWidthAndKeepEveryWord) {
    const fsc_replay_test::ToolRun run = runTool("--help");
    ASSERT_EQ(0, run.status) << run.output;
    const size_t statuses = run.output.find("\n  0 ");
    ASSERT_NE(std::string::npos, statuses) << run.output;
    fsc_testing::expectHelpKeepsEveryWord(fsc_replay::kExitStatusTable,
                                          run.output.substr(statuses + 1));
}

}  // namespace
