// SPDX-License-Identifier: Apache-2.0
// The raw video's registrations made ahead (see RawRegistrations.h).
#include "report/RawRegistrations.h"

#include <math.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <utility>

#include "Units.h"
#include "io/VideoInput.h"
#include "io/VideoPaths.h"
#include "report/ReportVideo.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;

// The grey frames read and not yet registered, and what the registrations found.
struct AheadWork {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<size_t, cv::Mat>> waiting;
    size_t inFlight = 0;  // read and not yet registered
    bool readingDone = false;
    bool failed = false;
    std::vector<Magnification> frames;
};

}  // namespace

double largestDeviationPpm(const Magnification& m) {
    double largest = 0.0;
    for (double scale : m.scale) {
        largest = std::max(largest, fabs(scale - 1.0) * kPpm);
    }
    return largest;
}

bool nearerToReference(const Magnification& m, size_t index, size_t reference, double quietPpm,
                       size_t quietIndex) {
    if (index == reference || !m.converged) {
        return false;
    }
    const double deviation = largestDeviationPpm(m);
    return deviation < quietPpm || (deviation == quietPpm && index < quietIndex);
}

RawRegistrationPass::RawRegistrationPass(const std::string& videoPath, int reference)
    : openCvThreads_(cv::getNumThreads()) {
    // Frame files are decoded with the standard error taken, process-wide, so that what
    // libpng says of a frame goes into its one line (io/VideoInput.cpp): the lines the
    // pairing pass says meanwhile would go there too. Their frames are all registered in the
    // report's pass.
    std::error_code code;
    if (isPattern(videoPath) || std::filesystem::is_directory(videoPath, code)) {
        return;
    }
    cv::setNumThreads(1);
    try {
        thread_ = std::thread([this, videoPath, reference] { run(videoPath, reference); });
    } catch (...) {
        cv::setNumThreads(openCvThreads_);  // no thread to be had: the pass registers them all
    }
}

RawRegistrationPass::~RawRegistrationPass() {
    join();
}

void RawRegistrationPass::join() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
        cv::setNumThreads(openCvThreads_);
    }
}

std::unique_ptr<RawRegistrations> RawRegistrationPass::take() {
    join();
    return usable_ ? std::move(result_) : nullptr;
}

void RawRegistrationPass::run(const std::string& videoPath, int reference) {
    try {
        auto found = std::make_unique<RawRegistrations>();
        std::string error;
        VideoInput reader;
        if (reader.open(videoPath, error) != OpenResult::kOk) {
            return;
        }
        cv::Mat frame;
        for (int k = 0; !stop_ && reader.read(frame); ++k) {
            if (k == reference) {
                found->reference = greyCopy(frame);
                break;
            }
        }
        if (found->reference.empty() || stop_) {
            return;
        }
        found->estimator = std::make_unique<MagnificationEstimator>(found->reference);
        VideoInput frames;
        if (frames.open(videoPath, error) != OpenResult::kOk) {
            return;
        }
        const size_t threads = registrationThreads(frames.size(), kAheadBudgetBytes);
        const size_t capacity = threads + kFramesAhead;
        AheadWork work;
        auto registering = [&] {
            for (;;) {
                std::pair<size_t, cv::Mat> next;
                {
                    std::unique_lock<std::mutex> hold(work.lock);
                    work.changed.wait(hold, [&] {
                        return !work.waiting.empty() || work.readingDone || work.failed;
                    });
                    if (work.waiting.empty() || work.failed) {
                        return;
                    }
                    next = std::move(work.waiting.front());
                    work.waiting.pop_front();
                }
                Magnification m;
                bool failed = false;
                try {
                    m = found->estimator->estimate(next.second);
                } catch (...) {
                    failed = true;
                }
                const std::lock_guard<std::mutex> hold(work.lock);
                --work.inFlight;
                work.failed = work.failed || failed;
                if (!failed) {
                    if (nearerToReference(m, next.first, static_cast<size_t>(reference),
                                          found->quietPpm, found->quietIndex)) {
                        found->quietPpm = largestDeviationPpm(m);
                        found->quiet = next.second;
                        found->quietIndex = next.first;
                    }
                    work.frames[next.first] = std::move(m);
                }
                work.changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        auto stopPool = [&] {
            {
                const std::lock_guard<std::mutex> hold(work.lock);
                work.readingDone = true;
                work.changed.notify_all();
            }
            for (std::thread& t : pool) {
                t.join();
            }
            pool.clear();
        };
        try {
            for (size_t t = 0; t < threads; ++t) {
                pool.emplace_back(registering);
            }
            for (size_t k = 0;; ++k) {
                {
                    std::unique_lock<std::mutex> hold(work.lock);
                    work.changed.wait(hold,
                                      [&] { return work.inFlight < capacity || work.failed; });
                    if (work.failed) {
                        break;
                    }
                }
                if (stop_ || !frames.read(frame)) {
                    break;
                }
                cv::Mat grey = greyCopy(frame);
                const std::lock_guard<std::mutex> hold(work.lock);
                work.frames.resize(k + 1);
                work.waiting.emplace_back(k, std::move(grey));
                ++work.inFlight;
                work.changed.notify_one();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(work.lock);
            work.failed = true;
        }
        // Once stopped, the frames waiting are left to the report's pass and those being
        // registered are waited for: the frames kept are the recording's first ones, without
        // a gap.
        {
            const std::lock_guard<std::mutex> hold(work.lock);
            if (stop_ && !work.waiting.empty()) {
                work.frames.resize(work.waiting.front().first);
                work.inFlight -= work.waiting.size();
                work.waiting.clear();
            }
        }
        stopPool();
        if (work.failed || !frames.failure().empty() || work.frames.empty()) {
            return;
        }
        found->frames = std::move(work.frames);
        result_ = std::move(found);
        usable_ = true;
    } catch (...) {
        usable_ = false;  // the pass registers every frame itself, and meets what failed here
    }
}

}  // namespace fsc_video
