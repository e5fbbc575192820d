// SPDX-License-Identifier: Apache-2.0
// Which queried frame of a capture each frame of a video shows, found from the pictures: the
// magnification the video shows frame by frame against the library's mean scale of each queried
// frame, aligned monotonically. A recording may start some frames after the camera opened (a
// start offset), lose frames (queried frames no video frame shows), show one picture twice (a
// repeated frame), and end before or after the capture does.
//
// Both series are taken as logarithms. The video's magnification is relative to one of its own
// frames and the library's scale to its own reference, and a lens that breathes more or less
// than its calibration says scales the video's figures: so the video is matched to
// gain * log(scale) + shift, gain and shift fitted by least squares on the pairs of the last
// alignment and the alignment run again. It starts from gain 1 and from the video's spread over
// the library's, at shifts a tolerance apart over the library's range; the eight cheapest
// starts are refitted. On a ramp of the lens a frame off looks like a shift, so a start a
// tolerance or more from the right shift can settle a pull's drops at its turn: the starts are
// close, and the pairings they settle on are compared again at a tolerance narrowed to the
// spread of the closest-fitting one's pairs about its line, the lowest total cost winning. The
// alignment at one line, a dynamic programme over video frames and queried frames, is
// FrameAlignment.h's.
//
// Presentation times, when the container gives them, say where the recording skipped: a gap of
// n frame intervals makes a step of n queried frames the free one at that frame.
#ifndef FSC_VIDEO_COMPENSATE_FRAME_PAIRING_H
#define FSC_VIDEO_COMPENSATE_FRAME_PAIRING_H

#include <string>
#include <vector>

namespace fsc_video {

constexpr long kUnpaired = -1;  // a video frame that shows no queried frame

struct PairingInput {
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
    double confidence = 0.0;
    long paired = 0;     // video frames with a queried frame
    long events = 0;     // repeats and runs of drops between paired frames
    double gain = 1.0;   // fitted: log(video) = gain * log(scale) + shift
    double shift = 0.0;  // natural log units
    std::string method;  // how it was found: "pictures", "timestamps", "--frame-offset"
};

// The video must show at least this share of the breathing the library predicts, and the
// pairing must explain at least kMinimumConfidence of its changes, to be taken as the capture's.
constexpr double kMinimumGain = 0.25;
constexpr double kMinimumConfidence = 0.9;
// At least half of the video's frames must pair, and repeats and runs of drops are at most
// kFreeEvents or a fifth of the paired frames: a recording loses a frame now and then, while
// another focus pull of another pace can be followed only by skipping all along.
constexpr long kFreeEvents = 2;
constexpr long kEventShareDivisor = 5;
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

// Offset, dropped and repeated frames recounted from `pairing.queried`.
void countPairing(FramePairing& pairing);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_FRAME_PAIRING_H
