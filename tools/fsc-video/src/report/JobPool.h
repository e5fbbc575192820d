// SPDX-License-Identifier: Apache-2.0
// A fixed number of threads running the jobs handed to them in the order given, a job free to
// hand on jobs of its own (the report's pass: a frame's compensations, then each of its
// registrations). OpenCV's own threads are held at one while the pool runs (a job per core;
// OpenCV's loops inside would only contend). What a job throws is kept, the jobs not yet
// started are dropped, and the first failure is thrown again by rethrowFailure().
#ifndef FSC_VIDEO_REPORT_JOB_POOL_H
#define FSC_VIDEO_REPORT_JOB_POOL_H

#include <stddef.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fsc_video {

class JobPool {
  public:
    explicit JobPool(size_t threads);
    // Waits for the jobs running to end; those not started are dropped. The jobs' owner calls
    // it before what they refer to goes; the destructor calls it too.
    void finish();
    ~JobPool() { finish(); }
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    void push(std::function<void()> job);
    bool failed() const;
    // Throws the first job's failure, when one failed.
    void rethrowFailure() const;

  private:
    void run();

    mutable std::mutex lock_;
    std::condition_variable waiting_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::exception_ptr failure_;
    bool stopping_ = false;
    int openCvThreads_ = 0;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_JOB_POOL_H
