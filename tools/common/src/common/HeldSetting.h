// SPDX-License-Identifier: Apache-2.0
// A process-wide setting changed while any holder of it lives: the first holder reads the
// setting and sets the value it is held at, the last one puts back what it read. For settings
// one part of the tools needs while it runs and the rest of the process (a host that runs the
// commands in its own process) keeps as it had them: OpenCV's own thread count while a pool of
// several workers runs, the process's transparent huge pages while libx264 is open.
#ifndef FSC_TOOLS_HELD_SETTING_H
#define FSC_TOOLS_HELD_SETTING_H

#include <functional>
#include <mutex>
#include <utility>

namespace fsc_common {

class HeldSetting {
  public:
    // `read` and `write` the setting, called under the setting's own lock; `held` its value
    // while held.
    HeldSetting(std::function<int()> read, std::function<void(int)> write, int held)
        : read_(std::move(read)), write_(std::move(write)), held_(held) {}
    HeldSetting(const HeldSetting&) = delete;
    HeldSetting& operator=(const HeldSetting&) = delete;

    void hold() {
        const std::lock_guard<std::mutex> guard(lock_);
        if (holders_++ == 0) {
            saved_ = read_();
            if (saved_ != held_) {
                write_(held_);
            }
        }
    }
    void release() {
        const std::lock_guard<std::mutex> guard(lock_);
        if (--holders_ == 0 && saved_ != held_) {
            write_(saved_);
        }
    }

  private:
    std::function<int()> read_;
    std::function<void(int)> write_;
    int held_;
    std::mutex lock_;
    int holders_ = 0;
    int saved_ = 0;
};

}  // namespace fsc_common

#endif  // FSC_TOOLS_HELD_SETTING_H
