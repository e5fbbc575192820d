// SPDX-License-Identifier: Apache-2.0
// A capture and its replay as plain rows for Python: what the capture library read (sessions per
// process, their AF updates, crop-ratio updates, queries and logged results) and what its replay
// through the library recomputed. CaptureBridge.cpp is the module's one contact with the capture
// library's own types, which it converts into these.
#ifndef FSC_PYTHON_CAPTURE_BRIDGE_H
#define FSC_PYTHON_CAPTURE_BRIDGE_H

#include <fsc/NUVFSC.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fsc_python {

// What the library keeps per process, kept across a replay or a calibration check: its five
// process-wide globals and the properties it reads (the debug switch, the log level, the seven
// overrides). Each replayed session puts its own copy in place and the last one stays behind,
// debug switch on, and the replay and the check clear the properties; an instance of the
// caller's that lives on would take that calibration from them at its next lens move, and
// overrides loaded from FSC_PROPERTIES would be gone.
class LibraryStateKept {
  public:
    LibraryStateKept();
    ~LibraryStateKept();
    LibraryStateKept(const LibraryStateKept&) = delete;
    LibraryStateKept& operator=(const LibraryStateKept&) = delete;

  private:
    unsigned char enableDebug_ = 0;
    float macroToInfRatio_ = 0.0f;
    float maxCroppedRatio_ = 0.0f;
    int dacInf_ = 0;
    int dacMacro_ = 0;
    std::vector<std::pair<std::string, std::string>> properties_;  // the ones set, key and value
};

// The rows below are numpy records (CaptureBinding.cpp): int32 and float fields, flags as bool.
struct AfUpdateRow {
    int32_t line;        // line of the capture, from 1
    int32_t frame;       // requestFrameNum
    int32_t percent;     // rollingShutterPercentage
    int32_t dac;         // targetDAC
    bool has_overrides;  // the capture logged debug-override values for it
};

struct CropRatioRow {
    int32_t line;
    int32_t max_cropped_ratio;  // 1/10000
};

struct QueryRow {
    int32_t line;
    int32_t feature;  // 4 (ScaleList_ALL), 3 (MdpCrop_ALL) or 8 (CropRemain_ALL)
    int32_t frame;
    int32_t exposure_us;
    int32_t w_sensor_out;
    int32_t h_sensor_out;
    int32_t x_sensor_crop;
    int32_t y_sensor_crop;
    int32_t w_sensor_crop;
    int32_t h_sensor_crop;
    int32_t w_input;
    int32_t h_input;
    bool has_geometry;  // all ten frame fields are known (a feature-8 query carries five)
};

// One CropRemain_ALL line the capture logged for a query.
struct LoggedRow {
    int32_t line;
    int32_t query_line;
    int32_t frame;
    double this_scale;     // as printed with %f, read back
    double max_scale;      // likewise
    int32_t result_ratio;  // millionths
};

struct Note {
    int line;
    std::string text;
    std::string reason;
};

struct SessionData {
    int number = 0;
    bool hasPid = false;
    int pid = 0;
    int calibrationLine = 0;
    FSC_INIT_STRUCT calibration = {};
    bool debugEnabled = false;
    std::vector<std::string> suppliedLines;
    std::vector<AfUpdateRow> afUpdates;
    std::vector<CropRatioRow> cropRatioUpdates;
    std::vector<QueryRow> queries;
    std::vector<LoggedRow> logged;
};

struct CaptureCounts {
    int lines = 0;
    int libraryLines = 0;
    int foreignLines = 0;
    int framingLines = 0;
    int unparseableLines = 0;
    int problemLines = 0;
    int linesBeforeCalibration = 0;
    int resultsNotReplayed = 0;
    int resultsWithoutQuery = 0;
    std::vector<Note> unparseable;
    std::vector<Note> problems;
};

struct CaptureData {
    std::shared_ptr<const void> source;  // the capture as the capture library read it
    CaptureCounts counts;
    std::vector<SessionData> sessions;
};

