// SPDX-License-Identifier: Apache-2.0
// Shared by the tools' output tests: the names a written file holds (a JSON document's keys at
// every depth, a CSV header's columns) that the page documenting the file does not name, so
// that a key or column added without its documentation fails a test.
#ifndef FSC_TOOLS_TESTING_DOCUMENTED_FIELDS_H
#define FSC_TOOLS_TESTING_DOCUMENTED_FIELDS_H

#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace fsc_testing {

inline void collectKeys(const nlohmann::json& value, std::set<std::string>& keys) {
    if (value.is_object()) {
        for (auto entry = value.begin(); entry != value.end(); ++entry) {
            keys.insert(entry.key());
            collectKeys(entry.value(), keys);
        }
    } else if (value.is_array()) {
        for (const nlohmann::json& element : value) {
            collectKeys(element, keys);
        }
    }
}

// The names among `names` that `page` does not hold in backquotes, as the pages write names:
// `name` alone, or as the last part of a path (`bands.*.rows`, `frames[].dac`).
inline std::string undocumented(const std::string& page, const std::set<std::string>& names) {
    std::string missing;
    for (const std::string& name : names) {
        if (page.find("`" + name + "`") == std::string::npos &&
            page.find("." + name + "`") == std::string::npos) {
            missing += (missing.empty() ? "" : ", ") + name;
        }
    }
    return missing;
}

}  // namespace fsc_testing

#endif  // FSC_TOOLS_TESTING_DOCUMENTED_FIELDS_H
