// SPDX-License-Identifier: Apache-2.0
// Pairing a video with a capture for compensate, measure --capture, calibrate and pair: the
// video's per-frame magnification measured on a downscaled pass (each frame registered over the
// whole frame against frame 0 with measure's estimator), the library's mean scale of each
// queried frame of the video's size, aligned (FramePairing.h); or the plain offset that
// --frame-offset forces. Also the pairing's line on stderr and its CSV.
#ifndef FSC_VIDEO_PAIRING_VIDEO_PAIRING_H
#define FSC_VIDEO_PAIRING_VIDEO_PAIRING_H

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "io/FrameStack.h"
#include "pairing/FramePairing.h"
#include "pairing/QueriedFrames.h"

namespace fsc_video {

// Reads the capture at `path` and gives its queried frames (loadQueriedFrames), under
// `calibration` when set; returns kExitOk, kExitUnreadableInput or kExitNoCalibration with the
// reason in `error`.
int loadCaptureFrames(const std::string& path, const std::optional<FSC_INIT_STRUCT>& calibration,
                      std::vector<QueriedFrame>& frames, std::string& error);

// The downscaled pass registers frames of at most this many columns. At 320 a lens breathing
// five times what its capture says (the lens calibrate is run for: a 25 % zoom over the sweep)
// no longer registered against frame 0, and a wrong pairing passed; 640 holds it, at about
// twice the time of the pass.
constexpr int kPairingColumns = 640;

struct VideoSeries {
    cv::Size size;                          // the video's frame size
    std::vector<double> scale;              // per frame, whole-frame magnification to frame 0
    std::vector<double> presentationTimes;  // seconds per frame; empty when the input has none
};

// Reads the whole video at `path` into `series`; returns an exit status of ExitStatus.h and
// says what failed in `error`. Reports each frame read (Progress.h), of a total that counts
// `laterPasses` more passes over the video after this one.
// Frames `inHand`, when not null, are read instead (VideoInput::open).
int measureVideoSeries(const std::string& path, VideoSeries& series, std::string& error,
                       int laterPasses = 0, const FrameStack* inHand = nullptr);

// The library's mean scale of each queried frame, NaN for one whose input image frames of
// `size` cannot show (a frame of another stream): of that size where any frame has it, else
// scaled at its aspect ratio (a phone's recording of a scaled copy); with `crop` (input-image
// pixels, --video-crop), frames that show that part of it. The series the video is aligned
// with.
std::vector<double> queriedScales(const std::vector<QueriedFrame>& frames, cv::Size size,
                                  const std::optional<cv::Rect>& crop);

// Pairs `videoFrames` video frames with `frames`: by `forcedOffset` when given, else from the
// pictures (`series`, measured, showing the part `crop` of the input image where one is
// named). A capture whose lens hardly moves falls back to the
// presentation times or to offset 0 and sets `warning`; a video that can show no queried
// frame's input image (queriedScales) pairs by offset 0, so that the size refusal names the
// frame. Returns kExitOk, or
// kExitNotThisCapture (or kExitEstimatorFailed, when the registration failed on most frames)
// with the refusal in `error`.
int pairVideo(const std::vector<QueriedFrame>& frames, const VideoSeries& series,
              const std::optional<cv::Rect>& crop, long videoFrames,
              std::optional<long> forcedOffset, FramePairing& pairing, std::string& warning,
              std::string& error);

// The video at `path` measured into `series` (measureVideoSeries) and every frame of it paired
// with `frames` (pairVideo), or by the pairing CSV `pairingFile` when one is named
// (--use-pairing, PairingFile.h): the first pass of compensate, calibrate, pair and report;
// `inHand` as measureVideoSeries takes it.
int measureAndPairVideo(const std::string& path, const std::vector<QueriedFrame>& frames,
                        const std::optional<cv::Rect>& crop, std::optional<long> forcedOffset,
                        VideoSeries& series, FramePairing& pairing, std::string& warning,
                        std::string& error, const std::string& pairingFile = std::string(),
                        int laterPasses = 0, const FrameStack* inHand = nullptr);

// "offset 10, 3 frames dropped, 0 repeated, confidence 0.999 (from the pictures)".
std::string pairingWords(const FramePairing& pairing);

// "pairing: " and the words: the line on stderr.
std::string pairingLine(const FramePairing& pairing);

// The warning for a pairing with doubtful frames: how many, the first few with the error each
// risks. Empty when none is.
std::string doubtfulWarning(const FramePairing& pairing);

// What a pairing from the pictures found beside the frames' queried frames, said as notes and
// warnings (ErrorReport.h):
// the recording's cadence where it is not the capture's, the stretches of other pictures, and
// the doubtful frames. Returns kExitDoubtfulPairing when there are doubtful frames, else
// kExitOk. `times`: the recording's presentation times, for the cadence's rates.
int reportPairingFindings(const FramePairing& pairing, const std::vector<double>& times);

// One row per video frame: video_frame,queried_frame,capture_line,matched_scale,
// measured_scale,posterior,expected_error_ppm,outside (docs/video-output.md); the fields of
// an unpaired frame, measured_scale when the pictures were not measured, and the posterior and
// error of a pairing not found from the pictures, empty; outside is "before", "after" or
// "foreign" for a frame without a queried frame that the pictures place.
std::string pairingCsv(const FramePairing& pairing, const std::vector<QueriedFrame>& frames,
                       const VideoSeries& series);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_VIDEO_PAIRING_H
