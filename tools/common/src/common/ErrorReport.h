// SPDX-License-Identifier: Apache-2.0
// The one place a tool says what went wrong: "fsc-video: message" on standard error, always
// one line. The parts of a tool return a status and a message and never print; the command
// that gave up hands both here. A host that runs a command in its own process (the Python
// module) or keeps its lines as values (a command's result) sets a sink on the command's
// thread: the lines then go there, each with its kind, instead of to the standard streams.
#ifndef FSC_TOOLS_ERROR_REPORT_H
#define FSC_TOOLS_ERROR_REPORT_H

#include <string>

namespace fsc_common {

// What a line of a command is: the one line of its failure, a warning, a note (how the video
// was paired), or a line of its summary on standard output.
enum class ToolLine { kError, kWarning, kNote, kOutput };

// Where the lines of the commands on one thread go while a MessageScope holds it.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // `text` as the command said it: a message without the tool's name, a summary's text with
    // its line ends.
    virtual void message(ToolLine kind, const std::string& text) = 0;
};

// Sends this thread's lines to `sink` while it lives.
class MessageScope {
  public:
    explicit MessageScope(MessageSink& sink);
    ~MessageScope();
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

  private:
    MessageSink* previous_;
};

// Writes the line as the tool writes it on a terminal: an error "tool: message" and a warning
// "tool: warning: message" as one line made safe for the terminal, a note "tool: message" as
// said, output as given on standard output.
void printMessage(ToolLine kind, const std::string& text);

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

// "tool: message" on standard error, as said: what a command tells beside its result.
void reportNote(const std::string& message);

// Text of a command's summary on standard output.
void reportOutput(const std::string& text);

// The same, formatted as printf formats it.
void printOutput(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Where every run that wrote standard output ends: `status`, or `failedStatus` with the reason
// when a write to it failed (a full disk, a closed pipe), never the status of the work before.
int standardOutputStatus(int status, int failedStatus);

}  // namespace fsc_common

#endif  // FSC_TOOLS_ERROR_REPORT_H