// Reads the capture at `path` as fsc-replay does (plain or gzip, any line form it reads, one
// session per process and FSCInit). `fallback`, when not null, is the calibration of lines no
// FSCInit precedes (fsc-replay's --calibration). False with the reason when it cannot be read.
bool readCapture(const std::string& path, const FSC_INIT_STRUCT* fallback, CaptureData& capture,
                 std::string& error);

// One query replayed: what the library recomputed, and whether it reproduces what was logged.
struct ResultRow {
    int32_t line;
    int32_t feature;
    int32_t frame;
    int32_t exposure_us;
    float mean_scale;                          // feature 5
    float max_scale;                           // feature 7 in force at the query
    float remain_ratio;                        // feature 8, millionths in a float
    int32_t scale_list[FSC_SCALE_LIST_COUNT];  // feature 4, millionths
    int32_t crop[8];                           // feature 3, 1/256 px, with the whole geometry
    int32_t min_crop[8];                       // feature 6, likewise
    bool has_geometry;
    bool logged;      // the capture logged results for it
    bool reproduced;  // every logged value equals the recomputed one (true without any)
};

// The replayed queries of one feature each, the fields that feature's log line carries and
// what the library answers to it.

// ScaleList_ALL queries: feature 4.
struct ScaleListResultRow {
    int32_t line;
    int32_t frame;
    int32_t exposure_us;
    FSC_CROP_GEOMETRY_STRUCT geometry;         // pixels
    int32_t scale_list[FSC_SCALE_LIST_COUNT];  // millionths
};

// CropRemain_ALL queries: feature 8, with the scales its line logs beside the ratio.
struct CropRemainResultRow {
    int32_t line;
    int32_t frame;
    int32_t exposure_us;
    int32_t h_sensor_out;
    int32_t y_sensor_crop;
    int32_t h_sensor_crop;
    float mean_scale;    // feature 5, the line's thisScale
    float max_scale;     // feature 7, its maxScale
    float remain_ratio;  // feature 8, millionths in a float; its resultRatio
    bool logged;
    bool reproduced;
};

// MdpCrop_ALL queries: feature 3's rectangles, and feature 6's for the same geometry.
struct CropResultRow {
    int32_t line;
    int32_t frame;
    int32_t exposure_us;
    FSC_CROP_GEOMETRY_STRUCT geometry;  // pixels
    FSC_CROP_RESULT_STRUCT crop;        // feature 3, 1/256 px
    FSC_CROP_RESULT_STRUCT min_crop;    // feature 6, 1/256 px
};

struct AfReplayRow {
    int32_t line;
    int32_t frame;
    int32_t percent;
    int32_t dac;
    bool has_overrides;
    bool overrides_followed;  // the replay printed the logged override values
};

struct Mismatch {
    int queryLine = 0;
    int frame = 0;
    std::string field;       // thisScale, maxScale or resultRatio
    std::string logged;      // as the capture shows it
    std::string recomputed;  // as the library prints it
    std::vector<int> lines;  // the capture lines that show the logged value
    std::string text;        // fsc-replay's words for it
};

struct SessionReplayData {
    int number = 0;
    float initialMaxScale = 0.0f;
    std::vector<std::string> warnings;
    std::vector<std::string> failures;
    int queries = 0;
    int afUpdates = 0;
    int cropRatioUpdates = 0;
    int loggedResults = 0;
    int reproducedResults = 0;
    int overrideUpdates = 0;
    int followedOverrides = 0;
    std::vector<ResultRow> results;
    std::vector<ScaleListResultRow> scaleListResults;
    std::vector<CropRemainResultRow> cropRemainResults;
    std::vector<CropResultRow> cropResults;
    std::vector<AfReplayRow> afRows;
    std::vector<Mismatch> mismatches;
};

struct ReplayData {
    std::vector<SessionReplayData> sessions;
    int loggedResults = 0;
    int reproducedResults = 0;
    int overrideUpdates = 0;
    int followedOverrides = 0;
    int failures = 0;
};

// Replays every session of a capture read by readCapture through the library, as fsc-replay.
ReplayData replayCapture(const CaptureData& capture);

}  // namespace fsc_python

#endif  // FSC_PYTHON_CAPTURE_BRIDGE_H
