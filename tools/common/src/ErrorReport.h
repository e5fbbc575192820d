// SPDX-License-Identifier: Apache-2.0
// The one place a tool says what went wrong: "fsc-video: message" on standard error, always
// one line. The parts of a tool return a status and a message and never print; the command
// that gave up hands both here.
#ifndef FSC_TOOLS_ERROR_REPORT_H
#define FSC_TOOLS_ERROR_REPORT_H

#include <string>

namespace fsc_tools {

// The name every message begins with; main sets it once, before anything is reported.
void setToolName(const char* name);

// The text as one line: trailing line ends dropped, inner ones (a library's message of
// several lines) joined with "; ".
std::string oneLine(const std::string& text);

// "tool: message" on standard error; returns `status`, so that a command ends with
// `return reportError(kExitUsage, "...")`.
int reportError(int status, const std::string& message);

// "tool: warning: message" on standard error.
void reportWarning(const std::string& message);

// Where every run that wrote standard output ends: `status`, or `failedStatus` with the reason
// when a write to it failed (a full disk, a closed pipe), never the status of the work before.
int standardOutputStatus(int status, int failedStatus);

}  // namespace fsc_tools

#endif  // FSC_TOOLS_ERROR_REPORT_H
