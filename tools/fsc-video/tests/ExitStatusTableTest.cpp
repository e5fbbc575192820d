// SPDX-License-Identifier: Apache-2.0
// The exit-status table against the commands as the tool declares them: each command's --help
// lists the statuses it can end with and no other, the statuses of --calibration go with the
// commands that take it, and every help line fits its width without losing a word.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <set>
#include <string>

#include "ExitStatusTable.h"
#include "cli/CommandLines.h"
#include "testing/ExitStatusChecks.h"

namespace fsc_video {
namespace {

using fsc_testing::listedStatuses;

// The subcommand named so, or null.
CLI::App* subcommand(CLI::App& app, const char* name) {
    for (CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) {
            return command;
        }
    }
    return nullptr;
}

struct CommandCase {
    const char* name;
    std::set<int> statuses;  // read off the command's code: what it returns, and what it calls
};

// simulate reads no video and no capture; calibrate has its own refusals from 20 on and no
// --calibration; pair writes no compensation (no 3, 9 or 11).
const CommandCase kCommandCases[] = {
    {"simulate", {0, 1, 2, 6, 7}},
    {"compensate", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {"calibrate", {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21, 22, 23, 24}},
    {"measure", {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13}},
    {"report", {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 13}},
    {"pair", {0, 1, 2, 4, 5, 6, 7, 8, 10, 12, 13}},
};

class CommandExitStatuses : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandExitStatuses, HelpListsExactlyTheCommandsOwnStatuses) {
    CLI::App app;
    addCommands(app);
    const CLI::App* command = subcommand(app, GetParam().name);
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(GetParam().statuses, listedStatuses(command->get_footer()));
}

TEST_P(CommandExitStatuses, DegenerateCalibrationGoesWithTheOptionThatGivesIt) {
    CLI::App app;
    addCommands(app);
    CLI::App* command = subcommand(app, GetParam().name);
    ASSERT_NE(nullptr, command);
    const bool takesCalibration = command->get_option_no_throw("--calibration") != nullptr;
    const bool mayEndWith13 = listedStatuses(command->get_footer()).count(13) > 0;
    EXPECT_EQ(takesCalibration, mayEndWith13);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandExitStatuses, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ExitStatusTable, StatusesAreDistinctInOrderAndTheSharedOnesHaveTheSharedMeaning) {
    fsc_testing::expectRowsWellFormed(kExitStatusTable);
}

TEST(ExitStatusTable, EveryCommandNameIsASubcommandOfTheTool) {
    CLI::App app;
    addCommands(app);
    ASSERT_EQ(kCommandCount, app.get_subcommands({}).size());
    for (size_t i = 0; i < kCommandCount; ++i) {
        EXPECT_NE(nullptr, subcommand(app, kCommandNames[i])) << kCommandNames[i];
        EXPECT_EQ(1u << i, commandBit(kCommandNames[i]));
    }
    EXPECT_EQ(0u, commandBit("compensat"));
}

// Wrapping keeps each word of the meaning, in order, and no line passes the width.
TEST(ExitStatusTable, HelpLinesFitTheWidthAndKeepEveryWord) {
    fsc_testing::expectHelpKeepsEveryWord(kExitStatusTable, helpFooter(kEveryCommand));
}

}  // namespace
}  // namespace fsc_video
