// SPDX-License-Identifier: Apache-2.0
// The frames a capture queries, in the order the camera pipeline asked for them, each with the
// library's answers that compensation needs: the warping scale list (feature 4), the input crop
// rectangle (feature 3) and the maximum scale (feature 7). The capture is replayed through the
// library (the shared capture library's session rebuilding); nothing here recomputes a result.
#ifndef FSC_VIDEO_PAIRING_QUERIED_FRAMES_H
#define FSC_VIDEO_PAIRING_QUERIED_FRAMES_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

#include "capture/Capture.h"
#include "capture/LogcatEnvelope.h"

namespace fsc_video {

struct QueriedFrame {
    int session = 0;                       // 1-based FSCInit session of the capture
    int pid = fsc_capture::kNoPid;         // process of the session's lines
    int line = 0;                          // capture line of the query the answers belong to
    FSC_FRAME_INFO_STRUCT frame = {};      // the frame's geometry as queried
    bool hasGeometry = false;              // all ten fields known (feature 3 or 4 query)
    FSC_SCALE_LIST_STRUCT scaleList = {};  // feature 4: 19 boundary scales, millionths
    FSC_CROP_RESULT_STRUCT crop = {};      // feature 3: crop rectangles, 1/256 pixel
    float meanScale = 0.0f;                // feature 5, thisScale (plain ratio)
    float maxScale = 0.0f;                 // feature 7, maxScale in force (plain ratio)
};

enum class CaptureLoad { kOk, kUnreadable, kNoCalibration };

// Replays a capture that has been read through the library and gives its queried frames.
// Consecutive queries of one frame number in one session (a pipeline asks for the scale list,
// the crop and the remaining size of a frame in turn) are one queried frame; its answers come
// from the first of them that carries the whole geometry.
std::vector<QueriedFrame> queriedFramesOf(const fsc_capture::Capture& capture);

// Reads the capture at `path` and gives its queried frames (queriedFramesOf). `calibration`,
// when not null, replaces the calibration of every session (and the
// debug override values the capture logged, which would otherwise be served again), and opens
// a session for a capture without calibration lines (CaptureRecalibration.h).
CaptureLoad loadQueriedFrames(const std::string& path, const FSC_INIT_STRUCT* calibration,
                              std::vector<QueriedFrame>& frames, std::string& error);

// The library's answers for frames the capture does not query: the `before` frame numbers
// before the first queried frame with the whole geometry, and the `after` ones after the last,
// asked of the replayed session as the pipeline would have asked for them (the same geometry
// and exposure, at that point of the session: the AF updates logged before the first query are
// applied, and none after the last). A recording that starts before the capture, or goes on
// after it, shows those frames; the lens rests there. beforeFrames[m - 1] is the frame m
// before the first; afterFrames[m - 1] the frame m after the last. Frame numbers stay within
// the int32 counter, so fewer may come back than asked for.
struct OutsideFrames {
    std::vector<QueriedFrame> before;
    std::vector<QueriedFrame> after;
};

CaptureLoad loadOutsideFrames(const std::string& path, const FSC_INIT_STRUCT* calibration,
                              long before, long after, OutsideFrames& outside, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_QUERIED_FRAMES_H
