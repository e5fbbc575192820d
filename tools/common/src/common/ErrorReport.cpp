// SPDX-License-Identifier: Apache-2.0
// The tool's error reporter (see ErrorReport.h).
#include "common/ErrorReport.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "common/Format.h"
#include "common/TextEscape.h"

namespace fsc_common {
namespace {

const char* toolName = "fsc";

MessageSink*& currentSink() {
    static thread_local MessageSink* sink = nullptr;
    return sink;
}

// To the thread's sink where one is set, else to the standard streams.
void say(ToolLine kind, const std::string& text) {
    if (MessageSink* sink = currentSink()) {
        sink->message(kind, text);
    } else {
        printMessage(kind, text);
    }
}

}  // namespace

MessageScope::MessageScope(MessageSink& sink) : previous_(currentSink()) {
    currentSink() = &sink;
}

MessageScope::~MessageScope() {
    currentSink() = previous_;
}

void setToolName(const char* name) {
    toolName = name;
}

std::string oneLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
        --end;
    }
    std::string line;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            line += text[i];
        } else if (i + 1 < end && text[i + 1] != '\n' && text[i + 1] != '\r') {
            line += "; ";  // one separator for a run of line ends
        }
    }
    return line;
}

// Messages are escaped for the terminal as a last guard: the parts that name a file escape it
// where they say it (so that a line end in a name shows as \n), and nothing a capture, a file
// name or a library says reaches the terminal as a control character.
void printMessage(ToolLine kind, const std::string& text) {
    switch (kind) {
        case ToolLine::kError:
            fprintf(stderr, "%s: %s\n", toolName, terminalSafe(oneLine(text)).c_str());
            break;
        case ToolLine::kWarning:
            fprintf(stderr, "%s: warning: %s\n", toolName, terminalSafe(oneLine(text)).c_str());
            break;
        case ToolLine::kNote:
            fprintf(stderr, "%s: %s\n", toolName, text.c_str());
            break;
        case ToolLine::kOutput:
            fputs(text.c_str(), stdout);
            break;
    }
}

int reportError(int status, const std::string& message) {
    say(ToolLine::kError, message);
    return status;
}

void reportWarning(const std::string& message) {
    say(ToolLine::kWarning, message);
}

void reportNote(const std::string& message) {
    say(ToolLine::kNote, message);
}

void reportOutput(const std::string& text) {
    say(ToolLine::kOutput, text);
}

void printOutput(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    const std::string text = formattedList(pattern, arguments);
    va_end(arguments);
    reportOutput(text);
}

int standardOutputStatus(int status, int failedStatus) {
    if (fflush(stdout) == 0 && ferror(stdout) == 0) {
        return status;
    }
    return reportError(failedStatus, std::string("cannot write standard output: ") +
                                         (errno != 0 ? strerror(errno) : "write error"));
}

}  // namespace fsc_common
