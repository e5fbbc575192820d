// SPDX-License-Identifier: Apache-2.0
// The worker pool every pass runs on: the jobs handed over and not yet done never exceed its
// workers plus its queue's bound, whatever the producer's pace, while a job's own jobs are
// never held back; one worker runs the jobs in the order given; a failure is thrown again on
// the producer's thread, the jobs after it dropped; a cancelled command stops a producer that
// waits on a full queue within the poll, asking its observer meanwhile, and a long job that
// looks ends early, which is no failure when the pool itself stopped; and OpenCV's own thread
// count is one while a pool of several workers lives, and back once the last has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <opencv2/core/utility.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Progress.h"
#include "pool/WorkerPool.h"

namespace {

using fsc_video::WorkerPool;

TEST(WorkerPool, HoldsNoMoreJobsThanItsWorkersAndItsQueue) {
    // {workers, queue bound}: at most workers + bound jobs are handed over and not yet done.
    for (const auto& [workers, queued] : {std::pair<size_t, size_t>{1, 1}, {2, 3}, {4, 1}}) {
        std::atomic<int> outstanding{0};
        int largest = 0;
        {
            WorkerPool pool(workers, queued);
            for (int k = 0; k < 60; ++k) {
                // The producer counts a job as soon as it has handed it over.
                pool.push([&outstanding] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    --outstanding;
                });
                largest = std::max(largest, ++outstanding);
            }
            pool.wait();
        }
        // A job counts itself out before the pool counts it done, so the producer's count
        // never exceeds the pool's: the bound holds the producer back.
        EXPECT_LE(largest, static_cast<int>(workers + queued)) << workers << " workers";
        EXPECT_EQ(outstanding.load(), 0);
    }
}

TEST(WorkerPool, AJobHandsOnJobsOfItsOwnPastTheBound) {
    // One worker and a queue of one: a job that handed on ten jobs waiting for room would wait
    // on itself.
    std::atomic<int> done{0};
    WorkerPool pool(1, 1);
    pool.push([&] {
        for (int k = 0; k < 10; ++k) {
            pool.push([&done] { ++done; });
        }
    });
    pool.wait();
    EXPECT_EQ(done.load(), 10);
}

TEST(WorkerPool, OneWorkerRunsTheJobsInTheOrderGiven) {
    std::vector<int> order;
    {
        WorkerPool pool(1, 2);
        for (int k = 0; k < 50; ++k) {
            pool.push([&order, k] { order.push_back(k); });
        }
        pool.wait();
    }
    ASSERT_EQ(order.size(), 50u);
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(order[static_cast<size_t>(k)], k);
    }
}

TEST(WorkerPool, AFailureIsThrownOnTheProducersThreadAndTheJobsAfterItAreDropped) {
    std::atomic<int> ran{0};
    WorkerPool pool(1, 8);
    pool.push([] { throw std::runtime_error("frame 0 failed"); });
    // Jobs handed over while the failing one runs are dropped, or refused with its failure.
    bool refused = false;
    try {
        for (int k = 0; k < 8; ++k) {
            pool.push([&ran] { ++ran; });
        }
    } catch (const std::runtime_error& failure) {
        refused = true;
        EXPECT_STREQ(failure.what(), "frame 0 failed");
    }
    if (!refused) {
        EXPECT_THROW(pool.wait(), std::runtime_error);
    }
    EXPECT_TRUE(pool.failed());
    EXPECT_THROW(pool.rethrowFailure(), std::runtime_error);
    EXPECT_THROW(pool.push([&ran] { ++ran; }), std::runtime_error);
    pool.stop();
    EXPECT_EQ(ran.load(), 0);
}

// Cancels the command on the third time the pool asks it while waiting.
class CancellingObserver : public fsc_video::CommandObserver {
  public:
    void waiting() override {
        if (++asked == 3) {
            cancel();
        }
    }
    std::atomic<int> asked{0};
};

TEST(WorkerPool, ACancelledCommandStopsAProducerWaitingOnAFullQueue) {
    CancellingObserver observer;
    const fsc_video::ObserverScope scope(observer);
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    const auto start = std::chrono::steady_clock::now();
    {
        WorkerPool pool(1, 1);
        // The worker stays in its job until released; the queue then fills with one job.
        pool.push([&release] {
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        bool cancelled = false;
        try {
            for (int k = 0; k < 3; ++k) {
                pool.push([&ran] { ++ran; });
            }
        } catch (const fsc_video::CommandCancelled&) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled);
        release = true;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(observer.asked.load(), 3);
    // Three polls of kCancelPoll (20 ms) with room to spare, far below the half second a
    // cancelled pass may take.
    EXPECT_LT(seconds, 0.25);
    // The job queued before the cancellation never ran: the pool dropped it.
    EXPECT_EQ(ran.load(), 0);
}

TEST(WorkerPool, ALongJobThatLooksEndsEarlyOnceItsCommandIsCancelled) {
    // As a registration looks between its steps: the job would run for ten seconds.
    CancellingObserver observer;
    const fsc_video::ObserverScope scope(observer);
    EXPECT_FALSE(fsc_video::jobAbandoned());  // not a worker
    std::atomic<bool> endedEarly{false};
    const auto start = std::chrono::steady_clock::now();
    {
        WorkerPool pool(1, 1);
        pool.push([&endedEarly] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until) {
                if (fsc_video::jobAbandoned()) {
                    endedEarly = true;
                    throw fsc_video::CommandCancelled();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_THROW(pool.wait(), fsc_video::CommandCancelled);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(endedEarly.load());
    EXPECT_LT(seconds, 0.25);
}

TEST(WorkerPool, AJobEndedEarlyByItsPoolsStopIsNoFailure) {
    // The report stops its pool when its encoding fails; the registrations it ends early must
    // not stand in for that failure.
    std::atomic<bool> started{false};
    WorkerPool pool(1, 1);
    pool.push([&started] {
        started = true;
        while (!fsc_video::jobAbandoned()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        throw fsc_video::CommandCancelled();
    });
    while (!started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pool.stop();
    EXPECT_FALSE(pool.failed());
    EXPECT_NO_THROW(pool.rethrowFailure());
}

TEST(WorkerPool, HoldsOpenCvAtOneThreadWhileAPoolOfSeveralWorkersLives) {
    const int before = cv::getNumThreads();
    {
        WorkerPool single(1);
        EXPECT_EQ(cv::getNumThreads(), before);  // one worker: OpenCV's loops may spread
    }
    {
        WorkerPool first(2);
        EXPECT_EQ(cv::getNumThreads(), 1);
        {
            WorkerPool second(3);
            EXPECT_EQ(cv::getNumThreads(), 1);
        }
        EXPECT_EQ(cv::getNumThreads(), 1);  // the first still lives
    }
    EXPECT_EQ(cv::getNumThreads(), before);
}

}  // namespace
