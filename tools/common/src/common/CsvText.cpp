// SPDX-License-Identifier: Apache-2.0
// CSV fields and rows (see CsvText.h).
#include "common/CsvText.h"

namespace fsc_common {

void appendCsvField(TextBuffer& row, std::string_view text) {
    // Most plain text is appended as it stands; an empty field also takes this path and is written
    // without quotes.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        row += text;
        return;
    }
    row += '"';
    for (char c : text) {
        row += c;
        // The quote just written gets a second one, so a"b becomes "a""b".
        if (c == '"') {
            row += '"';
        }
    }
    row += '"';
}

std::string csvRow(std::initializer_list<std::string_view> fields) {
    TextBuffer row;
    bool first = true;
    for (std::string_view field : fields) {
        // The comma goes before each field but the first, so none trails the row.
        if (!first) {
            row += ',';
        }
        first = false;
        appendCsvField(row, field);
    }
    row += '\n';
    return std::string(row.view());
}

}  // namespace fsc_common
