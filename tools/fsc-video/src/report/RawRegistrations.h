// SPDX-License-Identifier: Apache-2.0
// The raw video's registrations made ahead, while the pairing pass works out which queried
// frame each video frame shows: the raw frames are registered against the raw reference
// whatever the pairing, and the pairing's model, solved on one core once its frames are read,
// leaves the others idle. The report's pass (ReportVideo.h) then registers only the
// compensated videos for the frames registered here, and the raw video too for any it did not
// reach. The figures are the same as when the pass registers every video itself: the same
// frames through the same estimator, and the frame nearest to the reference in magnification
// (for the floor) taken by the same rule, the first of the nearest in the recording's order.
#ifndef FSC_VIDEO_REPORT_RAW_REGISTRATIONS_H
#define FSC_VIDEO_REPORT_RAW_REGISTRATIONS_H

#include <stddef.h>

#include <atomic>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "estimator/MagnificationEstimator.h"
#include "pool/WorkerPool.h"

namespace fsc_video {

// What the registrations ahead found: frames 0 to frames.size() - 1 of the recording, each
// registered against the reference frame.
struct RawRegistrations {
    cv::Mat reference;  // the reference frame, grey
    std::unique_ptr<MagnificationEstimator> estimator;
    std::vector<Magnification> frames;
    // The converged frame other than the reference nearest to it (largest band deviation),
    // the first of them; empty when none.
    cv::Mat quiet;
    double quietPpm = INFINITY;
    size_t quietIndex = SIZE_MAX;
};

// The memory the registrations ahead and their frames in flight may take beside the pairing
// pass's (ReportVideo.h): 6 threads at 720p, 3 at 1080p, so that the two passes together stay
// within the report's pass's bound.
constexpr double kAheadBudgetBytes = 96.0 * 1024 * 1024;

// Whether frame `index` measured `m` is nearer to the reference than the nearest one so far
// (`quietIndex`, `quietPpm`): converged, not the reference itself, and of a smaller largest
// deviation, or as small and earlier in the recording.
bool nearerToReference(const Magnification& m, size_t index, size_t reference, double quietPpm,
                       size_t quietIndex);

// Registers the raw frames of `videoPath` against frame `reference` on a thread of its own and
// the workers of a pool (pool/WorkerPool.h) from construction until take() or destruction.
// OpenCV's thread count is process-wide, and changing it while another thread is inside one of
// its parallel loops is not safe: it is held at one here (OneOpenCvThread), before the pairing
// pass's threads start (each registration runs on a core of its own anyway), and let go once
// the pass's thread is joined. Made and taken
// on the command's thread, before and after the pairing pass. A recording only: frame files
// (a pattern or a directory of PNGs) are left to the report's pass.
class RawRegistrationPass {
  public:
    RawRegistrationPass(const std::string& videoPath, int reference);
    // Stops the reading, waits for the registrations running and joins the threads.
    ~RawRegistrationPass();
    RawRegistrationPass(const RawRegistrationPass&) = delete;
    RawRegistrationPass& operator=(const RawRegistrationPass&) = delete;

    // Stops the reading and waits for the frames read to be registered; returns what was
    // registered, or null when nothing is to be taken from it (the video did not read, a
    // registration failed, no frame was registered): the pass then registers every frame.
    std::unique_ptr<RawRegistrations> take();

  private:
    void run(const std::string& videoPath, int reference);
    void join();

    std::optional<OneOpenCvThread> oneOpenCvThread_;  // held while the pass's thread runs
    std::atomic<bool> stop_{false};
    bool usable_ = false;  // written by the pass's thread, read after it is joined
    std::unique_ptr<RawRegistrations> result_;
    std::thread thread_;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_RAW_REGISTRATIONS_H
