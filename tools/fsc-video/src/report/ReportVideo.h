// SPDX-License-Identifier: Apache-2.0
// The report's one pass over the recording: every frame read once, compensated in memory in
// each way the report compares (crop and warp, under one or two calibrations), the raw frame
// and each compensated one registered against its own reference frame (MagnificationEstimator.h,
// as measure registers them), and the side-by-side video of raw, crop and warp, each frame with
// its number and measured figures in type scaled to the panel's height, written as VP9 in WebM
// (MediaWriter.h) so that a browser plays it.
//
// Nothing of the recording is held beyond the frames in flight: the compensated videos are
// never written out and read back. Frames are read, compensated, registered (each video's
// registration of a frame a job of its own) and written (the side-by-side frame encoded on a
// thread of its own) at once, so that the reading and the encoding overlap the registrations;
// the frames in flight are bounded by the frame's size (kPassBudgetBytes), so that the memory
// does not grow with the recording's length and stays bounded at any frame size. The raw
// frames registered ahead, while the pairing pass ran (RawRegistrations.h), are not
// registered again.
#ifndef FSC_VIDEO_REPORT_REPORT_VIDEO_H
#define FSC_VIDEO_REPORT_REPORT_VIDEO_H

#include <stddef.h>

#include <array>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "compensate/CompensateCommand.h"
#include "compensate/SideBySide.h"
#include "estimator/MagnificationEstimator.h"
#include "pairing/QueriedFrames.h"
#include "report/RawRegistrations.h"

namespace fsc_video {

// One compensation the pass makes and measures.
struct PassCompensation {
    std::string name;  // the series' name on the page: "crop", "warp", "warp (capture's)"
    CompensationMode mode = CompensationMode::kWarp;
    const std::vector<QueriedFrame>* queried = nullptr;  // the answers it compensates with
    // Per video frame, the answers for one the pairing places before or after the capture
    // (OutsideQueries.h); null: none.
    const std::vector<const QueriedFrame*>* outside = nullptr;
    int panel = -1;  // its panel of the side-by-side video (1 crop, 2 warp), -1: none
};

struct PassInput {
    std::string videoPath;
    int reference = 0;                  // the frame every magnification is relative to
    std::vector<long> paired;           // per video frame its queried frame, or kUnpaired
    std::optional<cv::Rect> videoCrop;  // input-image pixels the video shows (--video-crop)
    std::vector<PassCompensation> compensations;
    std::string sideBySidePath;  // the WebM to write; empty: none
    // Frames done and the frames in all (the recording's length, else expectedFrames; 0 when
    // neither is known), after every frame written, on the thread that runs the pass. What it
    // throws stops the pass (its threads joined, nothing published) and is thrown again.
    std::function<void(int done, int total)> progress;
    int expectedFrames = 0;
    // The raw video's registrations made ahead (RawRegistrations.h): the raw video's estimator,
    // let go once the pass is done with it, and the frames it registered are not registered
    // again. Null: every frame registered here.
    RawRegistrations* ahead = nullptr;
};

// One measured video: raw, or one compensation of it.
struct MeasuredVideo {
    std::string name;
    std::vector<Magnification> frames;
    std::array<double, kBandCount> floorPpm = {NAN, NAN, NAN, NAN};
    std::string floorMethod;
    int failedFrames = 0;   // frames on which a band did not converge
    int passedThrough = 0;  // frames without answers to compensate with, left as read
};

struct PassResult {
    cv::Size size;
    double framesPerSecond = 0.0;
    std::vector<MeasuredVideo> videos;  // raw first, then the compensations in their order
    std::string incomplete;             // what the recording lacks, when it is not whole
};

// What the pass holds beyond the codecs, per pixel of a frame: each video's reference (the
// estimator's levels, each the image and its two gradients in float, the smaller levels a
// third more, and the grey frame), each registration running (the frame's float pyramid and a
// band of it), and each frame in flight (its grey copies and its panels scaled for the video;
// as read and compensated only while its compensations are made). Threads are as many as the
// cores, or as fit what the references leave of the budget with a frame in flight each, at
// least one, and a few frames more are read ahead: with raw, crop and warp 10 threads at
// 720p, 2 at 1080p (whose registrations of the whole frame at full size take some 50 MB each).
constexpr double kReferenceBytesPerPixel = 17.0;
constexpr double kRegistrationBytesPerPixel = 8.0;
constexpr double kFrameBytesPerPixel = 8.0;
constexpr double kPassBudgetBytes = 186.0 * 1024 * 1024;
constexpr size_t kFramesAhead = 2;

// How many frames are registered at once on frames of `size` within `budgetBytes`: all
// cores, or as many as fit with a frame in flight each, at least one.
size_t registrationThreads(cv::Size size, double budgetBytes);

// What the pass's budget leaves for its registrations beside the references of `videos`
// videos on frames of `size`.
double registrationBudget(cv::Size size, size_t videos);

// Returns an exit status of ExitStatus.h, with the reason in `error` when it is not kExitOk.
int runReportPass(const PassInput& input, PassResult& result, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_VIDEO_H
