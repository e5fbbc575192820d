// SPDX-License-Identifier: Apache-2.0
// Shared by the tools' tests: a CSV file the tools write, read by column name, so that a test
// names the column it checks rather than its place.
#ifndef FSC_TOOLS_TESTING_CSV_ROWS_H
#define FSC_TOOLS_TESTING_CSV_ROWS_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fsc_testing {

// The rows after the header line, each a map from the header's column names to the row's
// fields; a field the row lacks is empty. Fields are split at every comma: the rows checked
// hold numbers, names and flags, never a quoted field.
inline std::vector<std::map<std::string, std::string>> csvRows(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> names;
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) {
        names.push_back(name);
    }
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::map<std::string, std::string> row;
        for (const std::string& name : names) {
            std::getline(fields, row[name], ',');
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace fsc_testing

#endif  // FSC_TOOLS_TESTING_CSV_ROWS_H
