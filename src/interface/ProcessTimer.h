// SPDX-License-Identifier: Apache-2.0
// Duration of one feature call in microseconds, for the "process time" debug line. The clock
// is read only while the instance's debug lines are on.
#ifndef FSC_SRC_INTERFACE_PROCESS_TIMER_H
#define FSC_SRC_INTERFACE_PROCESS_TIMER_H

#include <stdint.h>
#include <time.h>

namespace fsc {

class ProcessTimer {
  public:
    explicit ProcessTimer(bool enabled) : enabled_(enabled), startMus_(enabled ? nowMus() : 0) {}

    // Microseconds since construction; 0 when disabled.
    int elapsedMus() const {
        if (!enabled_) {
            return 0;
        }
        const int64_t elapsed = nowMus() - startMus_;
        return elapsed > INT32_MAX ? INT32_MAX : static_cast<int>(elapsed);
    }

  private:
    static int64_t nowMus() {
        constexpr int64_t kMusPerSecond = 1000000;
        constexpr int64_t kNsPerMus = 1000;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * kMusPerSecond + now.tv_nsec / kNsPerMus;
    }

    bool enabled_;
    int64_t startMus_;
};

}  // namespace fsc

#endif  // FSC_SRC_INTERFACE_PROCESS_TIMER_H
