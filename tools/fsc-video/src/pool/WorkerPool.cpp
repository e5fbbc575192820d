// SPDX-License-Identifier: Apache-2.0
// The pool of worker threads (see WorkerPool.h).
#include "pool/WorkerPool.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <system_error>

#include "Progress.h"
#include "ThreadBudget.h"
#include "common/HeldSetting.h"

namespace fsc_video {
namespace {

// OpenCV's own thread count, one while held.
fsc_common::HeldSetting& openCvThreads() {
    static fsc_common::HeldSetting setting([] { return cv::getNumThreads(); },
                                           [](int threads) { cv::setNumThreads(threads); }, 1);
    return setting;
}

// The pool whose worker this thread is, if any.
const WorkerPool*& workerOf() {
    static thread_local const WorkerPool* pool = nullptr;
    return pool;
}

}  // namespace

OneOpenCvThread::OneOpenCvThread() {
    openCvThreads().hold();
}

OneOpenCvThread::~OneOpenCvThread() {
    openCvThreads().release();
}

bool jobAbandoned() {
    const WorkerPool* pool = workerOf();
    return pool != nullptr && pool->abandoned();
}

size_t coreCount() {
    return threadBudget();
}

WorkerPool::WorkerPool(size_t threads, size_t queued)
    : observer_(currentObserver()),
      queued_(queued > 0 ? queued : std::max<size_t>(1, threads) * kJobsQueuedPerWorker) {
    if (threads > 1) {
        oneOpenCvThread_.emplace();
    }
    try {
        for (size_t t = 0; t < std::max<size_t>(1, threads); ++t) {
            threads_.emplace_back([this] { run(); });
        }
    } catch (const std::system_error&) {
        // No further thread to be had: the jobs are shared among the workers made, or run on
        // the thread that hands them over when there is none.
    }
}

bool WorkerPool::abandoned() const {
    return abandoned_.load(std::memory_order_relaxed) ||
           (observer_ != nullptr && observer_->cancelled());
}

void WorkerPool::stop() {
    abandoned_.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    available_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
    oneOpenCvThread_.reset();
}

bool WorkerPool::onWorker() const {
    return workerOf() == this;
}

template <typename Ready>
void WorkerPool::waitFor(std::unique_lock<std::mutex>& hold, Ready ready) {
    while (!ready()) {
        if (observer_ == nullptr) {
            progressed_.wait(hold);
            continue;
        }
        // The observer is asked outside the lock: a host's check of its interrupts may take
        // a while, and a cancellation unwinds from here.
        hold.unlock();
        if (!observer_->cancelled()) {
            observer_->waiting();
        }
        if (observer_->cancelled()) {
            throw CommandCancelled();
        }
        hold.lock();
        if (!ready()) {
            progressed_.wait_for(hold, kCancelPoll);
        }
    }
}

void WorkerPool::push(std::function<void()> job) {
    std::unique_lock<std::mutex> hold(lock_);
    if (stopping_) {
        return;
    }
    if (threads_.empty()) {
        hold.unlock();
        job();
        return;
    }
    if (!onWorker()) {
        waitFor(hold, [this] { return jobs_.size() < queued_ || failure_; });
    }
    if (failure_) {
        if (onWorker()) {
            return;  // the worker's own job ends, and the pool's owner hears of the failure
        }
        hold.unlock();
        rethrowFailure();
    }
    jobs_.push_back(std::move(job));
    hold.unlock();
    available_.notify_one();
}

void WorkerPool::wait() {
    {
        std::unique_lock<std::mutex> hold(lock_);
        waitFor(hold, [this] { return (jobs_.empty() && running_ == 0) || failure_; });
    }
    if (observer_ != nullptr && observer_->cancelled()) {
        throw CommandCancelled();  // the workers dropped what was left
    }
    rethrowFailure();
}

bool WorkerPool::failed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<bool>(failure_);
}

void WorkerPool::rethrowFailure() const {
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        failure = failure_;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void WorkerPool::run() {
    workerOf() = this;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        available_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
            return;
        }
        if (abandoned()) {
            // Cancelled: nothing more is started, and the command's thread stops waiting.
            jobs_.clear();
            progressed_.notify_all();
            continue;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        progressed_.notify_all();  // room in the queue
        hold.unlock();
        try {
            job();
            job = nullptr;  // what the job holds (its frame) goes before it counts as done
        } catch (...) {
            job = nullptr;
            const std::lock_guard<std::mutex> failing(lock_);
            // A job that ended early because the pool stopped failed at nothing.
            if (!failure_ && !abandoned_.load(std::memory_order_relaxed)) {
                failure_ = std::current_exception();
            }
            jobs_.clear();
        }
        hold.lock();
        --running_;
        progressed_.notify_all();
    }
}

}  // namespace fsc_video
