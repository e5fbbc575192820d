// SPDX-License-Identifier: Apache-2.0
// A tool's one table of exit statuses, and the table as text: the list a command's --help ends
// with, and the Markdown table of the tool's page in docs/ (which scripts/exit-status-table.sh
// keeps equal to what the tool prints with --exit-status-table). A status every tool shares
// (common/SharedExitStatus.h) has the shared name and meaning; the tool's row adds only what is
// its own.
#ifndef FSC_TOOLS_EXIT_STATUS_TABLE_H
#define FSC_TOOLS_EXIT_STATUS_TABLE_H

#include <stddef.h>

#include <string>

namespace fsc_common {

struct ExitStatusRow {
    int status;
    unsigned commands;    // the tool's commands that can end so, one bit each
    const char* name;     // a few words, for the docs' table; null for a shared status
    const char* meaning;  // Markdown, `code` in back quotes; for a shared status what the tool
                          // adds to the shared meaning, or null
};

struct ExitStatusTable {
    const ExitStatusRow* rows;  // in increasing status
    size_t rowCount;
    const char* const* commandNames;  // by bit number; a tool of one command has one name
    size_t commandCount;
};

// The row's name and its meaning in Markdown: for a shared status the shared ones, followed by
// what the tool adds in parentheses.
std::string exitStatusName(const ExitStatusRow& row);
std::string exitStatusMeaning(const ExitStatusRow& row);

// The statuses the commands given (bits of the table's commands) can end with, one a row
// wrapped to the width of the help, after a line naming the shared statuses; for more than one
// command each row that not all of them share is preceded by the commands it belongs to.
std::string exitStatusHelp(const ExitStatusTable& table, unsigned commands);

// A line naming the shared statuses, then the whole table in Markdown: status, name, the
// commands (for a tool of more than one) and meaning, a row a status.
std::string exitStatusMarkdown(const ExitStatusTable& table);

}  // namespace fsc_common

#endif  // FSC_TOOLS_EXIT_STATUS_TABLE_H
