// SPDX-License-Identifier: Apache-2.0
// The log sink of the host stand-in, installed for the lifetime of one LibraryLog.
#include "capture/LibraryLog.h"

#include <fsc_host/HostPlatform.h>
#include <string.h>

namespace fsc_capture {
namespace {

LibraryLog* current = nullptr;  // the log the stand-in's sink feeds

}  // namespace

LibraryLog::LibraryLog() : stderrLogging_(fscHostSetStderrLogging(0)), outer_(current) {
    current = this;
    install();
}

LibraryLog::~LibraryLog() {
    current = outer_;
    if (outer_ != nullptr) {
        outer_->install();
    } else {
        fscHostSetLogSink(nullptr, nullptr);
    }
    fscHostSetStderrLogging(stderrLogging_);
}

void LibraryLog::keepOnly(const char* formatPrefix) {
    formatPrefix_ = formatPrefix;
    // An outer log only stores its prefix here; the inner log's destructor installs it later.
    if (current == this) {
        install();
    }
}

void LibraryLog::install() {
    // With no prefix no filter is passed, so `wants` can read `formatPrefix_` without a null
    // check.
    fscHostSetFilteredLogSink(&LibraryLog::receive,
                              formatPrefix_ != nullptr ? &LibraryLog::wants : nullptr, this);
}

int LibraryLog::wants(void* context, char /*level*/, int /*module*/, const char* /*tag*/,
                      const char* format) {
    const char* prefix = static_cast<LibraryLog*>(context)->formatPrefix_;
    return strncmp(format, prefix, strlen(prefix)) == 0 ? 1 : 0;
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
        // The reference points into `lines_` and holds only until the list next grows.
        log.observer_(log.observerContext_, log.lines_.back());
    }
}

}  // namespace fsc_capture
