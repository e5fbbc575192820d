// SPDX-License-Identifier: Apache-2.0
// The report's pass over the recording (see ReportVideo.h).
#include "report/ReportVideo.h"

#include <malloc.h>
#include <math.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "ExitStatus.h"
#include "ThreadBudget.h"
#include "common/Units.h"
#include "compensate/FrameCompensation.h"
#include "io/MediaWriter.h"
#include "io/VideoInput.h"
#include "pairing/FramePairing.h"
#include "pairing/VideoGeometry.h"
#include "pool/WorkerPool.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;

// Side-by-side panels at half size, and no taller than 360 rows (a third of a 1080p frame): a
// video of three 640 x 360 panels at 720p and above, its text scaled with the panel.
constexpr double kPanelScale = 0.5;
constexpr double kPanelRows = 360.0;

double panelScale(cv::Size size) {
    return std::min(kPanelScale, kPanelRows / std::max(size.height, 1));
}
// The four lines of a panel's figures take a third of its height, whatever that is.
constexpr double kTextLinesPerPanelHeight = 12.0;
// The floor's twin frame, as measure takes it: a frame this close shows the same picture; one
// this close, registered onto the reference, still shows its picture with noise of its own.
constexpr double kQuietFrameTolerancePpm = 20.0;
constexpr double kRegisteredTwinTolerancePpm = 2000.0;

// The answers a compensation takes for video frame `k`: its queried frame's, or for a frame
// before or after the capture the library's for that frame number; null when it leaves the
// frame as read: no answers, or a crop of a query without the frame's geometry.
const QueriedFrame* answersFor(const PassInput& input, const PassCompensation& c, size_t k) {
    const long j = k < input.paired.size() ? input.paired[k] : kUnpaired;
    const QueriedFrame* q = nullptr;
    if (j >= 0 && static_cast<size_t>(j) < c.queried->size()) {
        q = &(*c.queried)[static_cast<size_t>(j)];
    } else if (j == kUnpaired && c.outside != nullptr && k < c.outside->size()) {
        q = (*c.outside)[k];
    }
    return q != nullptr && c.mode == CompensationMode::kCrop && !q->hasGeometry ? nullptr : q;
}

// Where the video's frames lie in the capture's input image: fitted to the first paired query
// with the whole geometry, as compensate fits it; a video of another input image is refused.
int fitGeometry(const PassInput& input, cv::Size size, FrameGeometry& geometry,
                std::string& error) {
    geometry = wholeInput(size);
    for (const PassCompensation& c : input.compensations) {
        for (size_t k = 0; k < input.paired.size(); ++k) {
            const QueriedFrame* q = answersFor(input, c, k);
            if (q == nullptr || !q->hasGeometry) {
                continue;
            }
            std::string reason;
            const cv::Size image(q->frame.w_input, q->frame.h_input);
            if (!fitVideoGeometry(size, image, input.videoCrop, geometry, reason)) {
                error = "video " + input.videoPath +
                        " cannot show the frames it pairs with (video frame " + std::to_string(k) +
                        ", capture line " + std::to_string(q->line) + "): " + reason;
                return kExitSizeMismatch;
            }
            return kExitOk;
        }
    }
    return kExitOk;
}

// One frame compensated by `c`: into `out`, or `frame` itself when there are no answers.
const cv::Mat& compensated(const cv::Mat& frame, const QueriedFrame* q, const PassCompensation& c,
                           const FrameGeometry& geometry, cv::Mat& out) {
    if (q == nullptr) {
        return frame;
    }
    const FrameGeometry shown = q->hasGeometry ? geometry : wholeInput(frame.size());
    if (c.mode == CompensationMode::kWarp) {
        warpPlane(frame, *q, shown, out);
    } else {
        cropPlane(frame, *q, shown, out);
    }
    return out;
}

