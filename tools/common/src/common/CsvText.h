// SPDX-License-Identifier: Apache-2.0
// CSV as the tools write it: comma-separated fields, one row a line ending in "\n", a field
// quoted only when it holds a separator, a quote or a line break (its quotes doubled).
#ifndef FSC_TOOLS_CSV_TEXT_H
#define FSC_TOOLS_CSV_TEXT_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/NumberText.h"

namespace fsc_common {

// A field from text that may hold anything (a capture's, a file name), appended to a row.
void appendCsvField(TextBuffer& row, std::string_view text);

// One row of fields already written as text (numbers through Format.h), quoted where needed.
std::string csvRow(std::initializer_list<std::string_view> fields);

}  // namespace fsc_common

#endif  // FSC_TOOLS_CSV_TEXT_H
