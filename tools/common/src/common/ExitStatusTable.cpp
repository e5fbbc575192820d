// SPDX-License-Identifier: Apache-2.0
// A tool's exit statuses as help and as Markdown (see ExitStatusTable.h).
#include "common/ExitStatusTable.h"

#include <algorithm>

#include "common/SharedExitStatus.h"

namespace fsc_common {
namespace {

constexpr size_t kHelpWidth = 92;  // columns of a help line
constexpr size_t kHelpIndent = 5;  // "  12 " before each row's text

// Every command of the table, one bit each.
unsigned everyCommand(const ExitStatusTable& table) {
    return (1u << table.commandCount) - 1;
}

// The names of the commands, comma-separated, in the tool's order.
std::string commandList(const ExitStatusTable& table, unsigned commands) {
    std::string list;
    for (size_t i = 0; i < table.commandCount; ++i) {
        if ((commands & (1u << i)) != 0) {
            list += (list.empty() ? "" : ", ") + std::string(table.commandNames[i]);
        }
    }
    return list;
}

// The shared statuses but 0, "1, 2, 4, 6 and 7".
std::string sharedNumbers() {
    std::string numbers;
    for (size_t i = 1; i < kSharedExitStatusCount; ++i) {
        const char* separator = i == 1 ? "" : i + 1 == kSharedExitStatusCount ? " and " : ", ";
        numbers += separator + std::to_string(kSharedExitStatuses[i].status);
    }
    return numbers;
}

// The Markdown meaning as plain text: the back quotes around code dropped.
std::string plainText(const std::string& markdown) {
    std::string text(markdown);
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    return text;
}

// `text` after `first`, broken at spaces into lines of at most kHelpWidth columns (a word
// longer than a line stands alone), the lines after the first indented by kHelpIndent.
std::string wrapped(const std::string& first, const std::string& text) {
    std::string out = first;
    size_t column = first.size();
    size_t at = 0;
    bool lineStart = true;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        const size_t end = space == std::string::npos ? text.size() : space;
        const std::string word = text.substr(at, end - at);
        // Columns count characters: a UTF-8 continuation byte takes none.
        const size_t width = static_cast<size_t>(
            std::count_if(word.begin(), word.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        if (!lineStart && column + 1 + width > kHelpWidth) {
            out += "\n" + std::string(kHelpIndent, ' ');
            column = kHelpIndent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += width;
        lineStart = false;
        at = end + 1;
    }
    return out + "\n";
}

}  // namespace

std::string exitStatusName(const ExitStatusRow& row) {
    const SharedExitStatus* shared = sharedExitStatus(row.status);
    return shared != nullptr ? shared->name : row.name;
}

std::string exitStatusMeaning(const ExitStatusRow& row) {
    const SharedExitStatus* shared = sharedExitStatus(row.status);
    if (shared == nullptr) {
        return row.meaning;
    }
    const std::string own = row.meaning != nullptr ? std::string(" (") + row.meaning + ")" : "";
    return shared->meaning + own;
}

std::string exitStatusHelp(const ExitStatusTable& table, unsigned commands) {
    std::string help =
        "Exit status (" + sharedNumbers() + " mean the same for " + kToolsSharingStatuses + "):\n";
    const bool oneCommand = (commands & (commands - 1)) == 0;
    for (size_t r = 0; r < table.rowCount; ++r) {
        const ExitStatusRow& row = table.rows[r];
        if ((row.commands & commands) == 0) {
            continue;
        }
        std::string number = "  " + std::to_string(row.status);
        number.resize(kHelpIndent, ' ');
        const bool shared = oneCommand || (row.commands & commands) == commands;
        const std::string owners = shared ? "" : commandList(table, row.commands & commands) + ": ";
        help += wrapped(number, owners + plainText(exitStatusMeaning(row)));
    }
    return help;
}

std::string exitStatusMarkdown(const ExitStatusTable& table) {
    const bool manyCommands = table.commandCount > 1;
    std::string text = sharedNumbers() + " mean the same for " + kToolsSharingStatuses + ".\n\n";
    text += manyCommands ? "| Status | Name | Commands | Meaning |\n|---:|---|---|---|\n"
                         : "| Status | Name | Meaning |\n|---:|---|---|\n";
    for (size_t r = 0; r < table.rowCount; ++r) {
        const ExitStatusRow& row = table.rows[r];
        std::string commands;
        if (manyCommands) {
            commands = (row.commands == everyCommand(table) ? std::string("all")
                                                            : commandList(table, row.commands)) +
                       " | ";
        }
        text += "| " + std::to_string(row.status) + " | " + exitStatusName(row) + " | " + commands +
                exitStatusMeaning(row) + " |\n";
    }
    return text;
}

}  // namespace fsc_common
