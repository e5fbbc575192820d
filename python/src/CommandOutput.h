// SPDX-License-Identifier: Apache-2.0
// What a tool's command prints while it runs inside the Python process: its standard output
// (the summary lines) and standard error (warnings, and the one line of a failure) are caught
// in temporary files at the level of file descriptors 1 and 2, where the commands' printf and
// fprintf write, and handed back as text; the module raises the failure line as the error's
// message instead of leaving it on a terminal a notebook does not show.
#ifndef FSC_PYTHON_COMMAND_OUTPUT_H
#define FSC_PYTHON_COMMAND_OUTPUT_H

#include <stdio.h>

#include <string>

namespace fsc_python {

class CommandOutput {
  public:
    // Sends descriptors 1 and 2 to temporary files until finish() or destruction.
    CommandOutput();
    ~CommandOutput();
    CommandOutput(const CommandOutput&) = delete;
    CommandOutput& operator=(const CommandOutput&) = delete;

    // Gives descriptors 1 and 2 back for a while (the caller's progress callback prints where
    // the caller sees it), and takes them again.
    void pause();
    void resume();

    // Gives the descriptors back and returns what was printed to each.
    void finish(std::string& out, std::string& err);

  private:
    struct Stream {
        int descriptor = -1;  // 1 or 2
        int saved = -1;       // the descriptor's own file, while it is redirected
        FILE* file = nullptr;
    };
    Stream out_;
    Stream err_;
    bool redirected_ = false;
};

}  // namespace fsc_python

#endif  // FSC_PYTHON_COMMAND_OUTPUT_H
