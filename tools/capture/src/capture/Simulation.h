// SPDX-License-Identifier: Apache-2.0
// The built-in focus pull: a lens sweep from infinity to macro focus across one second of
// 30 fps frames, with moves inside frames, run through the library with the debug switch on.
// What the library logs on the way is the capture, in one of the line forms a capture comes in.
#ifndef FSC_CAPTURE_SIMULATION_H
#define FSC_CAPTURE_SIMULATION_H

#include <string>

#include "capture/LibraryLog.h"

namespace fsc_capture {

enum class LineForm {
    kHostStderr,  // "<level>/<tag>: <message>", as the host stand-in writes to stderr
    kThreadtime,  // logcat threadtime: "MM-DD hh:mm:ss.mmm  pid  tid L tag     : message"
    kBrief,       // logcat brief: "L/tag     (  pid): message"
};

// Reads "stderr", "threadtime" or "brief".
bool parseLineForm(const std::string& name, LineForm& form);

// One library line in `form`, stamped `timeMus` after the start of the capture.
std::string formatCaptureLine(LineForm form, const LibraryLine& line, long long timeMus);

// Records every line the library writes while it lives, in `form`; the host sets the time.
class CaptureRecorder {
  public:
    explicit CaptureRecorder(LineForm form);
    void setTime(long long timeMus) { timeMus_ = timeMus; }
    const std::string& text() const { return text_; }

  private:
    static void observe(void* context, const LibraryLine& line);

    LibraryLog log_;
    LineForm form_;
    long long timeMus_ = 0;  // µs since the start of the capture
    std::string text_;
};

// Runs the focus pull and returns the capture.
std::string simulateFocusPull(LineForm form);

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_SIMULATION_H
