// SPDX-License-Identifier: Apache-2.0
// Rebuilds each session of a capture through the public interface of the library, exactly as a
// host would, and compares the results the capture logged with the recomputed ones.
//
// SessionReplayer is a CaptureListener: it replays every step as the reader passes it on, with
// one live instance per open session, and hands each result to a ReplayListener at once, so a
// capture of any size is replayed in the memory of its open sessions. replayCapture replays a
// whole Capture on top of it and keeps every result.
#ifndef FSC_CAPTURE_REPLAY_H
#define FSC_CAPTURE_REPLAY_H

#include <fsc/NUVFSC.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "capture/LibraryLog.h"

namespace fsc_capture {

// One logged value that the replay did not reproduce.
struct ResultDifference {
    std::string field;             // "thisScale", "maxScale" or "resultRatio"
    std::string logged;            // as the capture shows it
    std::string recomputed;        // as the library prints it
    std::vector<long long> lines;  // the capture lines that show this logged value
};

struct QueryResult {
    long long line = 0;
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
    std::vector<ResultDifference> mismatches;
};

// "FIELD logged VALUE, recomputed VALUE (lines ...)".
std::string describeDifference(const ResultDifference& difference);

struct AfUpdateResult {
    long long line = 0;
    FSC_AF_UPDATE_STRUCT update = {};
    bool hasOverrides = false;      // the capture logged override values for it
    bool overridesFollowed = true;  // the replay printed the same override values
    std::string difference;
    OverrideValues loggedOverrides;   // when hasOverrides
    bool replayPrinted = false;       // the replay's own override lines were printed
    OverrideValues printedOverrides;  // when replayPrinted
    std::vector<std::string> served;  // properties served for this update, "key=value"
};

struct SessionResult {
    const Session* session = nullptr;
    float initialMaxScale = 0.0f;           // feature 7 right after FSCInit
    std::vector<std::string> warnings;      // calibration checks, of FSCInit and of overrides
    size_t initWarnings = 0;                // the first ones of `warnings`, FSCInit's
    std::vector<QueryResult> queries;       // kept by replayCapture only
    std::vector<AfUpdateResult> afUpdates;  // kept by replayCapture only
    long long queryCount = 0;
    long long afUpdateCount = 0;
    long long cropRatioUpdates = 0;
    long long loggedResults = 0;  // queries with results in the capture
    long long reproducedResults = 0;
    long long overrideUpdates = 0;  // AF updates with logged override values
    long long followedOverrides = 0;
    std::vector<std::string> failures;  // unexpected result codes
};

struct ReplayResult {
    std::vector<SessionResult> sessions;
    long long loggedResults = 0;
    long long reproducedResults = 0;
    long long overrideUpdates = 0;
    long long followedOverrides = 0;
    long long failures = 0;
};

// Receives the results of a replay as they are computed. A SessionResult is valid from
// sessionStarted to the end of sessionFinished; its counts are kept up to date meanwhile.
class ReplayListener {
  public:
    virtual ~ReplayListener() = default;
    virtual void sessionStarted(const SessionResult& /*session*/) {}
    virtual void afUpdateReplayed(const SessionResult& /*session*/,
                                  const AfUpdateResult& /*update*/) {}
    virtual void queryReplayed(const SessionResult& /*session*/, const QueryResult& /*query*/) {}
    virtual void sessionFinished(const SessionResult& /*session*/) {}
};

class SessionReplayer : public CaptureListener {
  public:
    explicit SessionReplayer(ReplayListener& listener);
    ~SessionReplayer() override;
    SessionReplayer(const SessionReplayer&) = delete;
    SessionReplayer& operator=(const SessionReplayer&) = delete;

    void sessionOpened(const Session& session) override;
    void stepRead(const Session& session, const Step& step) override;
    void sessionClosed(const Session& session) override;

    // Sums over the sessions finished so far; `sessions` stays empty.
    const ReplayResult& totals() const { return totals_; }

  private:
    class Live;
    ReplayListener& listener_;
    LibraryLog log_;                                   // the library's lines while the replay runs
    unsigned servedProperties_ = 0;                    // override properties set, by field
    std::map<long long, std::unique_ptr<Live>> live_;  // by session number
    ReplayResult totals_;
};

// Replays every session of `capture`; the results point into it.
ReplayResult replayCapture(const Capture& capture);

// Text of a result the way the library prints it with %f.
std::string formatLikeLog(float value);

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_REPLAY_H
