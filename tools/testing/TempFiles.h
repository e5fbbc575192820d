// SPDX-License-Identifier: Apache-2.0
// Temporary files of a test process (in the test's temporary directory, removed when the
// process ends) and a case's description as a test name, for every tool's tests.
#ifndef FSC_TOOLS_TESTING_TEMP_FILES_H
#define FSC_TOOLS_TESTING_TEMP_FILES_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fsc_tool_test {

// The files named by tempPath, removed when the test process ends.
struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        for (const std::string& path : paths) {
            remove(path.c_str());
        }
    }
};

// A file of this test process in the test's temporary directory.
inline std::string tempPath(const std::string& name) {
    static TempFiles made;
    made.paths.push_back(::testing::TempDir() + std::to_string(getpid()) + "-" + name);
    return made.paths.back();
}

inline std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A case's description as a test name: letters and digits kept, anything else an underscore.
inline std::string caseName(const char* what) {
    std::string name;
    for (const char* p = what; *p != '\0'; ++p) {
        const char c = *p;
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += keep ? c : '_';
    }
    return name;
}

}  // namespace fsc_tool_test

#endif  // FSC_TOOLS_TESTING_TEMP_FILES_H
