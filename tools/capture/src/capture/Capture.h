// SPDX-License-Identifier: Apache-2.0
// A capture read into sessions: each FSCInit's calibration followed by the crop-ratio updates,
// AF updates (with the debug override values logged for them) and queries, in capture order.
// Sessions are kept apart per process: every process id of the capture's line form is a
// stream of its own, and a form without a process id is one stream.
//
// CaptureReader reads line by line and hands every session and step to a listener as soon as
// it is complete, keeping only what the open sessions still wait for; readCapture collects a
// whole capture on top of it.
#ifndef FSC_CAPTURE_CAPTURE_H
#define FSC_CAPTURE_CAPTURE_H

#include <fsc/NUVFSC.h>

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/CaptureLine.h"
#include "capture/OverrideFields.h"

namespace fsc_capture {

// What the capture logged as the result of a feature-8 query.
struct LoggedCropRemain {
    std::string thisScale;  // %f
    std::string maxScale;   // %f
    int resultRatio = 0;    // millionths
    long long line = 0;     // line the values were read from
};

enum class QueryKind { kScaleList, kMdpCrop, kCropRemain };

// A feature-1 update: max_cropped_ratio in 1/10000.
struct CropRatioStep {
    int maxCroppedRatio = 0;
};

// A feature-2 update and, when the capture shows them, the override values printed while the
// library handled it.
struct AfUpdateStep {
    FSC_AF_UPDATE_STRUCT update = {};
    bool hasOverrides = false;
    OverrideValues overrides;
    long long overridesLine = 0;
};

// A query; a feature-8 query carries only the five fields of its record.
struct QueryStep {
    QueryKind kind = QueryKind::kScaleList;
    FSC_FRAME_INFO_STRUCT frame = {};
    bool hasGeometry = false;              // all ten fields of the frame are known
    std::vector<LoggedCropRemain> logged;  // the results the capture shows for this query
};

struct Step {
    long long line = 0;  // 1-based line of the capture
    std::variant<CropRatioStep, AfUpdateStep, QueryStep> action;
};

struct Session {
    long long number = 0;           // 1-based, in the order the sessions open
    int pid = kNoPid;               // process of the session's lines
    long long calibrationLine = 0;  // line of the first calibration line
    FSC_INIT_STRUCT init = {};
    bool debugEnabled = false;  // the capture shows lines written only under the debug switch
    // Calibration lines the capture lacks for this session, whose fields came from the
    // calibration given to the reader instead ("algo (...)", "dac_Inf(...)", ...); all three
    // when the capture shows no FSCInit before the session's first line.
    std::vector<std::string> suppliedLines;
    std::string provider;     // the provider's address in the "algo (%p)" line, when logged
    std::vector<Step> steps;  // filled by readCapture; a CaptureReader passes them on instead
};

struct LineNote {
    long long line = 0;
    std::string text;  // the line as read
    std::string reason;
};

// The three lines FSCInit writes, in their order.
constexpr int kCalibrationLineCount = 3;
extern const char* const kCalibrationLineNames[kCalibrationLineCount];

// Counts are 64-bit: a capture of newlines alone compresses a billion lines into a few MB.
struct Capture {
    long long lineCount = 0;
    long long libraryLines = 0;  // lines read as the library's messages
    long long foreignLines = 0;  // lines of other programs, skipped
    long long framingLines = 0;  // header and separator lines of the long form, of no program
    std::vector<LineNote> unparseable;
    long long unparseableCount = 0;  // may exceed unparseable.size() when notes are capped
    std::vector<LineNote> problems;  // readable lines that do not fit a session
    long long problemCount = 0;
    long long linesBeforeCalibration = 0;  // replayable lines no calibration precedes, not replayed
    long long firstLineBeforeCalibration = 0;
    long long resultsNotReplayed = 0;   // logged feature-8 results among those lines, one per query
    long long resultsWithoutQuery = 0;  // logged feature-8 results whose query line is missing
    long long calibrationLinesSeen[kCalibrationLineCount] = {};  // how often each line occurs
    long long sessionCount = 0;
    std::vector<Session> sessions;  // filled by readCapture
};

// Receives a capture's sessions while it is read. A session stays valid from sessionOpened to
// the end of sessionClosed, and its fields (debugEnabled) are kept up to date meanwhile.
class CaptureListener {
  public:
    virtual ~CaptureListener() = default;
    virtual void sessionOpened(const Session& session) = 0;
    virtual void stepRead(const Session& session, const Step& step) = 0;
    virtual void sessionClosed(const Session& session) = 0;
};

struct ReadOptions {
    // A calibration for lines that no complete calibration of their process precedes (a
    // capture whose logging started after FSCInit), and for the missing lines of an incomplete
    // one.
    bool hasFallback = false;
    FSC_INIT_STRUCT fallback = {};
    size_t maxNotes = static_cast<size_t>(-1);  // unparseable lines and problems kept in full
};

class CaptureReader {
  public:
    explicit CaptureReader(CaptureListener& listener, ReadOptions options = ReadOptions());
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // The next line of the capture, without its end. `cut` marks a line that was cut short.
    void addLine(std::string_view text, bool cut = false);
    // The same for a line that a CaptureLineReader of the caller's, fed every line of the
    // capture in order, has read into `parsed` (a capture goes through one of the two only).
    void addClassifiedLine(std::string_view text, bool cut, ParsedLine& parsed);
    // Closes the sessions still open; call once after the last line.
    void finish();

    // Counts and notes so far; its `sessions` stays empty.
    const Capture& capture() const { return capture_; }

  private:
    class Stream;
    using StreamMap = std::map<int, std::unique_ptr<Stream>>;
    StreamMap::iterator streamOf(int pid);
    void problem(long long line, std::string_view text, const std::string& reason);

    CaptureListener& listener_;
    ReadOptions options_;
    Capture capture_;
    CaptureLineReader lines_;
    StreamMap streams_;  // the processes with a session open or a calibration being read
    bool finished_ = false;
};

// Reads a whole capture from a stream, a line at each "\n".
Capture readCapture(std::istream& input, const ReadOptions& options = ReadOptions());

// Reads the whole capture at `path` ("-": standard input) as fsc-replay reads it: plain or
// gzip-compressed, any line end (CaptureInput.h). False, with the reason in `error`, when it
// cannot be opened or read to its end.
bool readCaptureFile(const std::string& path, Capture& capture, std::string& error,
                     const ReadOptions& options = ReadOptions());

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_CAPTURE_H
