// SPDX-License-Identifier: Apache-2.0
// calibrate's timing stage: which values of the calibration the footage determines beyond the
// resting frames' ratio, and their fit (TimingFit.h). A frame in which the library, replayed
// under the probe calibration, has a lens move inside the rows' exposures (its 19 boundary
// scales not all equal) shows the move's time and the readout's in how its rows' magnification
// changes; those frames, and the resting ones, are measured in the library's 18 slices against
// a resting reference frame. The video's rows are taken as the sensor crop's rows, as a
// recording of the sensor output without digital zoom has them.
#ifndef FSC_VIDEO_CALIBRATE_TIMING_CALIBRATION_H
#define FSC_VIDEO_CALIBRATE_TIMING_CALIBRATION_H

#include <array>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "calibrate/RestingFrames.h"
#include "calibrate/TimingFit.h"

namespace fsc_video {

// A fitted value counts as determined by the footage when its uncertainty is at most this
// share of it (the move time and the readout time), or this many 1/10000 (the ratio): a step
// sweep's handful of moves, each seen by one frame, leaves the move time and the readout time
// trading off against each other and against the estimator's error in a few slices, which the
// uncertainty shows; an ordinary pull moves the lens in almost every frame.
constexpr double kTimingUncertaintyShare = 0.1;
constexpr double kRatioUncertaintyLimit = 5.0;
// The largest relative error of the uncertainty itself that still lets it decide: a quarter,
// which a clustered standard error reaches with some ten frames that see a move.
constexpr double kUncertaintyReliability = 0.25;
// The slices' RMS residual at the fit above this many times the estimator's largest floor in
// the slices says the rows follow the library's model under no timing searched: the video
// paired wrongly with the capture (a shaken recording the pairing from the pictures misread),
// or a scene or camera that moved. A fit to footage that follows it leaves about its floor
// (a tripod's pulls a quarter of it, hand-held H.264 about one floor); one pull paired two
// frames off left 42 floors.
constexpr double kResidualFloorLimit = 5.0;

// Video frames whose rows see a lens move, by the library's probe answers.
std::vector<int> movingFrames(const std::vector<SweepFrame>& frames);

// What the timing stage found, value by value.
struct TimingResult {
    std::array<bool, kFitValueCount> asked = {false, false, false};
    std::array<bool, kFitValueCount> determined = {false, false, false};
    std::array<std::string, kFitValueCount> reason;  // why not, when asked and not determined
    int movingFrames = 0;                            // video frames whose rows see a lens move
    int measuredFrames = 0;                          // frames measured in slices
    double sliceFloorPpm = 0.0;  // the estimator's largest floor over the slices
    TimingFit fit;
    bool ratioFromSlices = false;  // the ratio is the slice fit's, not the resting frames'
};

struct TimingInputs {
    const fsc_capture::Capture* capture = nullptr;
    FSC_INIT_STRUCT start = {};            // the capture's, with the resting frames' ratio
    std::array<bool, kFitValueCount> fit;  // the values to fit from the slices
    const std::vector<SweepFrame>* frames = nullptr;  // frames[k] is video frame k
    const std::map<int, cv::Mat>* images = nullptr;   // pictures of the frames to measure
    std::vector<int> measured;                        // video frames to measure
    int reference = 0;                                // video frame, resting
};

// Measures the frames in slices and fits the values asked for; a value whose uncertainty is
// too large, or whose fit runs to the edge of its range, is marked not determined, with the
// reason. False, with `error`, when the registration fails
// on the reference itself.
bool fitTimingFromSlices(const TimingInputs& inputs, TimingResult& result, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_TIMING_CALIBRATION_H
