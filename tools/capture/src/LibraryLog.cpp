// SPDX-License-Identifier: Apache-2.0
// The log sink of the host stand-in, installed for the lifetime of one LibraryLog.
#include "LibraryLog.h"

#include <fsc_host/HostPlatform.h>

namespace fsc_tools {
namespace {

LibraryLog* current = nullptr;  // the log the stand-in's sink feeds

}  // namespace

LibraryLog::LibraryLog() : stderrLogging_(fscHostSetStderrLogging(0)), outer_(current) {
    current = this;
    fscHostSetLogSink(&LibraryLog::receive, this);
}

LibraryLog::~LibraryLog() {
    current = outer_;
    if (outer_ != nullptr) {
        fscHostSetLogSink(&LibraryLog::receive, outer_);
    } else {
        fscHostSetLogSink(nullptr, nullptr);
    }
    fscHostSetStderrLogging(stderrLogging_);
}

void LibraryLog::setObserver(Observer observer, void* context) {
    observer_ = observer;
    observerContext_ = context;
}

void LibraryLog::receive(void* context, char level, int /*module*/, const char* tag,
                         const char* message) {
    LibraryLog& log = *static_cast<LibraryLog*>(context);
    std::string text(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    log.lines_.push_back(LibraryLine{level, tag, text});
    if (log.observer_ != nullptr) {
        log.observer_(log.observerContext_, log.lines_.back());
    }
}

}  // namespace fsc_tools
