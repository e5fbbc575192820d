// SPDX-License-Identifier: Apache-2.0
// The report's pool of threads (see JobPool.h).
#include "report/JobPool.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>

namespace fsc_video {

// Runs queued jobs on a fixed set of threads, at least one. push() queues under lock_ and wakes
// one thread; run() takes jobs from the front until stopping_ is set. After a failure push() drops
// new jobs, but the threads wait on until finish() joins them and restores the OpenCV thread count
// saved here. finish() must not be called from a job, as a thread cannot join itself.
JobPool::JobPool(size_t threads) : openCvThreads_(cv::getNumThreads()) {
    cv::setNumThreads(1);
    for (size_t t = 0; t < std::max<size_t>(1, threads); ++t) {
        threads_.emplace_back([this] { run(); });
    }
}

void JobPool::finish() {
    // Makes a second call harmless, as when the destructor follows an explicit finish().
    if (threads_.empty()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    waiting_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
    cv::setNumThreads(openCvThreads_);
}

void JobPool::push(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (stopping_ || failure_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    waiting_.notify_one();
}

bool JobPool::failed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<bool>(failure_);
}

void JobPool::rethrowFailure() const {
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        failure = failure_;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void JobPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            waiting_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            // Runs with lock_ released, so that a job can itself call push() and other threads can
            // take jobs meanwhile.
            job();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
            jobs_.clear();
        }
    }
}

}  // namespace fsc_video
