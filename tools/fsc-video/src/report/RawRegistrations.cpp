// SPDX-License-Identifier: Apache-2.0
// The raw video's registrations made ahead (see RawRegistrations.h).
#include "report/RawRegistrations.h"

#include <math.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "ThreadBudget.h"
#include "io/VideoInput.h"
#include "io/VideoPaths.h"
#include "pool/WorkerPool.h"
#include "report/ReportVideo.h"

namespace fsc_video {

bool nearerToReference(const Magnification& m, size_t index, size_t reference, double quietPpm,
                       size_t quietIndex) {
    if (index == reference || !m.converged) {
        return false;
    }
    const double deviation = largestDeviationPpm(m);
    return deviation < quietPpm || (deviation == quietPpm && index < quietIndex);
}

RawRegistrationPass::RawRegistrationPass(const std::string& videoPath, int reference) {
    // Frame files are decoded with the standard error taken, process-wide, so that what
    // libpng says of a frame goes into its one line (io/VideoInput.cpp): the lines the
    // pairing pass says meanwhile would go there too. Their frames are all registered in the
    // report's pass. Under a thread budget (a batch's worker beside others) the cores the pairing's
    // model leaves idle are not this command's to take: the report's pass registers every frame.
    std::error_code code;
    if (isPattern(videoPath) || std::filesystem::is_directory(videoPath, code) ||
        threadBudgetSetting().load() != 0) {
        return;
    }
    oneOpenCvThread_.emplace();
    try {
        thread_ = std::thread([this, videoPath, reference] { run(videoPath, reference); });
    } catch (...) {
        oneOpenCvThread_.reset();  // no thread to be had: the pass registers them all
    }
}

RawRegistrationPass::~RawRegistrationPass() {
    join();
}

void RawRegistrationPass::join() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
        oneOpenCvThread_.reset();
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
        // Each frame read here is registered on a worker of the tool's pool, its queue
        // bounding the frames read ahead. Once stopped, the jobs not started are dropped and
        // those running finish: they run in the order they were handed over, so the frames
        // registered are the recording's first ones, without a gap.
        const size_t threads = registrationThreads(frames.size(), kAheadBudgetBytes);
        std::mutex lock;
        std::vector<Magnification> registered;
        std::vector<bool> done;
        {
            WorkerPool pool(threads, kFramesAhead);
            for (size_t k = 0; !stop_ && frames.read(frame); ++k) {
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    registered.resize(k + 1);
                    done.resize(k + 1, false);
                }
                pool.push([&, k, grey = greyCopy(frame)] {
                    Magnification m = found->estimator->estimate(grey);
                    const std::lock_guard<std::mutex> hold(lock);
                    if (nearerToReference(m, k, static_cast<size_t>(reference), found->quietPpm,
                                          found->quietIndex)) {
                        found->quietPpm = largestDeviationPpm(m);
                        found->quiet = grey;
                        found->quietIndex = k;
                    }
                    registered[k] = std::move(m);
                    done[k] = true;
                });
            }
            if (stop_) {
                pool.stop();
            } else {
                pool.wait();
            }
        }
        const size_t kept =
            static_cast<size_t>(std::find(done.begin(), done.end(), false) - done.begin());
        registered.resize(kept);
        if (!frames.failure().empty() || registered.empty()) {
            return;
        }
        found->frames = std::move(registered);
        result_ = std::move(found);
        usable_ = true;
    } catch (...) {
        usable_ = false;  // the pass registers every frame itself, and meets what failed here
    }
}

}  // namespace fsc_video
