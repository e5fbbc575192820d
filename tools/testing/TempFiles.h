// SPDX-License-Identifier: Apache-2.0
// Temporary files and directories of a test process (in the test's temporary directory,
// removed when the process ends) and a case's description as a test name, for every tool's
// tests.
#ifndef FSC_TOOLS_TESTING_TEMP_FILES_H
#define FSC_TOOLS_TESTING_TEMP_FILES_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fsc_testing {

// The files and directories this test process made, removed when the process ends, so that
// a run leaves nothing behind (suites share theirs across tests, so none goes earlier).
struct TempPaths {
    std::vector<std::string> paths;
    ~TempPaths() {
        for (const std::string& path : paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

inline TempPaths& tempPaths() {
    static TempPaths made;
    return made;
}

// A file of this test process in the test's temporary directory.
inline std::string tempPath(const std::string& name) {
    tempPaths().paths.push_back(::testing::TempDir() + std::to_string(getpid()) + "-" + name);
    return tempPaths().paths.back();
}

// A fresh directory of this test process, its name led by `prefix`.
inline std::string tempDir(const std::string& prefix, const std::string& name) {
    const std::string path = ::testing::TempDir() + prefix + std::to_string(getpid()) + "-" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    tempPaths().paths.push_back(path);
    return path;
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

}  // namespace fsc_testing

#endif  // FSC_TOOLS_TESTING_TEMP_FILES_H