// The floor of one video (measure's way): the reference against copies of itself with fresh
// noise of the sigma that separates two takes of one picture, from the frame nearest to it in
// magnification where that shows the same picture, else the spatial estimate, an upper bound.
// The video's estimator is made again from the reference here, so that the twin's
// registration does not hold its levels, nor every video's, beside its own images.
void measureFloor(const cv::Mat& reference, const cv::Mat& quiet, double quietPpm, size_t threads,
                  MeasuredVideo& v) {
    const double bound = pairNoiseSigma(reference, cv::Mat());
    double sigma = NAN;
    const bool same = !quiet.empty() && quietPpm <= kQuietFrameTolerancePpm;
    const double still = same ? pairNoiseSigma(reference, quiet) : NAN;
    if (still <= bound) {
        sigma = still;
        v.floorMethod = "the sigma of its difference from the frame nearest to it";
    } else if (!quiet.empty() && quietPpm <= kRegisteredTwinTolerancePpm) {
        const double moved = registeredPairNoiseSigma(reference, quiet);
        if (moved <= bound) {
            sigma = moved;
            v.floorMethod = "the sigma of its difference from the frame nearest to it, registered";
        }
    }
    if (!std::isfinite(sigma)) {
        sigma = bound;
        v.floorMethod = "the spatial noise estimate of the reference: an upper bound";
    }
    const MagnificationEstimator estimator(reference);
    v.floorPpm = noiseFloor(estimator, reference, sigma, kFloorCopies, threads);
}

// What the pass holds of one frame while it is in flight.
struct FrameWork {
    size_t index = 0;
    cv::Mat frame;               // as read (1 or 3 channels)
    std::vector<cv::Mat> shown;  // each compensation as shown: the frame itself when left as read
    std::array<cv::Mat, kPanelCount> panels;  // raw, crop and warp scaled as the video shows them
    std::vector<cv::Mat> grey;                // raw, then each compensation
    std::vector<Magnification> measured;
    cv::Mat sideBySide;  // the video's frame, when it is written
    std::atomic<size_t> registrationsLeft{0};
    bool done = false;  // measured (and drawn): the pass's lock guards it
};

// The frames in flight, in their order, and what the reading, the jobs and the writing say to
// one another about them.
struct InFlight {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<FrameWork>> frames;
    bool readingDone = false;
    bool stopped = false;      // the pass is stopped: the writing ends without finishing
    bool writingDone = false;  // the writing thread has ended
    size_t written = 0;        // frames the writing thread has handled
    int writeStatus = kExitOk;
    std::string writeError;
};

// How long a wait for the frames in flight lasts before it looks again whether a job failed.
constexpr std::chrono::milliseconds kFailureCheck(50);

// Reports the frames the writing thread handled since the last report (on this thread, where
// the progress may throw), then waits for a change or the check's interval when `ready` does
// not hold yet; returns whether it holds.
template <typename Ready>
bool reportAndWait(const PassInput& input, int total, InFlight& flight, size_t& reported,
                   Ready ready) {
    size_t written = 0;
    {
        const std::lock_guard<std::mutex> hold(flight.lock);
        written = flight.written;
    }
    for (; reported < written; ++reported) {
        if (input.progress) {
            input.progress(static_cast<int>(reported) + 1, total);
        }
    }
    std::unique_lock<std::mutex> hold(flight.lock);
    if (!ready() && flight.written == reported) {
        flight.changed.wait_for(hold, kFailureCheck);
    }
    return ready();
}

// The frames read here, as many ahead of the writing as the memory allows, each handed to
// `prepare`; then the writing waited for. Every frame written is reported from here.
void readFrames(const PassInput& input, VideoInput& reader, size_t capacity, const WorkerPool& pool,
                InFlight& flight,
                const std::function<void(const std::shared_ptr<FrameWork>&)>& prepare) {
    const int total = reader.expectedLength() > 0 ? reader.expectedLength() : input.expectedFrames;
    size_t reported = 0;
    for (size_t k = 0;; ++k) {
        auto w = std::make_shared<FrameWork>();
        while (!reportAndWait(input, total, flight, reported, [&] {
            return flight.frames.size() < capacity || flight.readingDone || pool.failed();
        })) {
        }
        {
            const std::lock_guard<std::mutex> hold(flight.lock);
            if (flight.readingDone || pool.failed()) {
                break;
            }
        }
        if (!reader.read(w->frame)) {
            break;
        }
        w->frame = w->frame.clone();  // the next read reuses its pixels
        w->index = k;
        {
            const std::lock_guard<std::mutex> hold(flight.lock);
            flight.frames.push_back(w);
        }
        prepare(w);
    }
    {
        const std::lock_guard<std::mutex> hold(flight.lock);
        flight.readingDone = true;
        flight.changed.notify_all();
    }
    while (!reportAndWait(input, total, flight, reported,
                          [&] { return flight.writingDone && flight.written == reported; })) {
    }
}

}  // namespace

