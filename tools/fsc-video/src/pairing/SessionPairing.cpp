// SPDX-License-Identifier: Apache-2.0
// Sessions a video pairs with (see SessionPairing.h).
#include "pairing/SessionPairing.h"

#include <algorithm>

namespace fsc_video {

// Groups the queried frames into runs of one session and relates those runs to a video by its
// offset: video frame k meets queried frame k + offset. The spans sessionSpans builds lie end to
// end from index 0, and the other functions that take spans rely on that order. Most of them cut
// each span to the video's frames and word the result for the user, with an empty string where
// there is nothing to say. frameNumberGap works on the frames themselves, since the spans do not
// keep frame numbers.
std::vector<SessionSpan> sessionSpans(const std::vector<QueriedFrame>& frames) {
    std::vector<SessionSpan> spans;
    for (size_t i = 0; i < frames.size(); ++i) {
        const QueriedFrame& f = frames[i];
        if (spans.empty() || spans.back().session != f.session) {
            // The count starts at 0 because the line below counts this first frame as well.
            spans.push_back({f.session, f.pid, static_cast<long>(i), 0, 0, 0});
        }
        SessionSpan& span = spans.back();
        ++span.count;
        // A width of 0 marks a span that has no size yet; later frames of another size do not
        // change it.
        if (span.width == 0 && f.hasGeometry) {
            span.width = f.frame.w_input;
            span.height = f.frame.h_input;
        }
    }
    return spans;
}

// Finds the last span that starts at or before `index`: with spans starting at 0, 10 and 30, index
// 29 gives 1 and index 30 gives 2. An index past the end gives the last span, and empty `spans`
// give 0, so callers check the range first.
size_t sessionIndex(const std::vector<SessionSpan>& spans, long index) {
    size_t i = 0;
    while (i + 1 < spans.size() && index >= spans[i + 1].first) {
        ++i;
    }
    return i;
}

std::string frameNumberGap(const std::vector<QueriedFrame>& frames, long offset, long videoFrames) {
    std::string first;
    int skips = 0;
    const long end = std::min(static_cast<long>(frames.size()), offset + videoFrames);
    // Starts one past the first paired frame, so that both frames compared are paired with the
    // video. With offset 5 and 10 video frames, the pairs run from 5 and 6 to 13 and 14.
    for (long i = std::max(offset, 0L) + 1; i < end; ++i) {
        const QueriedFrame& before = frames[static_cast<size_t>(i - 1)];
        const QueriedFrame& after = frames[static_cast<size_t>(i)];
        // Any step other than one up counts, a repeated or falling number too; a change of session
        // does not.
        if (before.session != after.session ||
            static_cast<long long>(after.frame.requestFrameNum) ==
                static_cast<long long>(before.frame.requestFrameNum) + 1) {
            continue;
        }
        // Only the first skip is worded, the rest are counted. The video frame named is the one
        // after the skip: i = 15 at offset 5 is video frame 10.
        if (skips++ == 0) {
            first = "the capture's frame numbers skip from " +
                    std::to_string(before.frame.requestFrameNum) + " to " +
                    std::to_string(after.frame.requestFrameNum) + " at video frame " +
                    std::to_string(i - offset) + " (session " + std::to_string(after.session) +
                    ", line " + std::to_string(after.line) + ")";
        }
    }
    if (skips > 1) {
        first += " and " + std::to_string(skips - 1) + " more time" + (skips > 2 ? "s" : "");
    }
    return first;
}

std::string sessionName(const SessionSpan& span) {
    std::string name = "session " + std::to_string(span.session);
    if (span.pid != fsc_capture::kNoPid) {
        name += " (pid " + std::to_string(span.pid) + ")";
    }
    return name;
}

std::string pairingText(const std::vector<SessionSpan>& spans, long offset, long videoFrames) {
    std::string text;
    for (const SessionSpan& span : spans) {
        // Video frames whose queried frame, k + offset, lies in this session.
        const long from = std::max(span.first - offset, 0L);
        // Both ends are inclusive. A span of 20 frames from 10 on, at offset 4 with 24 video
        // frames, gives 6 to 23. A span that ends before the offset or starts after the video
        // gives from > to.
        const long to = std::min(span.first + span.count - offset, videoFrames) - 1;
        if (from > to) {
            continue;
        }
        const std::string range =
            from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
        text += text.empty() ? "video frame" + std::string(from == to ? " " : "s ") + range +
                                   " pair with " + sessionName(span)
                             : "; " + range + " with " + sessionName(span);
    }
    return text;
}

std::string pairingNote(const std::vector<SessionSpan>& spans, long offset, long videoFrames) {
    if (spans.size() < 2) {
        return {};
    }
    const std::string pairing = pairingText(spans, offset, videoFrames);
    return "the capture holds " + std::to_string(spans.size()) + " sessions; " +
           (pairing.empty() ? "no video frame pairs with any of them" : pairing);
}

// Uses the same range as pairingText, with an exclusive end, so the two must change together.
int sessionsPaired(const std::vector<SessionSpan>& spans, long offset, long videoFrames) {
    int paired = 0;
    for (const SessionSpan& span : spans) {
        if (std::max(span.first - offset, 0L) <
            std::min(span.first + span.count - offset, videoFrames)) {
            ++paired;
        }
    }
    return paired;
}

std::string shorterThanSession(const std::vector<SessionSpan>& spans, long offset,
                               long videoFrames) {
    const long last = videoFrames - 1 + offset;  // the queried frame the last video frame meets
    // Past this check `last` is a queried frame, as sessionIndex requires.
    if (spans.empty() || videoFrames < 1 || last < 0 ||
        last >= spans.back().first + spans.back().count) {
        return {};
    }
    const SessionSpan& span = spans[sessionIndex(spans, last)];
    // With 20 video frames at offset 4, `last` is 23; in a session of 20 frames from 10 on, 10 +
    // 20 - 1 - 23 leaves 6 more.
    const long after = span.first + span.count - 1 - last;
    if (after <= 0) {
        return {};
    }
    return "ends before its capture: " + std::to_string(videoFrames) + " frames, and " +
           sessionName(span) + " queries " + std::to_string(after) + " more after the last one " +
           "they pair with (" + std::to_string(span.count) + " queried in the session, offset " +
           std::to_string(offset) + "); a recording cut short, or the log of a longer one";
}

// The text opens with a separator because it is meant to follow another message. The session that
// already starts at `offset` is left out, as naming it would change nothing.
std::string offsetHint(const std::vector<SessionSpan>& spans, int width, int height, long offset) {
    std::string text;
    for (const SessionSpan& span : spans) {
        if (span.width == width && span.height == height && span.first != offset) {
            text += "; " + sessionName(span) + " queries " + std::to_string(width) + "x" +
                    std::to_string(height) + " from queried frame " + std::to_string(span.first) +
                    " on (--frame-offset " + std::to_string(span.first) + ")";
        }
    }
    return text;
}

}  // namespace fsc_video
