// SPDX-License-Identifier: Apache-2.0
// The command line's observer (see TerminalObserver.h).
#include "cli/TerminalObserver.h"

#include <stdio.h>
#include <unistd.h>

#include <utility>

namespace fsc_video {
namespace {

// Draws a throttled progress line on standard error and passes messages on to the shared printer.
// The flag written_ ties the two together: progress sets it after drawing, and endLine prints a
// newline and clears it, so repeated calls add no blank lines.
constexpr double kProgressSeconds = 0.5;  // between two progress lines

}  // namespace

TerminalObserver::TerminalObserver(std::string command)
    : command_(std::move(command)),
      shown_(isatty(fileno(stderr)) != 0),
      last_(std::chrono::steady_clock::now()) {}

TerminalObserver::~TerminalObserver() {
    endLine();
}

void TerminalObserver::progress(int done, int total) {
    if (!shown_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - last_).count() < kProgressSeconds) {
        return;
    }
    // Moves only when a line is drawn: calls 0.3 s and 0.6 s after construction draw once, at the
    // second.
    last_ = now;
    if (total > 0) {
        fprintf(stderr, "\rfsc-video %s: frame %d of %d", command_.c_str(), done, total);
    } else {
        fprintf(stderr, "\rfsc-video %s: frame %d", command_.c_str(), done);
    }
    written_ = true;
}

void TerminalObserver::message(fsc_common::ToolLine kind, const std::string& text) {
    // Text of kind kOutput leaves the progress line open.
    if (kind != fsc_common::ToolLine::kOutput) {
        endLine();
    }
    fsc_common::printMessage(kind, text);
}

void TerminalObserver::endLine() {
    if (written_) {
        fprintf(stderr, "\n");
        written_ = false;
    }
}

}  // namespace fsc_video
