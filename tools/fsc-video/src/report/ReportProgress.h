// SPDX-License-Identifier: Apache-2.0
// The report's progress on a terminal: one line on stderr, rewritten in place with a carriage
// return, naming the stage and the frame it is at ("fsc-video report: measuring and encoding,
// frame 120 of 600"), so that a long report shows that it works and how far it is. Written only
// when stderr is a terminal, at most every tenth of a second, and cleared before anything else
// is said on stderr, so that a warning or the pairing's line never follows it on one line.
#ifndef FSC_VIDEO_REPORT_REPORT_PROGRESS_H
#define FSC_VIDEO_REPORT_REPORT_PROGRESS_H

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace fsc_video {

class ReportProgress {
  public:
    explicit ReportProgress(bool shown = isatty(fileno(stderr)) != 0) : shown_(shown) {}
    ~ReportProgress() { clear(); }
    ReportProgress(const ReportProgress&) = delete;
    ReportProgress& operator=(const ReportProgress&) = delete;

    // A new stage; shown at once.
    void stage(const std::string& name) {
        stage_ = name;
        write("", true);
    }
    // Frame `done` of `total` (0: not known ahead) of the current stage.
    void frame(int done, int total) {
        const std::string at = "frame " + std::to_string(done) +
                               (total > 0 ? " of " + std::to_string(total) : std::string());
        write(at, done == total);
    }
    // Removes the line, so that what follows on stderr starts a line of its own.
    void clear() {
        if (shown_ && width_ > 0) {
            fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
            fflush(stderr);
            width_ = 0;
        }
    }

  private:
    void write(const std::string& at, bool now) {
        if (!shown_) {
            return;
        }
        const auto time = std::chrono::steady_clock::now();
        if (!now && std::chrono::duration<double>(time - last_).count() < kInterval) {
            return;
        }
        last_ = time;
        const std::string line = "fsc-video report: " + stage_ + (at.empty() ? "" : ", " + at);
        // Padded to the longer line before, which a carriage return alone leaves standing.
        fprintf(stderr, "\r%-*s", static_cast<int>(width_), line.c_str());
        fflush(stderr);
        width_ = std::max(width_, line.size());
    }

    static constexpr double kInterval = 0.1;  // seconds between two lines
    bool shown_;
    std::string stage_;
    size_t width_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_PROGRESS_H
