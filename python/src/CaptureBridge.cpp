// SPDX-License-Identifier: Apache-2.0
// The capture library's reading and replay, converted into the module's own rows (see
// CaptureBridge.h). Nothing else in the module sees the capture library's types.
#include "CaptureBridge.h"

#include <fsc/FSC_Algorithm.h>
#include <fsc_host/HostPlatform.h>
#include <stdlib.h>
#include <string.h>

#include "PropertyKeys.h"
#include "UtilPlatform.h"
#include "capture/Capture.h"
#include "capture/LogcatEnvelope.h"
#include "capture/Replay.h"

namespace fsc_python {

// The globals are read and written as relaxed atomics, as the library accesses them.
LibraryStateKept::LibraryStateKept() {
    // Each load is whole by itself, but the five are not read as one snapshot: they belong
    // together only if no other thread writes them meanwhile. __atomic_load copies between
    // pointers of one type, so each member has to keep the type of its global.
    __atomic_load(&g_enable_debug, &enableDebug_, __ATOMIC_RELAXED);
    __atomic_load(&g_macro_to_inf_ratio, &macroToInfRatio_, __ATOMIC_RELAXED);
    __atomic_load(&g_max_cropped_ratio, &maxCroppedRatio_, __ATOMIC_RELAXED);
    __atomic_load(&g_dac_inf, &dacInf_, __ATOMIC_RELAXED);
    __atomic_load(&g_dac_macro, &dacMacro_, __ATOMIC_RELAXED);
    for (const char* key : fsc::kPropertyKeys) {
        // Declared inside the loop so that each key starts from an empty buffer and cannot pick up
        // the previous key's value.
        char value[kUtilPropertyValueMax] = {};
        // A result below 1 counts as not set. Such a key is not recorded, and the destructor
        // leaves it cleared.
        if (utilPropertyGet(key, value) >= 1) {
            properties_.emplace_back(key, value);
        }
    }
}

// Runs on every way out of the scope, exceptions included. Objects of this class have to nest: if
// two overlap, the one destroyed last decides the state that remains.
LibraryStateKept::~LibraryStateKept() {
    __atomic_store(&g_enable_debug, &enableDebug_, __ATOMIC_RELAXED);
    __atomic_store(&g_macro_to_inf_ratio, &macroToInfRatio_, __ATOMIC_RELAXED);
    __atomic_store(&g_max_cropped_ratio, &maxCroppedRatio_, __ATOMIC_RELAXED);
    __atomic_store(&g_dac_inf, &dacInf_, __ATOMIC_RELAXED);
    __atomic_store(&g_dac_macro, &dacMacro_, __ATOMIC_RELAXED);
    // Clearing every key first removes those that were unset before but got a value since; setting
    // the saved pairs alone would leave them in place.
    for (const char* key : fsc::kPropertyKeys) {
        fscHostClearProperty(key);
    }
    for (const auto& property : properties_) {
        fscHostSetProperty(property.first.c_str(), property.second.c_str());
    }
}

namespace {

// The switch has no default, so a compiler can warn when a QueryKind is added. The 0 after it is
// reached only by a value outside the three cases.
int featureOf(fsc_capture::QueryKind kind) {
    switch (kind) {
        case fsc_capture::QueryKind::kScaleList:
            return FSC_FEATURE_GET_WARPING_RESULT_INFO;
        case fsc_capture::QueryKind::kMdpCrop:
            return FSC_FEATURE_GET_CROP_RESULT_INFO;
        case fsc_capture::QueryKind::kCropRemain:
            return FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO;
    }
    return 0;
}

// A value the library printed with %f, read back ("nan" and "inf" included).
double printedValue(const std::string& text) {
    // Text that does not start with a number gives 0 without an error. strtod follows the C
    // locale's decimal point, so "1.050000" reads as 1.05 only where that is a dot.
    return strtod(text.c_str(), nullptr);
}

std::vector<Note> notes(const std::vector<fsc_capture::LineNote>& list) {
    std::vector<Note> out;
    for (const fsc_capture::LineNote& note : list) {
        out.push_back(Note{static_cast<int>(note.line), note.text, note.reason});
    }
    return out;
}

void copyRectangle(const FSC_CROP_RESULT_STRUCT& rectangle, int32_t (&out)[8]) {
    static_assert(sizeof(rectangle) == sizeof(out), "eight int32 fields");
    // Index order in `out` is the declaration order of the struct's fields. `out` is a reference
    // to the array, so its sizeof is the full 32 bytes and not that of a pointer.
    memcpy(out, &rectangle, sizeof(out));
}

QueryRow queryRow(long long line, const fsc_capture::QueryStep& step) {
    const FSC_FRAME_INFO_STRUCT& f = step.frame;
    // Filled by position, and nearly all fields are int32: two swapped entries would still
    // compile. Frame fields are copied even when hasGeometry is false, so readers have to check
    // the flag before using them.
    return QueryRow{static_cast<int32_t>(line),
                    featureOf(step.kind),
                    f.requestFrameNum,
                    f.exposureTime_mus,
                    f.w_sensor_out,
                    f.h_sensor_out,
                    f.x_sensor_crop,
                    f.y_sensor_crop,
                    f.w_sensor_crop,
                    f.h_sensor_crop,
                    f.w_input,
                    f.h_input,
                    step.hasGeometry};
}

// Splits one ordered list of steps into a table per kind. Each table keeps the capture's order,
// but how an AF update and a query follow each other can then be told only by comparing `line`.
SessionData sessionData(const fsc_capture::Session& session) {
    SessionData out;
    out.number = session.number;
    // The library's marker for "no pid" is turned into a flag, with pid set to 0, so the marker
    // does not leak into the rows.
    out.hasPid = session.pid != fsc_capture::kNoPid;
    out.pid = out.hasPid ? session.pid : 0;
    out.calibrationLine = session.calibrationLine;
    out.calibration = session.init;
    out.debugEnabled = session.debugEnabled;
    out.suppliedLines = session.suppliedLines;
    for (const fsc_capture::Step& step : session.steps) {
        const auto line = static_cast<int32_t>(step.line);
        if (const auto* crop = std::get_if<fsc_capture::CropRatioStep>(&step.action)) {
            out.cropRatioUpdates.push_back(CropRatioRow{line, crop->maxCroppedRatio});
        } else if (const auto* move = std::get_if<fsc_capture::AfUpdateStep>(&step.action)) {
            out.afUpdates.push_back(AfUpdateRow{line, move->update.requestFrameNum,
                                                move->update.rollingShutterPercentage,
                                                move->update.targetDAC, move->hasOverrides});
        } else if (const auto* query = std::get_if<fsc_capture::QueryStep>(&step.action)) {
            out.queries.push_back(queryRow(step.line, *query));
            for (const fsc_capture::LoggedCropRemain& logged : query->logged) {
                out.logged.push_back(LoggedRow{static_cast<int32_t>(logged.line), line,
                                               query->frame.requestFrameNum,
                                               printedValue(logged.thisScale),
                                               printedValue(logged.maxScale), logged.resultRatio});
            }
        }
    }
    return out;
}

// One pass over the queries fills the general table, the table of the query's feature and the
// mismatches, all in the same order. `session.session` is dereferenced, so the session it points
// to has to be alive during the call.
SessionReplayData sessionReplay(const fsc_capture::SessionResult& session) {
    SessionReplayData out;
    out.number = session.session->number;
    out.initialMaxScale = session.initialMaxScale;
    out.warnings = session.warnings;
    out.failures = session.failures;
    out.queries = session.queryCount;
    out.afUpdates = session.afUpdateCount;
    out.cropRatioUpdates = session.cropRatioUpdates;
    out.loggedResults = session.loggedResults;
    out.reproducedResults = session.reproducedResults;
    out.overrideUpdates = session.overrideUpdates;
    out.followedOverrides = session.followedOverrides;
    for (const fsc_capture::QueryResult& q : session.queries) {
        ResultRow row = {};
        row.line = static_cast<int32_t>(q.line);
        row.feature = featureOf(q.kind);
        row.frame = q.frame.requestFrameNum;
        row.exposure_us = q.frame.exposureTime_mus;
        row.mean_scale = q.meanScale;
        row.max_scale = q.maxScale;
        row.remain_ratio = q.remainRatio;
        // The size is the row's, so the library's list has to hold at least FSC_SCALE_LIST_COUNT
        // int32 values.
        memcpy(row.scale_list, q.scaleList.scaleList, sizeof(row.scale_list));
        copyRectangle(q.crop, row.crop);
        copyRectangle(q.minCrop, row.min_crop);
        row.has_geometry = q.hasGeometry;
        row.logged = !q.logged.empty();
        row.reproduced = q.reproduced;
        out.results.push_back(row);
        const FSC_FRAME_INFO_STRUCT& f = q.frame;
        // Built by position, so the order has to follow the declaration of
        // FSC_CROP_GEOMETRY_STRUCT.
        const FSC_CROP_GEOMETRY_STRUCT geometry = {
            f.w_sensor_out,  f.h_sensor_out,  f.x_sensor_crop, f.y_sensor_crop,
            f.w_sensor_crop, f.h_sensor_crop, f.w_input,       f.h_input};
        switch (q.kind) {
            case fsc_capture::QueryKind::kScaleList: {
                ScaleListResultRow list = {row.line, row.frame, row.exposure_us, geometry, {}};
                memcpy(list.scale_list, q.scaleList.scaleList, sizeof(list.scale_list));
                out.scaleListResults.push_back(list);
                break;
            }
            // This row takes no geometry record: frame, exposure and these three sensor fields are
            // the five values such a query carries.
            case fsc_capture::QueryKind::kCropRemain:
                out.cropRemainResults.push_back(
                    CropRemainResultRow{row.line, row.frame, row.exposure_us, f.h_sensor_out,
                                        f.y_sensor_crop, f.h_sensor_crop, q.meanScale, q.maxScale,
                                        q.remainRatio, row.logged, row.reproduced});
                break;
            case fsc_capture::QueryKind::kMdpCrop:
                out.cropResults.push_back(CropResultRow{row.line, row.frame, row.exposure_us,
                                                        geometry, q.crop, q.minCrop});
                break;
        }
        // One entry per differing field: if both thisScale and maxScale differ for a query, two
        // entries share its line and frame.
        for (const fsc_capture::ResultDifference& d : q.mismatches) {
            out.mismatches.push_back(Mismatch{static_cast<int>(q.line), q.frame.requestFrameNum,
                                              d.field, d.logged, d.recomputed,
                                              std::vector<int>(d.lines.begin(), d.lines.end()),
                                              fsc_capture::describeDifference(d)});
        }
    }
    for (const fsc_capture::AfUpdateResult& u : session.afUpdates) {
        out.afRows.push_back(AfReplayRow{static_cast<int32_t>(u.line), u.update.requestFrameNum,
                                         u.update.rollingShutterPercentage, u.update.targetDAC,
                                         u.hasOverrides, u.overridesFollowed});
    }
    return out;
}

}  // namespace

bool readCapture(const std::string& path, const FSC_INIT_STRUCT* fallback, CaptureData& capture,
                 std::string& error) {
    fsc_capture::ReadOptions options;
    // The flag tells the reader that a fallback was given, so it need not be guessed from the
    // calibration's values.
    if (fallback != nullptr) {
        options.hasFallback = true;
        options.fallback = *fallback;
    }
    // Parsing goes into a separate heap object, and `capture` is written only after success, so a
    // failed read leaves the caller's data as it was.
    auto read = std::make_shared<fsc_capture::Capture>();
    if (!fsc_capture::readCaptureFile(path, *read, error, options)) {
        return false;
    }
    CaptureCounts& counts = capture.counts;
    counts.lines = read->lineCount;
    counts.libraryLines = read->libraryLines;
    counts.foreignLines = read->foreignLines;
    counts.framingLines = read->framingLines;
    counts.unparseableLines = read->unparseableCount;
    counts.problemLines = read->problemCount;
    counts.linesBeforeCalibration = read->linesBeforeCalibration;
    counts.resultsNotReplayed = read->resultsNotReplayed;
    counts.resultsWithoutQuery = read->resultsWithoutQuery;
    counts.unparseable = notes(read->unparseable);
    counts.problems = notes(read->problems);
    // The sessions are appended, unlike the counts, which are overwritten; without this a reused
    // CaptureData would keep its old ones.
    capture.sessions.clear();
    for (const fsc_capture::Session& session : read->sessions) {
        capture.sessions.push_back(sessionData(session));
    }
    // Stored as shared_ptr<const void>, which keeps the original deleter, so the Capture is still
    // destroyed properly although the header does not name its type.
    capture.source = read;
    return true;
}

ReplayData replayCapture(const CaptureData& capture) {
    // The cast is valid because readCapture stores exactly this type in `source`; anything else
    // put there would be undefined behaviour.
    const auto* source = static_cast<const fsc_capture::Capture*>(capture.source.get());
    ReplayData out;
    // A CaptureData that was never read has no source and gives an empty result with zero counts,
    // with the library left untouched.
    if (source == nullptr) {
        return out;
    }
    // Must be a named object made before the replay: it puts the globals and properties back when
    // the function returns, while an unnamed temporary would do so at once, before the replay
    // changed them.
    const LibraryStateKept kept;
    const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(*source);
    for (const fsc_capture::SessionResult& session : replay.sessions) {
        out.sessions.push_back(sessionReplay(session));
    }
    out.loggedResults = replay.loggedResults;
    out.reproducedResults = replay.reproducedResults;
    out.overrideUpdates = replay.overrideUpdates;
    out.followedOverrides = replay.followedOverrides;
    out.failures = replay.failures;
    return out;
}

}  // namespace fsc_python
