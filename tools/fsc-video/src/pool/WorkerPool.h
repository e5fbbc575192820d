// SPDX-License-Identifier: Apache-2.0
// The tool's one pool of worker threads, for every pass that spreads its frames over cores:
// the estimator's registrations, the pairing pass and `measure` (a frame decoded on the
// command's thread while the frames before it are registered), the simulation's encoding
// (frame k written while frame k + 1 is rendered) and the report's pass.
//
// Jobs run in the order they are handed over. The queue of jobs not yet started is bounded:
// push() waits while it is full, so that a pass that decodes faster than its workers register
// holds no more frames than the bound, whatever the length of the video. A job may hand on jobs
// of its own (the report's frame, then each of its registrations); those are never held back,
// as the worker would wait on itself.
//
// While a pool of more than one worker lives, OpenCV's own threads are held at one: a job per
// core, OpenCV's loops inside each would only contend. The count is process-wide and changing
// it while a thread is inside one of OpenCV's parallel loops is not safe, so it is set here
// alone, when the first such pool starts and again when the last one ends, both on the
// command's thread before the workers start and after they have joined.
//
// Cancellation: the pool reads the observer of the thread that made it (Progress.h). Once it is
// cancelled, the workers start no further job, and push() and wait() throw CommandCancelled on
// the command's thread; while they wait for the workers, they poll the observer (which lets a
// host see its pending interrupts) every kCancelPoll, so that a cancelled pass stops within
// that and the end of the jobs running, which a registration brings forward to its next step
// (jobAbandoned()). What a job throws is kept, the jobs not yet started are dropped,
// and the first failure is thrown again by wait() or rethrowFailure().
#ifndef FSC_VIDEO_POOL_WORKER_POOL_H
#define FSC_VIDEO_POOL_WORKER_POOL_H

#include <stddef.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fsc_video {

class CommandObserver;

// Jobs that wait in the queue for each worker, by default: one, taken as soon as the worker
// is done with the one before while the producer prepares the next; each more would hold
// another frame (8 MB in 8-bit grey at 3840 x 2160, where measure registers on one worker).
constexpr size_t kJobsQueuedPerWorker = 1;
// How often a wait for the workers looks whether the command was cancelled.
constexpr std::chrono::milliseconds kCancelPoll(20);

// The cores this command may keep busy: the machine's, or fewer under its thread budget
// (ThreadBudget.h); at least one.
size_t coreCount();

// OpenCV's own threads held at one while it lives: what each pool of several workers holds,
// and a benchmark of one registration per core.
class OneOpenCvThread {
  public:
    OneOpenCvThread();
    ~OneOpenCvThread();
    OneOpenCvThread(const OneOpenCvThread&) = delete;
    OneOpenCvThread& operator=(const OneOpenCvThread&) = delete;
};

// Whether the pool whose worker calls it is stopping (its command cancelled, or the pool
// stopped): a long job looks between its steps and ends early, throwing CommandCancelled.
// False off the pools' workers.
bool jobAbandoned();

class WorkerPool {
  public:
    // `threads` workers (at least one; fewer when the system gives no more) and at most
    // `queued` jobs waiting (0: kJobsQueuedPerWorker for each worker).
    explicit WorkerPool(size_t threads, size_t queued = 0);
    // Drops the jobs not started and waits for those running; no job is taken after. The jobs'
    // owner calls it (or lets the pool go) before what they refer to goes.
    void stop();
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    size_t threads() const { return threads_.size(); }

    // Hands `job` over, waiting while the queue is full (not from one of the pool's own
    // workers). Once a job has failed, throws its failure again instead (from a worker: drops
    // the job).
    void push(std::function<void()> job);
    // Waits until every job handed over has run; throws the first failure again.
    void wait();
    bool failed() const;
    // Throws the first job's failure, when one failed.
    void rethrowFailure() const;

    // Whether its workers are to start nothing more, and end what they run early.
    bool abandoned() const;

  private:
    void run();
    // Waits on `progressed_` for `ready`, polling the observer every kCancelPoll.
    template <typename Ready>
    void waitFor(std::unique_lock<std::mutex>& hold, Ready ready);
    bool onWorker() const;

    CommandObserver* observer_;
    size_t queued_;
    mutable std::mutex lock_;
    std::condition_variable available_;   // a job queued, or the pool stopping
    std::condition_variable progressed_;  // a job taken or done
    std::deque<std::function<void()>> jobs_;
    size_t running_ = 0;
    std::vector<std::thread> threads_;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::atomic<bool> abandoned_{false};  // stop() was called
    std::optional<OneOpenCvThread> oneOpenCvThread_;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_POOL_WORKER_POOL_H
