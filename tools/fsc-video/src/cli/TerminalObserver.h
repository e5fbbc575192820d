// SPDX-License-Identifier: Apache-2.0
// The command line's observer of a command (Progress.h): each line printed as the command
// says it, exactly as the tool prints it (ErrorReport.h), and, when standard error is a
// terminal, a line rewritten in place now and then with the frame the command is at ("fsc-video
// compensate: frame 120 of 600"), ended before any other line.
#ifndef FSC_VIDEO_CLI_TERMINAL_OBSERVER_H
#define FSC_VIDEO_CLI_TERMINAL_OBSERVER_H

#include <chrono>
#include <string>

#include "Progress.h"

namespace fsc_video {

class TerminalObserver : public CommandObserver {
  public:
    // `command`: the command's name, which the progress line begins with.
    explicit TerminalObserver(std::string command);
    ~TerminalObserver() override;
    TerminalObserver(const TerminalObserver&) = delete;
    TerminalObserver& operator=(const TerminalObserver&) = delete;

    void progress(int done, int total) override;
    void message(fsc_common::ToolLine kind, const std::string& text) override;

  private:
    void endLine();

    std::string command_;
    bool shown_;
    bool written_ = false;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_CLI_TERMINAL_OBSERVER_H
