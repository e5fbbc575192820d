// SPDX-License-Identifier: Apache-2.0
// The threads a command keeps busy at once: one per processor, or fewer when its options give
// a budget (--thread-budget, threads= in Python), as a batch's workers do when several share a
// machine. Every place the stages count their threads reads threadBudget(): the estimator's
// registrations, the pairing pass, the report's pool and FFV1's slice threads; while a command
// with a budget runs, OpenCV's own thread count is the budget. The H.264 and VP9 encoders keep
// their fixed thread counts, which decide the bytes they write; the decoder runs on one.
#ifndef FSC_VIDEO_THREAD_BUDGET_H
#define FSC_VIDEO_THREAD_BUDGET_H

#include <stddef.h>

#include <algorithm>
#include <atomic>
#include <opencv2/core/utility.hpp>
#include <thread>

namespace fsc_video {

// The budget of the command running: 0 while none gave one. Process-wide, as OpenCV's thread
// count is; commands run one at a time in a process.
inline std::atomic<size_t>& threadBudgetSetting() {
    static std::atomic<size_t> budget{0};
    return budget;
}

// The threads the running command may keep busy: its budget, never more than the processors;
// the processors without one. At least 1.
inline size_t threadBudget() {
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const size_t budget = threadBudgetSetting().load();
    return budget == 0 ? processors : std::min(budget, processors);
}

// A command's budget while it runs, OpenCV's thread count with it; both as they were
// afterwards. 0 leaves both as they are, so that a stage another runs keeps the outer budget.
class ThreadBudgetScope {
  public:
    explicit ThreadBudgetScope(size_t threads)
        : threads_(threads),
          saved_(threadBudgetSetting().load()),
          openCvThreads_(cv::getNumThreads()) {
        if (threads_ != 0) {
            threadBudgetSetting() = threads_;
            cv::setNumThreads(static_cast<int>(threadBudget()));
        }
    }
    ~ThreadBudgetScope() {
        if (threads_ != 0) {
            threadBudgetSetting() = saved_;
            cv::setNumThreads(openCvThreads_);
        }
    }
    ThreadBudgetScope(const ThreadBudgetScope&) = delete;
    ThreadBudgetScope& operator=(const ThreadBudgetScope&) = delete;

  private:
    size_t threads_;
    size_t saved_;
    int openCvThreads_;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_THREAD_BUDGET_H
