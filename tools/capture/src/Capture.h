// A capture read into sessions: each FSCInit's calibration followed by the crop-ratio updates,
// AF updates (with the debug override values logged for them) and queries, in capture order.
#ifndef FSC_CAPTURE_CAPTURE_H
#define FSC_CAPTURE_CAPTURE_H

#include <fsc/NUVFSC.h>

#include <istream>
#include <string>
#include <vector>

namespace fsc_tools {

// The seven values the debug overrides print, as printed ("fsc.debug:" lines).
struct OverrideValues {
    std::string macroToInfRatio;  // %.4f, plain ratio
    std::string maxCroppedRatio;  // %.4f, plain ratio
    int dacInf = 0;               // DAC code
    int dacMacro = 0;             // DAC code
    int afTableStart = 0;         // DAC code
    int afTableEnd = 0;           // DAC code
    std::string afTimeMus;        // %f, µs
};

// What the capture logged as the result of a feature-8 query.
struct LoggedCropRemain {
    std::string thisScale;  // %f
    std::string maxScale;   // %f
    int resultRatio = 0;    // millionths
    int line = 0;           // line the values were read from
};

enum class QueryKind { kScaleList, kMdpCrop, kCropRemain };

struct Step {
    enum class Kind { kCropRatioUpdate, kAfUpdate, kQuery };
    Kind kind = Kind::kQuery;
    int line = 0;  // 1-based line of the capture

    // kCropRatioUpdate: max_cropped_ratio in 1/10000.
    int maxCroppedRatio = 0;

    // kAfUpdate: the update and, when the capture shows them, the override values printed while
    // the library handled it.
    FSC_AF_UPDATE_STRUCT afUpdate = {};
    bool hasOverrides = false;
    OverrideValues overrides;
    int overridesLine = 0;

    // kQuery: the frame; a feature-8 query carries only the five fields of its record.
    QueryKind queryKind = QueryKind::kScaleList;
    FSC_FRAME_INFO_STRUCT frame = {};
    bool hasGeometry = false;              // all ten fields of the frame are known
    std::vector<LoggedCropRemain> logged;  // the results the capture shows for this query
};

struct Session {
    int number = 0;           // 1-based
    int calibrationLine = 0;  // line of the first calibration line
    FSC_INIT_STRUCT init = {};
    bool debugEnabled = false;  // the capture shows lines written only under the debug switch
    std::vector<Step> steps;
};

struct LineNote {
    int line = 0;
    std::string text;  // the line as read
    std::string reason;
};

struct Capture {
    int lineCount = 0;
    int libraryLines = 0;  // lines read as the library's messages
    int foreignLines = 0;  // lines of other programs, skipped
    std::vector<LineNote> unparseable;
    std::vector<LineNote> problems;  // readable lines that do not fit a session
    int linesBeforeCalibration = 0;  // replayable lines before the first calibration
    int firstLineBeforeCalibration = 0;
    std::vector<Session> sessions;
};

// Reads a whole capture.
Capture readCapture(std::istream& input);

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_CAPTURE_H
