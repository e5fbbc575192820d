// SPDX-License-Identifier: Apache-2.0
// The report's pass over the recording (see ReportVideo.h).
#include "report/ReportVideo.h"

#include <math.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "ExitStatus.h"
#include "Units.h"
#include "compensate/FrameCompensation.h"
#include "compensate/FramePairing.h"
#include "compensate/VideoGeometry.h"
#include "io/MediaWriter.h"
#include "io/VideoInput.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;

constexpr double kPanelScale = 0.5;  // side-by-side panels at half size
// The four lines of a panel's figures take a third of its height, whatever that is.
constexpr double kTextLinesPerPanelHeight = 12.0;
// The floor's twin frame, as measure takes it: a frame this close shows the same picture; one
// this close, registered onto the reference, still shows its picture with noise of its own.
constexpr double kQuietFrameTolerancePpm = 20.0;
constexpr double kRegisteredTwinTolerancePpm = 2000.0;

double largestDeviationPpm(const Magnification& m) {
    double largest = 0.0;
    for (double scale : m.scale) {
        largest = std::max(largest, fabs(scale - 1.0) * kPpm);
    }
    return largest;
}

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
void measureFloor(const MagnificationEstimator& estimator, const cv::Mat& reference,
                  const cv::Mat& quiet, double quietPpm, MeasuredVideo& v) {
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
    v.floorPpm = noiseFloor(estimator, reference, sigma, kFloorCopies);
}

