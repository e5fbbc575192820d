// SPDX-License-Identifier: Apache-2.0
// Which sessions of a capture the frames of a video pair with. A capture may hold several
// sessions: one per FSCInit, and those of each process apart (a logcat capture of two camera
// processes). The frames queried are taken session after session, in the order the sessions
// open, and video frame k pairs with the (k + offset)-th of them; compensate and calibrate say
// which sessions that is, and where each session's frames start, so that --frame-offset can
// pick another.
#ifndef FSC_VIDEO_PAIRING_SESSION_PAIRING_H
#define FSC_VIDEO_PAIRING_SESSION_PAIRING_H

#include <string>
#include <vector>

#include "capture/LogcatEnvelope.h"
#include "pairing/QueriedFrames.h"

namespace fsc_video {

struct SessionSpan {
    int session = 0;                // 1-based FSCInit session of the capture
    int pid = fsc_capture::kNoPid;  // process of its lines
    long first = 0;                 // index of its first frame among the frames queried
    long count = 0;                 // frames it queries
    int width = 0;                  // w_input x h_input of its first frame with the whole
    int height = 0;                 // geometry; 0 x 0 when none has it
};

// The sessions of `frames`, in their order.
std::vector<SessionSpan> sessionSpans(const std::vector<QueriedFrame>& frames);

// Index in `spans` of the session of queried frame `index` (which must be one of them).
size_t sessionIndex(const std::vector<SessionSpan>& spans, long index);

// Where the frame numbers of the queried frames that video frames 0 to videoFrames - 1 pair
// with skip within a session: "the capture's frame numbers skip from 9 to 13 at video frame 10
// (session 1, line 120)", and how many skips there are after it. Video frames pair with
// queried frames by count, so if the log lost the lines of those frames (logcat drops lines
// under load) every later video frame pairs with another frame's answers; if the recording
// lacks them too, the pairing holds. Empty when the numbers run on without a gap. The numbers
// are compared in 64 bits: a frame number that wraps from 2147483647 on is a skip like any
// other, never an overflow.
std::string frameNumberGap(const std::vector<QueriedFrame>& frames, long offset, long videoFrames);

// "session 2 (pid 1234)".
std::string sessionName(const SessionSpan& span);

// The sessions that video frames 0 to videoFrames - 1 pair with, queried frames offset on:
// "video frames 0-23 pair with session 2 (pid 1234)", "; 24-30 with session 3 (...)" after it.
// Empty when no video frame pairs with a queried frame.
std::string pairingText(const std::vector<SessionSpan>& spans, long offset, long videoFrames);

// The line compensate and calibrate print for a capture of several sessions: "the capture
// holds 2 sessions; " and the pairing. Empty for a capture of one session.
std::string pairingNote(const std::vector<SessionSpan>& spans, long offset, long videoFrames);

// How many sessions those video frames pair with.
int sessionsPaired(const std::vector<SessionSpan>& spans, long offset, long videoFrames);

// The warning when they pair with more than one.
constexpr const char* kSeveralSessionsWarning =
    "the video pairs with frames of more than one session (a recording is one); --frame-offset "
    "picks the frames of one";

// For a video whose last frame pairs with a queried frame that its session follows with more:
// "ends before its capture: 14 frames, and session 1 queries 16 more after the last one they
// pair with (30 queried in the session, offset 0); ...". Empty when the video reaches the end
// of that session (another may follow) or its last frame pairs with no queried frame.
std::string shorterThanSession(const std::vector<SessionSpan>& spans, long offset,
                               long videoFrames);

// For a video of width x height that does not fit the session its offset points into: the
// sessions whose frames have that size, with the offset that starts at each, "; session 2
// (pid 1234) queries 320x240 from queried frame 10 on (--frame-offset 10)". Empty when none.
std::string offsetHint(const std::vector<SessionSpan>& spans, int width, int height, long offset);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_SESSION_PAIRING_H
