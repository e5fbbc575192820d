// SPDX-License-Identifier: Apache-2.0
// Shared by the tools' tests of their exit-status tables (common/ExitStatusTable.h): the rows
// well formed against the shared statuses, the status numbers a help lists, and a help that
// keeps every word of the meanings within its width.
#ifndef FSC_TOOLS_TESTING_EXIT_STATUS_CHECKS_H
#define FSC_TOOLS_TESTING_EXIT_STATUS_CHECKS_H

#include <ctype.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "common/ExitStatusTable.h"
#include "common/SharedExitStatus.h"

namespace fsc_testing {

constexpr size_t kExitStatusHelpWidth = 92;  // columns of a help line

// The status numbers a help lists: the lines that start "  N ".
inline std::set<int> listedStatuses(const std::string& help) {
    std::set<int> statuses;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > 3 && line[0] == ' ' && line[1] == ' ' && isdigit(line[2])) {
            statuses.insert(std::stoi(line.substr(2)));
        }
    }
    return statuses;
}

// Statuses distinct and in increasing order, each of some command of the tool; a shared status
// without a name of its own (it has the shared one) and with the shared meaning at the start of
// its own; every other status with a name and a meaning; and every shared status in the table,
// so that a script reads 1, 2, 4, 6 and 7 of every tool alike.
inline void expectRowsWellFormed(const fsc_common::ExitStatusTable& table) {
    const unsigned every = (1u << table.commandCount) - 1;
    int previous = -1;
    std::set<int> shared;
    for (size_t r = 0; r < table.rowCount; ++r) {
        const fsc_common::ExitStatusRow& row = table.rows[r];
        SCOPED_TRACE("status " + std::to_string(row.status));
        EXPECT_GT(row.status, previous);
        previous = row.status;
        EXPECT_NE(0u, row.commands & every);
        EXPECT_EQ(0u, row.commands & ~every);
        const fsc_common::SharedExitStatus* common = fsc_common::sharedExitStatus(row.status);
        if (common != nullptr) {
            shared.insert(row.status);
            EXPECT_EQ(nullptr, row.name);
            EXPECT_EQ(common->name, fsc_common::exitStatusName(row));
            EXPECT_EQ(0u, fsc_common::exitStatusMeaning(row).find(common->meaning));
        } else {
            ASSERT_NE(nullptr, row.name);
            ASSERT_NE(nullptr, row.meaning);
            EXPECT_NE('\0', row.name[0]);
            EXPECT_NE('\0', row.meaning[0]);
        }
    }
    EXPECT_EQ(fsc_common::kSharedExitStatusCount, shared.size());
}

// No line of `help` passes the width (columns counted in characters: "×" is two bytes and one
// column), and each word of every meaning is in it, in order.
inline void expectHelpKeepsEveryWord(const fsc_common::ExitStatusTable& table,
                                     const std::string& help) {
    std::istringstream lines(help);
    std::string line;
    std::string words;
    while (std::getline(lines, line)) {
        size_t columns = 0;
        for (char c : line) {
            columns += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        EXPECT_LE(columns, kExitStatusHelpWidth) << line;
        words += line + " ";
    }
    for (size_t r = 0; r < table.rowCount; ++r) {
        std::string meaning = fsc_common::exitStatusMeaning(table.rows[r]);
        meaning.erase(std::remove(meaning.begin(), meaning.end(), '`'), meaning.end());
        std::istringstream meaningWords(meaning);
        std::string word;
        size_t at = 0;
        while (meaningWords >> word) {
            at = words.find(word, at);
            ASSERT_NE(std::string::npos, at) << table.rows[r].status << ": " << word;
        }
    }
}

}  // namespace fsc_testing

#endif  // FSC_TOOLS_TESTING_EXIT_STATUS_CHECKS_H
