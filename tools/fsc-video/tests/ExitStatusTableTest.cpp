// SPDX-License-Identifier: Apache-2.0
// The exit-status table against the commands as the tool declares them: each command's --help
// lists the statuses it can end with and no other, the statuses of --calibration go with the
// commands that take it, and every help line fits its width without losing a word.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "ExitStatusTable.h"
#include "cli/CommandLines.h"

namespace fsc_video {
namespace {

constexpr size_t kHelpWidth = 92;

// The status numbers a help footer lists: the lines that start "  N ".
std::set<int> listedStatuses(const std::string& footer) {
    std::set<int> statuses;
    std::istringstream lines(footer);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > 3 && line[0] == ' ' && line[1] == ' ' && isdigit(line[2])) {
            statuses.insert(std::stoi(line.substr(2)));
        }
    }
    return statuses;
}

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

TEST(ExitStatusTable, StatusesAreDistinctInOrderAndEachBelongsToACommand) {
    int previous = -1;
    for (size_t r = 0; r < kExitStatusRowCount; ++r) {
        const ExitStatusRow& row = kExitStatusRows[r];
        EXPECT_GT(row.status, previous) << "row " << r;
        previous = row.status;
        EXPECT_NE(0u, row.commands & kEveryCommand) << row.status;
        EXPECT_EQ(0u, row.commands & ~kEveryCommand) << row.status;
        EXPECT_NE('\0', row.name[0]) << row.status;
        EXPECT_NE('\0', row.meaning[0]) << row.status;
    }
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

// Wrapping keeps each word of the meaning, in order, and no line passes the width (columns
// counted in characters: "×" is two bytes and one column).
TEST(ExitStatusTable, HelpLinesFitTheWidthAndKeepEveryWord) {
    const std::string footer = helpFooter(kEveryCommand);
    std::istringstream lines(footer);
    std::string line;
    std::string words;
    while (std::getline(lines, line)) {
        size_t columns = 0;
        for (char c : line) {
            columns += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        EXPECT_LE(columns, kHelpWidth) << line;
        words += line + " ";
    }
    for (size_t r = 0; r < kExitStatusRowCount; ++r) {
        std::string meaning = kExitStatusRows[r].meaning;
        meaning.erase(std::remove(meaning.begin(), meaning.end(), '`'), meaning.end());
        std::istringstream meaningWords(meaning);
        std::string word;
        size_t at = 0;
        while (meaningWords >> word) {
            at = words.find(word, at);
            ASSERT_NE(std::string::npos, at) << kExitStatusRows[r].status << ": " << word;
        }
    }
}

}  // namespace
}  // namespace fsc_video
