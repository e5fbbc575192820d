// SPDX-License-Identifier: Apache-2.0
// `fsc-video measure`: estimates every frame's magnification relative to a reference frame by
// image registration (MagnificationEstimator.h), in three row bands and over the whole frame,
// and summarises the breathing left: peak and RMS of |scale - 1| in millionths, over every
// frame but the reference, and the estimator's own floor.
//
// The floor is the reference registered against copies of itself with fresh Gaussian noise
// added, since an arbitrary video cannot be re-rendered. The noise matches the difference of
// two frames of the video: its sigma is that of the difference of the reference and the frame
// nearest to it in magnification (all bands within kQuietFrameTolerancePpm), the noise that
// separates two takes of one picture. Without such a frame it is the spatial estimate of the
// reference's noise times the square root of 2, which the scene's own fine detail inflates:
// then the floor is an upper bound, and the summary says so.
#ifndef FSC_VIDEO_MEASURE_MEASURE_COMMAND_H
#define FSC_VIDEO_MEASURE_MEASURE_COMMAND_H

#include <fsc/NUVFSC.h>
#include <math.h>

#include <array>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "CommandResult.h"
#include "estimator/MagnificationEstimator.h"
#include "pairing/FramePairing.h"
#include "pairing/QueriedFrames.h"

namespace fsc_video {

struct MeasureOptions {
    std::string videoPath;
    int reference = 0;  // frame index
    std::string csvPath;
    std::string jsonPath;
    // The calibration the video was compensated under (compensate --calibration), recorded
    // with the results so that measurements of one recording under several calibrations stay
    // apart; measuring itself needs none.
    std::optional<FSC_INIT_STRUCT> calibration;
    // With a capture, the video is paired with its queried frames (VideoPairing.h, from the
    // frames measured here, or by frameOffset when given) and the measured magnifications are
    // compared with the library's; calibration then replays the capture as compensate does.
    std::string capturePath;
    std::optional<long> frameOffset;
    std::string pairingPath;            // the pairing per video frame as CSV
    std::string pairingInput;           // --use-pairing: a pairing CSV to pair by
    std::optional<cv::Rect> videoCrop;  // input-image pixels the video shows
    size_t threads =
        0;  // thread budget (ThreadBudget.h): at most this many busy; 0: one per processor
};

// The library's prediction against the measurement, over the paired frames: the library's
// mean scale of each frame's queried frame over that of the reference's, against the
// measured whole-frame magnification.
struct PredictionCheck {
    FramePairing pairing;
    long frames = 0;          // paired frames compared, the reference's left out
    double rmsPpm = NAN;      // root mean square of measured - predicted, millionths
    double largestPpm = NAN;  // largest |measured - predicted|, millionths
    // Per video frame, the library's scale of its queried frame over the reference's; NaN for
    // a frame without one (or when the reference has none).
    std::vector<double> predicted;
};

struct BandSummary {
    double peakPpm = 0.0;   // largest |scale - 1|, millionths
    double rmsPpm = 0.0;    // root mean square of scale - 1, millionths
    double floorPpm = 0.0;  // the estimator's floor in this band, millionths
};

struct Measurement {
    cv::Size size;
    std::vector<Magnification> frames;      // one per video frame
    std::vector<double> presentationTimes;  // per frame, seconds, when the recording has them
    int reference = 0;
    std::array<BandSummary, kBandCount> bands;
    double floorNoiseSigma = 0.0;               // grey levels of the noise added for the floor
    std::string floorMethod;                    // how that sigma was found
    int failedFrames = 0;                       // frames on which a band did not converge
    std::string incomplete;                     // what the video lacks, when it is not whole
    std::optional<PredictionCheck> prediction;  // with a capture
    std::vector<QueriedFrame> queried;          // the capture's queried frames, with a capture
};

// Measures the video; returns an exit status of ExitStatus.h (kExitOk, or the bad input's)
// and says on stderr what went wrong.
int measureVideo(const MeasureOptions& options, Measurement& measurement);

// Frames handed out one at a time, in 8-bit grey, each a picture of its own that the next call
// leaves alone, all of one size; false after the last.
using GreyFrames = std::function<bool(cv::Mat& grey)>;

// Measures frames that are no video file (a caller's pictures) as measureVideo measures a
// video's against its frame 0: against the first of them, with the same estimator, summary and
// floor; no presentation times, nothing incomplete. `total` is the frames progress counts to,
// 0 when not known. kExitOk, or kExitUsage when there is no frame.
int measureFrames(const GreyFrames& next, int total, Measurement& measurement);

int runMeasure(const MeasureOptions& options);

struct MeasureResult : CommandResult {
    Measurement measurement;  // once measured
    bool measured = false;
};

// The command, its lines said through the reporter and `result` filled as far as it got.
int measureAndSummarise(const MeasureOptions& options, MeasureResult& result);

// The stage: the command run under `observer` (CommandResult.h).
MeasureResult runMeasure(const MeasureOptions& options, CommandObserver& observer);

// measureFrames as a stage: its lines in the result, its progress to `observer`.
MeasureResult runMeasureFrames(const GreyFrames& next, int total, CommandObserver& observer);

}  // namespace fsc_video

#endif  // FSC_VIDEO_MEASURE_MEASURE_COMMAND_H