size_t registrationThreads(cv::Size size, double budgetBytes) {
    const double perThread =
        (kRegistrationBytesPerPixel + kFrameBytesPerPixel) * static_cast<double>(size.area());
    const size_t fit = static_cast<size_t>(std::max(budgetBytes, 0.0) / std::max(perThread, 1.0));
    return std::max<size_t>(1, std::min(coreCount(), fit));
}

double registrationBudget(cv::Size size, size_t videos) {
    return kPassBudgetBytes -
           kReferenceBytesPerPixel * static_cast<double>(videos) * static_cast<double>(size.area());
}

int runReportPass(const PassInput& input, PassResult& result, std::string& error) {
    result = PassResult();
    const size_t videos = input.compensations.size() + 1;
    // The reference frame of each video: the recording's frame, and each compensation of it.
    std::vector<cv::Mat> references(videos);
    cv::Size size;
    {
        VideoInput reader;
        const int opened = exitStatusOf(reader.open(input.videoPath, error));
        if (opened != kExitOk) {
            return opened;
        }
        size = reader.size();
        cv::Mat frame;
        for (int k = 0; reader.read(frame); ++k) {
            if (k == input.reference) {
                references[0] = greyCopy(frame);
                break;
            }
        }
        if (references[0].empty()) {
            error = !reader.failure().empty() ? reader.failure()
                                              : "--reference " + std::to_string(input.reference) +
                                                    " is not a frame of " + input.videoPath;
            return reader.failure().empty() ? kExitUsage : kExitUnreadableInput;
        }
        FrameGeometry geometry;
        const int fitted = fitGeometry(input, size, geometry, error);
        if (fitted != kExitOk) {
            return fitted;
        }
        for (size_t c = 0; c < input.compensations.size(); ++c) {
            const PassCompensation& comp = input.compensations[c];
            cv::Mat out;
            references[c + 1] = greyCopy(
                compensated(frame, answersFor(input, comp, static_cast<size_t>(input.reference)),
                            comp, geometry, out));
        }
    }
    // The raw video's estimator is the registrations ahead's, when they were made.
    std::deque<MagnificationEstimator> built;
    std::vector<const MagnificationEstimator*> estimators;
    for (size_t v = 0; v < videos; ++v) {
        if (v == 0 && input.ahead != nullptr) {
            estimators.push_back(input.ahead->estimator.get());
        } else {
            built.emplace_back(references[v]);
            estimators.push_back(&built.back());
        }
    }
    result.size = size;
    result.videos.resize(videos);
    result.videos[0].name = "raw";
    for (size_t c = 0; c < input.compensations.size(); ++c) {
        result.videos[c + 1].name = input.compensations[c].name;
    }
    FrameGeometry geometry;
    if (fitGeometry(input, size, geometry, error) != kExitOk) {
        return kExitSizeMismatch;
    }

    // The decoder let go before the floors, which register the references again.
    auto decoder = std::make_unique<VideoInput>();
    VideoInput& reader = *decoder;
    const int opened = exitStatusOf(reader.open(input.videoPath, error));
    if (opened != kExitOk) {
        return opened;
    }
    result.framesPerSecond = reader.framesPerSecond();
    const size_t threads = registrationThreads(size, registrationBudget(size, videos));
    const size_t capacity = threads + kFramesAhead;
    std::vector<cv::Mat> quiet(videos);
    std::vector<double> quietPpm(videos, INFINITY);
    std::vector<size_t> quietIndex(videos, SIZE_MAX);
    // A frame the registrations ahead reached: its raw figures are theirs.
    const size_t rawAhead = input.ahead != nullptr ? input.ahead->frames.size() : 0;
    if (rawAhead > 0) {
        quiet[0] = input.ahead->quiet;
        quietPpm[0] = input.ahead->quietPpm;
        quietIndex[0] = input.ahead->quietIndex;
    }
    const bool video = !input.sideBySidePath.empty();
    const double scale = panelScale(size);
    const double fontScale = fontScaleForLineHeight(size.height * scale / kTextLinesPerPanelHeight);
    InFlight flight;

    // A frame's jobs: its compensations and grey copies, then one registration per video; the
    // last registration draws the side-by-side frame.
    auto draw = [&](FrameWork& w) {
        std::array<Panel, kPanelCount> panels;
        panels[0].frame = w.panels[0];
        panels[0].label = "raw";
        panels[0].measured = w.measured[0].scale;
        for (size_t c = 0; c < input.compensations.size(); ++c) {
            const int p = input.compensations[c].panel;
            if (p > 0 && p < kPanelCount) {
                panels[static_cast<size_t>(p)].frame = w.panels[static_cast<size_t>(p)];
                panels[static_cast<size_t>(p)].label = input.compensations[c].name;
                panels[static_cast<size_t>(p)].measured = w.measured[c + 1].scale;
            }
        }
        cv::Mat both = sideBySide(panels, static_cast<int>(w.index), 1.0, fontScale);
        // VP9's 4:2:0 takes even sides: a half-size panel of an odd side loses its last row.
        w.sideBySide = both(cv::Rect(0, 0, both.cols & ~1, both.rows & ~1)).clone();
    };
    // The reading hands over one job a frame (held back while `capacity` frames are in flight
    // anyway), and each such job hands on one registration per video.
    WorkerPool pool(threads, capacity);
    auto registration = [&](const std::shared_ptr<FrameWork>& w, size_t v) {
        w->measured[v] = estimators[v]->estimate(w->grey[v]);
        {
            // The nearest frame is taken as the frames come, in any order; the grey copies
            // of the others are let go at once.
            const std::lock_guard<std::mutex> hold(flight.lock);
            if (nearerToReference(w->measured[v], w->index, static_cast<size_t>(input.reference),
                                  quietPpm[v], quietIndex[v])) {
                quietPpm[v] = largestDeviationPpm(w->measured[v]);
                quiet[v] = w->grey[v];
                quietIndex[v] = w->index;
            }
            w->grey[v].release();
        }
        if (--w->registrationsLeft > 0) {
            return;
        }
        if (video) {
            draw(*w);
        }
        const std::lock_guard<std::mutex> hold(flight.lock);
        w->done = true;
        flight.changed.notify_all();
    };
    auto prepare = [&](const std::shared_ptr<FrameWork>& w) {
        w->grey.assign(videos, cv::Mat());
        w->measured.assign(videos, Magnification());
        w->shown.assign(input.compensations.size(), cv::Mat());
        const size_t first = w->index < rawAhead ? 1 : 0;  // the first video registered here
        if (first > 0) {
            w->measured[0] = input.ahead->frames[w->index];
        } else {
            w->grey[0] = greyCopy(w->frame);
        }
        for (size_t c = 0; c < input.compensations.size(); ++c) {
            const PassCompensation& comp = input.compensations[c];
            cv::Mat out;
            w->shown[c] =
                compensated(w->frame, answersFor(input, comp, w->index), comp, geometry, out);
            w->grey[c + 1] = greyCopy(w->shown[c]);
        }
        // The panels scaled now, and the frame and its compensations let go: what waits for
        // the registrations is small.
        if (video) {
            w->panels[0] = scaledPanel(w->frame, scale);
            for (size_t c = 0; c < input.compensations.size(); ++c) {
                const int p = input.compensations[c].panel;
                if (p > 0 && p < kPanelCount) {
                    w->panels[static_cast<size_t>(p)] = scaledPanel(w->shown[c], scale);
                }
            }
        }
        w->frame.release();
        w->shown.clear();
        w->registrationsLeft = videos - first;
        for (size_t v = first; v < videos; ++v) {
            pool.push([&registration, w, v] { registration(w, v); });
        }
    };

    // The frames written in their order as they are done: the figures gathered, the
    // side-by-side frame encoded.
    std::thread writing([&] {
        MediaWriter writer;
        bool writerOpen = false;
        Picture shownFrame;  // the side-by-side frame as the writer takes it: BGR, frame k at k
        shownFrame.layout = PlaneLayout::kBgr;
        std::string writeError;
        int status = kExitOk;
        for (;;) {
            std::shared_ptr<FrameWork> w;
            {
                std::unique_lock<std::mutex> hold(flight.lock);
                while (!(pool.failed() || flight.stopped ||
                         (!flight.frames.empty() && flight.frames.front()->done) ||
                         (flight.readingDone && flight.frames.empty()))) {
                    flight.changed.wait_for(hold, kFailureCheck);
                }
                if (pool.failed() || flight.stopped || flight.frames.empty()) {
                    break;
                }
                w = flight.frames.front();
            }
            const size_t k = w->index;
            for (size_t v = 0; v < videos; ++v) {
                const Magnification& m = w->measured[v];
                result.videos[v].frames.push_back(m);
                result.videos[v].failedFrames += m.converged ? 0 : 1;
            }
            for (size_t c = 0; c < input.compensations.size(); ++c) {
                result.videos[c + 1].passedThrough +=
                    answersFor(input, input.compensations[c], k) == nullptr;
            }
            if (video) {
                if (!writerOpen &&
                    !writer.open(input.sideBySidePath,
                                 std::filesystem::path(input.sideBySidePath).filename().string(),
                                 w->sideBySide.size(), PlaneLayout::kBgr, false,
                                 frameRateSource(result.framesPerSecond), EncoderSettings(),
                                 writeError)) {
                    status = kExitWriteFailed;
                    break;
                }
                writerOpen = true;
                shownFrame.planes = {w->sideBySide};
                shownFrame.timestamp = static_cast<int64_t>(k);
                if (!writer.write(shownFrame, writeError)) {
                    status = kExitWriteFailed;
                    break;
                }
            }
            {
                const std::lock_guard<std::mutex> hold(flight.lock);
                flight.frames.pop_front();
                flight.written = k + 1;
                flight.changed.notify_all();
            }
        }
        if (status == kExitOk && video && !pool.failed() && !flight.stopped) {
            if (!writerOpen) {
                writeError = "no frame of " + input.videoPath + " to write";
                status = kExitWriteFailed;
            } else if (!writer.finish(writeError)) {
                status = kExitWriteFailed;
            }
        }
        const std::lock_guard<std::mutex> hold(flight.lock);
        flight.writeStatus = status;
        flight.writeError = writeError;
        flight.readingDone = true;  // the reading stops too
        flight.writingDone = true;
        flight.changed.notify_all();
    });
    try {
        readFrames(input, reader, capacity, pool, flight, [&](const std::shared_ptr<FrameWork>& w) {
            pool.push([&prepare, w] { prepare(w); });
        });
    } catch (...) {
        {
            const std::lock_guard<std::mutex> hold(flight.lock);
            flight.stopped = true;
            flight.readingDone = true;
            flight.changed.notify_all();
        }
        writing.join();
        pool.stop();
        throw;
    }
    writing.join();
    pool.stop();
    pool.rethrowFailure();

    if (flight.writeStatus != kExitOk) {
        error = flight.writeError;
        return flight.writeStatus;
    }
    if (!reader.failure().empty()) {
        error = reader.failure();
        return kExitUnreadableInput;
    }
    result.incomplete = reader.incompleteness();
    decoder.reset();
    // The floor's copies registered at once as fit what the references leave of the budget,
    // at the estimator's own bytes a pixel for a whole registration (at 1080p two at a time).
    const size_t floorThreads = std::max<size_t>(
        1,
        static_cast<size_t>(std::max(registrationBudget(size, videos), 0.0) /
                            (kFrameRegistrationBytesPerPixel * static_cast<double>(size.area()))));
    // The estimators let go (each floor makes its own again), and what the pass's threads
    // freed handed back from the allocator's per-thread arenas, which keep it resident beside
    // the floors' registrations.
    estimators.clear();
    built.clear();
    if (input.ahead != nullptr) {
        input.ahead->estimator.reset();
    }
    malloc_trim(0);
    for (size_t v = 0; v < videos; ++v) {
        measureFloor(references[v], quiet[v], quietPpm[v], floorThreads, result.videos[v]);
    }
    return kExitOk;
}

}  // namespace fsc_video