// Runs work(i) for every i below `count` on `threads` threads, OpenCV's own threads held at
// one meanwhile (a frame per core; its loops inside would only contend); what a thread throws
// is thrown again here once all have joined.
template <typename Work>
void onThreads(size_t count, size_t threads, Work work) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex lock;
    auto run = [&]() {
        try {
            for (size_t i = next++; i < count; i = next++) {
                work(i);
            }
        } catch (...) {
            next = count;
            const std::lock_guard<std::mutex> hold(lock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    const int openCvThreads = cv::getNumThreads();
    const bool alone = threads > 1;
    if (alone) {
        cv::setNumThreads(1);
    }
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min(threads, count); ++t) {
        pool.emplace_back(run);
    }
    run();
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (alone) {
        cv::setNumThreads(openCvThreads);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// What the pass holds of one frame while its batch is in flight.
struct FrameWork {
    cv::Mat frame;              // as read (1 or 3 channels)
    std::vector<cv::Mat> grey;  // raw, then each compensation
    std::vector<Magnification> measured;
    cv::Mat sideBySide;  // the video's frame, when it is written
};

}  // namespace

size_t registrationThreads(cv::Size size) {
    const double perRegistration = kRegistrationBytesPerPixel * static_cast<double>(size.area());
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t fit =
        static_cast<size_t>(kRegistrationBudgetBytes / std::max(perRegistration, 1.0));
    return std::max<size_t>(1, std::min(cores, fit));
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
    std::vector<MagnificationEstimator> estimators;
    for (const cv::Mat& reference : references) {
        estimators.emplace_back(reference);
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

    VideoInput reader;
    const int opened = exitStatusOf(reader.open(input.videoPath, error));
    if (opened != kExitOk) {
        return opened;
    }
    result.framesPerSecond = reader.framesPerSecond();
    const size_t threads = registrationThreads(size);
    std::vector<FrameWork> batch(threads);
    std::vector<cv::Mat> quiet(videos);
    std::vector<double> quietPpm(videos, INFINITY);
    const bool video = !input.sideBySidePath.empty();
    const double fontScale =
        fontScaleForLineHeight(size.height * kPanelScale / kTextLinesPerPanelHeight);
    MediaWriter writer;
    bool writerOpen = false;
    Picture shownFrame;  // the side-by-side frame as the writer takes it: BGR, frame k at k
    shownFrame.layout = PlaneLayout::kBgr;
    int done = 0;
    bool more = true;
    while (more) {
        size_t filled = 0;
        while (filled < batch.size() && (more = reader.read(batch[filled].frame))) {
            batch[filled].frame = batch[filled].frame.clone();  // the next read reuses its pixels
            ++filled;
        }
        const int first = done;
        onThreads(filled, threads, [&](size_t i) {
            FrameWork& w = batch[i];
            const size_t k = static_cast<size_t>(first) + i;
            w.grey.assign(videos, cv::Mat());
            w.measured.assign(videos, Magnification());
            std::array<Panel, kPanelCount> panels;
            panels[0].frame = w.frame;
            w.grey[0] = greyCopy(w.frame);
            std::vector<cv::Mat> outs(input.compensations.size());
            for (size_t c = 0; c < input.compensations.size(); ++c) {
                const PassCompensation& comp = input.compensations[c];
                const cv::Mat& shown =
                    compensated(w.frame, answersFor(input, comp, k), comp, geometry, outs[c]);
                w.grey[c + 1] = greyCopy(shown);
                if (comp.panel > 0 && comp.panel < kPanelCount) {
                    panels[static_cast<size_t>(comp.panel)].frame = shown;
                }
            }
            for (size_t v = 0; v < videos; ++v) {
                w.measured[v] = estimators[v].estimate(w.grey[v]);
            }
            if (video) {
                panels[0].label = "raw";
                panels[0].measured = w.measured[0].scale;
                for (size_t c = 0; c < input.compensations.size(); ++c) {
                    const int p = input.compensations[c].panel;
                    if (p > 0 && p < kPanelCount) {
                        panels[static_cast<size_t>(p)].label = input.compensations[c].name;
                        panels[static_cast<size_t>(p)].measured = w.measured[c + 1].scale;
                    }
                }
                cv::Mat both = sideBySide(panels, static_cast<int>(k), kPanelScale, fontScale);
                // VP9's 4:2:0 takes even sides: a half-size panel of an odd side loses its last
                // row.
                w.sideBySide = both(cv::Rect(0, 0, both.cols & ~1, both.rows & ~1)).clone();
            }
        });
        for (size_t i = 0; i < filled; ++i) {
            FrameWork& w = batch[i];
            const int k = done + static_cast<int>(i);
            for (size_t v = 0; v < videos; ++v) {
                const Magnification& m = w.measured[v];
                result.videos[v].frames.push_back(m);
                result.videos[v].failedFrames += m.converged ? 0 : 1;
                const double deviation = largestDeviationPpm(m);
                if (k != input.reference && m.converged && deviation < quietPpm[v]) {
                    quietPpm[v] = deviation;
                    quiet[v] = w.grey[v];
                }
            }
            for (size_t c = 0; c < input.compensations.size(); ++c) {
                result.videos[c + 1].passedThrough +=
                    answersFor(input, input.compensations[c], static_cast<size_t>(k)) == nullptr;
            }
            if (video) {
                if (!writerOpen &&
                    !writer.open(input.sideBySidePath,
                                 std::filesystem::path(input.sideBySidePath).filename().string(),
                                 w.sideBySide.size(), PlaneLayout::kBgr, false,
                                 frameRateSource(result.framesPerSecond), EncoderSettings(),
                                 error)) {
                    return kExitWriteFailed;
                }
                writerOpen = true;
                shownFrame.planes = {w.sideBySide};
                shownFrame.timestamp = k;
                if (!writer.write(shownFrame, error)) {
                    return kExitWriteFailed;
                }
            }
            if (input.progress) {
                input.progress(k + 1, input.expectedFrames);
            }
        }
        done += static_cast<int>(filled);
    }
    if (!reader.failure().empty()) {
        error = reader.failure();
        return kExitUnreadableInput;
    }
    result.incomplete = reader.incompleteness();
    if (video && (!writerOpen || !writer.finish(error))) {
        error = writerOpen ? error : "no frame of " + input.videoPath + " to write";
        return kExitWriteFailed;
    }
    for (size_t v = 0; v < videos; ++v) {
        measureFloor(estimators[v], references[v], quiet[v], quietPpm[v], result.videos[v]);
    }
    return kExitOk;
}

}  // namespace fsc_video
