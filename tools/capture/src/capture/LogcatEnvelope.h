// SPDX-License-Identifier: Apache-2.0
// The envelope logcat puts around a message, in each of its forms: where the tag, the process
// id and the message stand. brief and tag ("L/tag(pid): ", "L/tag: ", also the host stand-in's
// form), time (a time stamp, then brief), threadtime ("stamp [uid] pid tid L tag : "), process
// ("L(pid) message  (tag)") and the header line of long ("[ stamp pid: tid L/tag ]", whose
// message follows on the next lines). A line in none of them (raw) has no envelope.
#ifndef FSC_CAPTURE_LOGCAT_ENVELOPE_H
#define FSC_CAPTURE_LOGCAT_ENVELOPE_H

#include <string_view>

namespace fsc_capture {

constexpr int kNoPid = -1;  // the line's form carries no process id

enum class EnvelopeKind { kNone, kTagged, kLongHeader };

struct Envelope {
    EnvelopeKind kind = EnvelopeKind::kNone;
    std::string_view tag;
    std::string_view message;
    int pid = kNoPid;
};

// The envelope of a line whose line end is cut off; kNone for a raw line.
Envelope readEnvelope(std::string_view line);

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_LOGCAT_ENVELOPE_H
