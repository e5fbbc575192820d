// SPDX-License-Identifier: Apache-2.0
// Takes the library's log lines off the host stand-in while it lives: they go to a list instead
// of stderr, so the tool can read what the library printed and keep its own output clean. Logs
// nest: one made while another lives takes the lines until it ends, then gives them back.
#ifndef FSC_CAPTURE_LIBRARY_LOG_H
#define FSC_CAPTURE_LIBRARY_LOG_H

#include <string>
#include <vector>

#include "PropertyKeys.h"

namespace fsc_capture {

struct LibraryLine {
    char level;           // 'D' or 'E'
    std::string tag;      // "AppFSC" or "AlgoFSC"
    std::string message;  // as formatted, without a trailing newline
};

class LibraryLog {
  public:
    LibraryLog();
    ~LibraryLog();
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;

    // Called for every line after it is stored, e.g. to stamp it with a time.
    using Observer = void (*)(void* context, const LibraryLine& line);
    void setObserver(Observer observer, void* context);

    std::vector<LibraryLine>& lines() { return lines_; }

    // From now on only the lines whose format string begins with `formatPrefix` (a string that
    // outlives the log, without conversions) are taken; the stand-in does not even format the
    // others. Null takes every line again.
    void keepOnly(const char* formatPrefix);

  private:
    static void receive(void* context, char level, int module, const char* tag,
                        const char* message);
    static int wants(void* context, char level, int module, const char* tag, const char* format);
    void install();

    const char* formatPrefix_ = nullptr;  // null: every line

    int stderrLogging_;  // the stand-in's stderr copy before this capture, restored after it
    LibraryLog* outer_;  // the log that took the lines before this one
    std::vector<LibraryLine> lines_;
    Observer observer_ = nullptr;
    void* observerContext_ = nullptr;
};

// Property keys of the library, from its one list.
using fsc::kAfTableEndKey;
using fsc::kAfTableStartKey;
using fsc::kAfTimeMusKey;
using fsc::kDacInfKey;
using fsc::kDacMacroKey;
using fsc::kDebugEnableKey;
using fsc::kLogLevelKey;
using fsc::kMacroToInfRatioKey;
using fsc::kMaxCroppedRatioKey;

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_LIBRARY_LOG_H
