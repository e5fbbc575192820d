// Rebuilds each session of a capture through the public interface of the library, exactly as a
// host would, and compares the results the capture logged with the recomputed ones.
#ifndef FSC_CAPTURE_REPLAY_H
#define FSC_CAPTURE_REPLAY_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

#include "Capture.h"

namespace fsc_tools {

struct QueryResult {
    int line = 0;
    QueryKind kind = QueryKind::kScaleList;
    FSC_FRAME_INFO_STRUCT frame = {};
    bool hasGeometry = false;              // crop rectangles only with the whole geometry
    float meanScale = 0.0f;                // feature 5, thisScale
    float maxScale = 0.0f;                 // feature 7, maxScale in force at the query
    float remainRatio = 0.0f;              // feature 8, millionths stored as a float
    FSC_SCALE_LIST_STRUCT scaleList = {};  // feature 4, millionths
    FSC_CROP_RESULT_STRUCT crop = {};      // feature 3, 1/256 pixel
    FSC_CROP_RESULT_STRUCT minCrop = {};   // feature 6, 1/256 pixel
    std::vector<LoggedCropRemain> logged;  // what the capture logged for this query
    bool reproduced = true;                // every logged value equals the recomputed one
    std::vector<std::string> differences;
};

struct AfUpdateResult {
    int line = 0;
    FSC_AF_UPDATE_STRUCT update = {};
    bool hasOverrides = false;      // the capture logged override values for it
    bool overridesFollowed = true;  // the replay printed the same override values
    std::string difference;
    std::vector<std::string> served;  // properties served for this update, "key=value"
};

struct SessionResult {
    const Session* session = nullptr;
    float initialMaxScale = 0.0f;       // feature 7 right after FSCInit
    std::vector<std::string> warnings;  // calibration checks, of FSCInit and of overrides
    std::vector<QueryResult> queries;
    std::vector<AfUpdateResult> afUpdates;
    int cropRatioUpdates = 0;
    int loggedResults = 0;  // queries with results in the capture
    int reproducedResults = 0;
    int overrideUpdates = 0;  // AF updates with logged override values
    int followedOverrides = 0;
    std::vector<std::string> failures;  // unexpected result codes
};

struct ReplayResult {
    std::vector<SessionResult> sessions;
    int loggedResults = 0;
    int reproducedResults = 0;
    int overrideUpdates = 0;
    int followedOverrides = 0;
    int failures = 0;
};

// Replays every session of `capture`; the results point into it.
ReplayResult replayCapture(const Capture& capture);

// Text of a result the way the library prints it with %f.
std::string formatLikeLog(float value);

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_REPLAY_H
