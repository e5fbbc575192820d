// SPDX-License-Identifier: Apache-2.0
// fsc-video's exit statuses as help and as Markdown (see ExitStatusText.h).
#include "ExitStatusText.h"

#include <algorithm>

#include "ExitStatusTable.h"

namespace fsc_video {
namespace {

constexpr size_t kHelpWidth = 92;  // columns of a help line
constexpr size_t kHelpIndent = 5;  // "  12 " before each row's text

// The names of the commands, comma-separated, in the tool's order.
std::string commandList(unsigned commands) {
    std::string list;
    for (size_t i = 0; i < kCommandCount; ++i) {
        if ((commands & (1u << i)) != 0) {
            list += (list.empty() ? "" : ", ") + std::string(kCommandNames[i]);
        }
    }
    return list;
}

// The Markdown meaning as plain text: the back quotes around code dropped.
std::string plainText(const char* markdown) {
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

std::string exitStatusHelp(unsigned commands) {
    std::string help = "Exit status (1, 2, 4, 6 and 7 mean what they mean for fsc-replay):\n";
    const bool oneCommand = (commands & (commands - 1)) == 0;
    for (size_t r = 0; r < kExitStatusRowCount; ++r) {
        const ExitStatusRow& row = kExitStatusRows[r];
        if ((row.commands & commands) == 0) {
            continue;
        }
        std::string number = "  " + std::to_string(row.status);
        number.resize(kHelpIndent, ' ');
        const bool shared = oneCommand || (row.commands & commands) == commands;
        const std::string owners = shared ? "" : commandList(row.commands & commands) + ": ";
        help += wrapped(number, owners + plainText(row.meaning));
    }
    return help;
}

std::string exitStatusMarkdown() {
    std::string table = "| Status | Name | Commands | Meaning |\n|---:|---|---|---|\n";
    for (size_t r = 0; r < kExitStatusRowCount; ++r) {
        const ExitStatusRow& row = kExitStatusRows[r];
        const std::string commands =
            row.commands == kEveryCommand ? std::string("all") : commandList(row.commands);
        table += "| " + std::to_string(row.status) + " | " + row.name + " | " + commands + " | " +
                 row.meaning + " |\n";
    }
    return table;
}

}  // namespace fsc_video
