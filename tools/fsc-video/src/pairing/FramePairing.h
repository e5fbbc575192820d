// SPDX-License-Identifier: Apache-2.0
// Which queried frame of a capture each frame of a video shows, found from the pictures: the
// magnification the video shows frame by frame against the library's mean scale of each queried
// frame, under the hidden Markov model of PairingModel.h. A recording may start before the
// capture's first queried frame or some frames after it, lose frames (queried frames no video
// frame shows), show one picture twice (a repeated frame, or a recording at twice the rate),
// stall, be recorded at another rate than the capture's, end before or after the capture, and
// hold pictures of another scene or recording. Each frame's pairing comes with its posterior
// and the compensation error it risks, in ppm.
#ifndef FSC_VIDEO_PAIRING_FRAME_PAIRING_H
#define FSC_VIDEO_PAIRING_FRAME_PAIRING_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fsc_video {

constexpr long kUnpaired = -1;  // a video frame that shows no queried frame

struct PairingInput {
    // Per queried frame: the library's 19 boundary scales (feature 4, millionths), what a
    // frame's compensation differs by under another pairing; empty: the mean scales stand in.
    std::vector<std::array<int32_t, 19>> answers;
    // Per video frame: its magnification relative to one frame of the video (plain ratio);
    // NaN where the registration did not converge.
    std::vector<double> videoScale;
    // Per queried frame: the library's mean scale of the frame (feature 5, plain ratio); NaN
    // where the frame cannot pair with this video (another frame size).
    std::vector<double> queriedScale;
    // Per video frame: its presentation time in seconds, when the container gives them;
    // empty otherwise.
    std::vector<double> presentationTimes;
};

enum class PairingVerdict {
    kPaired,          // the video follows the capture
    kNoLensMove,      // the capture's lens hardly moves: the pictures cannot tell a pairing
    kNotThisCapture,  // the video does not follow the capture at any pairing
};

// Where a video frame stands when it shows no queried frame (FramePairing::outside).
enum class OutsideCapture : int8_t {
    kInside = 0,   // it shows a queried frame
    kBefore = 1,   // the lens before the capture's first queried frame
    kAfter = 2,    // after its last
    kForeign = 3,  // another scene or recording
};

struct FramePairing {
    PairingVerdict verdict = PairingVerdict::kPaired;
    std::vector<long> queried;  // per video frame: the queried frame, or kUnpaired
    long offset = 0;            // the queried frame of video frame 0 (first paired minus its index)
    int dropped = 0;            // queried frames between the first and last paired that no video
                                // frame shows
    int repeated = 0;           // video frames that show the queried frame of the frame before
    // The share of the video's magnification changes that the paired library scales explain
    // (1 - residual / total sum of squares about the mean), 0 to 1; 0 when the video shows no
    // magnification that follows the library's (gain below kMinimumGain).
    // From the pictures: the lowest posterior among the frames whose pairing matters (whose
    // alternatives risk an error of at least a ppm), 1 when none does.
    double confidence = 0.0;
    long paired = 0;     // video frames with a queried frame
    long events = 0;     // repeats and runs of drops between paired frames
    double gain = 1.0;   // fitted: log(video) = gain * log(scale) + shift
    double shift = 0.0;  // natural log units
    std::string method;  // how it was found: "pictures", "timestamps", "--frame-offset", "file"
    // From the pictures, per video frame (empty otherwise): where a frame without a queried
    // frame stands, the posterior of its pairing, the compensation error it risks (ppm).
    std::vector<OutsideCapture> outside;
    std::vector<double> posterior;
    std::vector<double> expectedErrorPpm;
    std::vector<double> harmfulShare;  // the chance its answers are off by more than doubtPpm
    double noisePpm = 0.0;             // sigma of the video's magnification about the line
    double cadence = 1.0;              // queried frames per usual interval of the recording
    double breathingPpm = 0.0;   // the library's breathing over the capture, seen in the video
    double doubtPpm = 0.0;       // expected error above which a frame is doubtful
    std::vector<long> doubtful;  // video frames whose expected error exceeds doubtPpm
    std::string reason;          // why the verdict is not kPaired
};

// A frame is doubtful when the compensation error its pairing risks exceeds 1 % of the
// breathing the video shows, or when the chance that its answers are off by more than that
// exceeds 1 % (its pairing is not certain at 0.99 against the alternatives that matter).
// The noise of the pictures enters through the posterior alone: a noisy recording is not
// excused an error, it is less sure of its pairing.
constexpr double kDoubtShareOfBreathing = 0.01;
constexpr double kDoubtChance = 1e-2;

// The video must show at least this share of the breathing the library predicts, and its
// magnification must move by this many times its noise over the frames paired, to be taken as
// the capture's: a still scene, or a few frames, match any resting stretch.
constexpr double kMinimumGain = 0.25;
constexpr double kMinimumBreathingNoises = 10.0;
// Below this spread of the library's scales over the capture (5th to 95th percentile, ppm) the
// lens hardly moves, and pairing by the pictures cannot be told.
constexpr double kMinimumLensMovePpm = 500.0;

FramePairing pairFrames(const PairingInput& input);

// Video frame k pairs with queried frame k + offset (where there is one).
FramePairing offsetPairing(long videoFrames, long queriedFrames, long offset);

// From `offset` on, one queried frame per video frame and n per gap of n frame intervals in
// the presentation times (none when they are empty).
FramePairing timestampPairing(const std::vector<double>& presentationTimes, long videoFrames,
                              long queriedFrames, long offset);

// For a pairing from the pictures at another cadence than one queried frame a video frame:
// "every frame twice: a 60 fps recording of this 30 fps capture", or the frame-rate
// conversion, with the rates where the recording's presentation times `times` give them.
// Empty at the capture's own rate.
std::string cadenceNote(const FramePairing& pairing, const std::vector<double>& times);

// Offset, dropped and repeated frames recounted from `pairing.queried`.
void countPairing(FramePairing& pairing);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_FRAME_PAIRING_H
