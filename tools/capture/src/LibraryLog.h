// Takes the library's log lines off the host stand-in while it lives: they go to a list instead
// of stderr, so the tool can read what the library printed and keep its own output clean. Logs
// nest: one made while another lives takes the lines until it ends, then gives them back.
#ifndef FSC_CAPTURE_LIBRARY_LOG_H
#define FSC_CAPTURE_LIBRARY_LOG_H

#include <string>
#include <vector>

namespace fsc_tools {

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

  private:
    static void receive(void* context, char level, int module, const char* tag,
                        const char* message);

    int stderrLogging_;  // the stand-in's stderr copy before this capture, restored after it
    LibraryLog* outer_;  // the log that took the lines before this one
    std::vector<LibraryLine> lines_;
    Observer observer_ = nullptr;
    void* observerContext_ = nullptr;
};

// Property keys of the library, in the "vendor.debug.fsc." namespace.
constexpr const char* kDebugEnableKey = "vendor.debug.fsc.debug_enable";
constexpr const char* kLogLevelKey = "vendor.debug.fsc.log_level";
constexpr const char* kMacroToInfRatioKey = "vendor.debug.fsc.macro_to_inf_ratio";
constexpr const char* kMaxCroppedRatioKey = "vendor.debug.fsc.max_cropped_ratio";
constexpr const char* kDacInfKey = "vendor.debug.fsc.dac_inf";
constexpr const char* kDacMacroKey = "vendor.debug.fsc.dac_macro";
constexpr const char* kAfTableStartKey = "vendor.debug.fsc.af_table_start";
constexpr const char* kAfTableEndKey = "vendor.debug.fsc.af_table_end";
constexpr const char* kAfTimeMusKey = "vendor.debug.fsc.af_time_mus";

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_LIBRARY_LOG_H
