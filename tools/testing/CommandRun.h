// SPDX-License-Identifier: Apache-2.0
// Shared by the tools' tests: runs a command line as a user does, collecting its exit status
// and everything it printed; looks for a part of a text; reads a file whole.
#ifndef FSC_TOOLS_TESTING_COMMAND_RUN_H
#define FSC_TOOLS_TESTING_COMMAND_RUN_H

#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

namespace fsc_testing {

struct ToolRun {
    int status;          // exit status; -1 when the command did not exit normally
    std::string output;  // stdout and stderr together
};

inline ToolRun runCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    ToolRun run{-1, ""};
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t length;
    while ((length = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.output.append(buffer, length);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace fsc_testing

#endif  // FSC_TOOLS_TESTING_COMMAND_RUN_H
