// SPDX-License-Identifier: Apache-2.0
// Reads one line of a capture. The line's logcat form (brief, tag, time, threadtime, process,
// long, raw, or the host stand-in's "<level>/<tag>: " form) says where its tag, process id and
// message stand; a line counts as the library's only when the tag in that place is "AppFSC" or
// "AlgoFSC" (raw lines carry no tag: there the message itself must begin with a format of the
// library). The fields are taken out by the library's own printf formats.
#ifndef FSC_CAPTURE_CAPTURE_LINE_H
#define FSC_CAPTURE_CAPTURE_LINE_H

#include <string>
#include <string_view>

#include "capture/LogcatEnvelope.h"

namespace fsc_capture {

// What a message of the library means to the replay.
enum class MessageKind {
    kCalibrationRatios,  // "algo (%p) macro_to_inf_ratio(%d) max_cropped_ratio(%d)"
    kCalibrationDacs,    // "dac_Inf(%d) dac_Macro(%d) af_table_start(%d) af_table_end(%d)"
    kCalibrationTimes,   // "readout_time_mus(%d) af_time_mus(%d)"
    kCropRatioUpdate,    // "updateDacToScalePolynomial_ALL: %d", feature 1
    kAfUpdate,           // "updateDAC_ALL: %d,%d,%d", feature 2
    kOverrideRatios,     // first "fsc.debug:" line of the debug overrides
    kOverrideTable,      // second "fsc.debug:" line of the debug overrides
    kScaleListQuery,     // "ScaleList_ALL: ...", a feature-4 query
    kMdpCropQuery,       // "MdpCrop_ALL: ...", a feature-3 query
    kCropRemainQuery,    // "CropRemain_ALL: ...", a feature-8 query with its results
    kCropRemainResult,   // "CropRemain: thisScale(%f) maxScale(%f) resultRatio(%d)"
    kDestructor,         // "[AppFSC] destructor %p": the instance and its provider are gone
    kOther,              // a line of the library that plays no part in the replay
};

constexpr int kMaxIntFields = 10;
constexpr int kMaxTextFields = 2;

// The text fields point into the line read, and are valid as long as it is.
struct Message {
    MessageKind kind = MessageKind::kOther;
    bool debugOnly = false;        // written only while the debug switch is on
    int ints[kMaxIntFields] = {};  // the %d fields, in order
    int intCount = 0;
    std::string_view texts[kMaxTextFields];  // the %f fields, as printed
    int textCount = 0;
    std::string_view pointer;  // the %p field, as printed (a provider's address)
};

enum class LineClass {
    kForeign,      // not a line of the library (another tag, or no message of ours)
    kFraming,      // the log's own framing: a header or separator line of the long form
    kMessage,      // a message of the library, read completely
    kUnparseable,  // looks like the library's but does not read: truncated, garbled, unknown
};

// The message points into the line read.
struct ParsedLine {
    LineClass lineClass = LineClass::kForeign;
    Message message;
    std::string reason;  // why an unparseable line did not read
    int pid = kNoPid;    // process id of the line's envelope
};

// Reads a message of the library without an envelope, as the library formatted it.
bool parseMessage(std::string_view message, Message& result);

// Classifies the lines of one capture in order; trailing blanks (and a line end left on the line)
// are ignored. A header of the long form ("[ time pid: tid L/tag ]") reads as framing, and the
// message lines up to the next blank line get the tag and pid of the header above them. Once a
// line with a tag has been read, a line without one is another program's: raw lines count
// only in a raw capture.
class CaptureLineReader {
  public:
    ParsedLine read(std::string_view line);

  private:
    bool inLongEntry_ = false;  // lines up to the next blank line belong to a long header
    bool longEntryOurs_ = false;
    int longEntryPid_ = kNoPid;
    bool sawEnvelope_ = false;
};

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_CAPTURE_LINE_H
