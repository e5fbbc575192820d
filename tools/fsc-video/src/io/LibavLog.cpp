// SPDX-License-Identifier: Apache-2.0
// FFmpeg's log lines as the host wants them (see LibavLog.h).
#include "io/LibavLog.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace fsc_video {
namespace {

constexpr size_t kLineBytes = 1024;
constexpr size_t kMostKept = 64;  // a damaged file says the same thing on every frame

std::atomic<LibavLog> mode{LibavLog::kQuiet};
std::mutex keptLock;
std::vector<std::string> kept;

// FFmpeg's own printing, when OPENCV_FFMPEG_LOGLEVEL names a level that shows this line.
bool printedByFfmpeg(int level) {
    const char* asked = getenv("OPENCV_FFMPEG_LOGLEVEL");
    return asked != nullptr && level <= atoi(asked);
}

void logLine(void* context, int level, const char* format, va_list arguments) {
    if (printedByFfmpeg(level)) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    if (mode.load() != LibavLog::kWarnings || level > AV_LOG_WARNING) {
        return;
    }
    char line[kLineBytes];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof(line), &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (text.empty()) {
        return;
    }
    const std::lock_guard<std::mutex> lock(keptLock);
    if (kept.size() < kMostKept && std::find(kept.begin(), kept.end(), text) == kept.end()) {
        kept.push_back(text);
    }
}

}  // namespace

void setLibavLog(LibavLog wanted) {
    mode.store(wanted);
    av_log_set_callback(logLine);
}

std::vector<std::string> takeLibavWarnings() {
    const std::lock_guard<std::mutex> lock(keptLock);
    std::vector<std::string> lines;
    lines.swap(kept);
    return lines;
}

}  // namespace fsc_video
