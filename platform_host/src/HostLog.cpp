// SPDX-License-Identifier: Apache-2.0
// utilLOGD and utilLOGE of the host stand-in: format into a fixed buffer, hand the message to
// the installed sink, and copy it to stderr in a logcat-like form. A line that neither the sink
// (as its filter says) nor the stderr copy takes is not formatted at all.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LineFormat.h"
#include "UtilPlatform.h"
#include "fsc_host/HostPlatform.h"

namespace {

constexpr size_t kMaxMessage = 1024;  // longer messages are cut, as logcat cuts its own

FscHostLogSink gSink = nullptr;
FscHostLogFilter gFilter = nullptr;  // null: the sink takes every line
void* gSinkContext = nullptr;
bool gStderr = true;

__attribute__((constructor)) void readStderrSwitch() {
    const char* value = getenv("FSC_LOG_STDERR");
    if (value != nullptr && strcmp(value, "0") == 0) {
        gStderr = false;
    }
}

void writeLine(char level, UTILModuleIdEnum module, const char* tag, const char* format,
               va_list args) {
    const bool toSink = gSink != nullptr &&
                        (gFilter == nullptr ||
                         gFilter(gSinkContext, level, static_cast<int>(module), tag, format) != 0);
    if (!toSink && !gStderr) {
        return;
    }
    char message[kMaxMessage];
    fsc_host::formatLine(message, sizeof(message), format, args);
    if (toSink) {
        gSink(gSinkContext, level, static_cast<int>(module), tag, message);
    }
    if (gStderr) {
        const size_t length = strlen(message);
        const bool endsInNewline = length > 0 && message[length - 1] == '\n';
        fprintf(stderr, "%c/%s: %s%s", level, tag, message, endsInNewline ? "" : "\n");
    }
}

}  // namespace

extern "C" {

int utilLOGD(UTILModuleIdEnum module, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine('D', module, tag, format, args);
    va_end(args);
    return 0;
}

int utilLOGE(UTILModuleIdEnum module, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine('E', module, tag, format, args);
    va_end(args);
    return 0;
}

void fscHostSetLogSink(FscHostLogSink sink, void* context) {
    fscHostSetFilteredLogSink(sink, nullptr, context);
}

void fscHostSetFilteredLogSink(FscHostLogSink sink, FscHostLogFilter filter, void* context) {
    gSink = sink;
    gFilter = filter;
    gSinkContext = context;
}

int fscHostSetStderrLogging(int enabled) {
    const int previous = gStderr ? 1 : 0;
    gStderr = enabled != 0;
    return previous;
}
}
