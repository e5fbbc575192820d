// SPDX-License-Identifier: Apache-2.0
// Test helpers around the host stand-in: captured log lines and property settings that undo
// themselves.
#ifndef FSC_TESTS_SUPPORT_LOG_CAPTURE_H
#define FSC_TESTS_SUPPORT_LOG_CAPTURE_H

#include <string>
#include <vector>

#include "fsc_host/HostPlatform.h"
#include "platform/PropertyKeys.h"

namespace fsc_test {

struct LogLine {
    char level;  // 'D' or 'E'
    int module;
    std::string tag;
    std::string message;  // as formatted, trailing newline included
};

// Captures every log line written while it lives.
class LogCapture {
  public:
    LogCapture() : stderrLogging_(fscHostSetStderrLogging(0)) {
        fscHostSetLogSink(&LogCapture::receive, this);
    }
    ~LogCapture() {
        fscHostSetLogSink(nullptr, nullptr);
        fscHostSetStderrLogging(stderrLogging_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

    // The messages alone, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const LogLine& line : lines_) {
            result.push_back(line.message);
        }
        return result;
    }

    // Number of lines whose message equals `message`.
    size_t count(const std::string& message) const {
        size_t n = 0;
        for (const LogLine& line : lines_) {
            n += line.message == message ? 1 : 0;
        }
        return n;
    }

  private:
    static void receive(void* context, char level, int module, const char* tag,
                        const char* message) {
        static_cast<LogCapture*>(context)->lines_.push_back(LogLine{level, module, tag, message});
    }

    int stderrLogging_;  // the stand-in's stderr copy before the capture, restored after it
    std::vector<LogLine> lines_;
};

// Sets properties for the length of a scope; clears the whole table before and after.
class PropertyScope {
  public:
    PropertyScope() { fscHostClearProperties(); }
    ~PropertyScope() { fscHostClearProperties(); }
    PropertyScope(const PropertyScope&) = delete;
    PropertyScope& operator=(const PropertyScope&) = delete;

    PropertyScope& set(const char* key, const char* value) {
        fscHostSetProperty(key, value);
        return *this;
    }
};

// The two switches, as the tests name them.
using fsc::kDebugEnableKey;
using fsc::kLogLevelKey;

}  // namespace fsc_test

#endif  // FSC_TESTS_SUPPORT_LOG_CAPTURE_H
