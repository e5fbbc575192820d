// Text report of a replay.
#include "TextReport.h"

#include <algorithm>
#include <string>

#include "PropertyKeys.h"

namespace fsc_tools {
namespace {

// Renders a finished replay as plain text on a FILE the caller supplies. printReport writes the
// capture's line counts, then one block per session through printSession, then the warnings and
// unparseable lines of the whole capture, and closes with the totals. Inside a block the order is
// calibration, warnings and errors, the query table, the counts, and last the details of what
// differed. Nothing is kept between calls; apart from the lowest and highest scale of each query,
// the figures come straight from the results.
constexpr size_t kUnparseableShown = 20;  // lines printed in full; the rest by number only

// The order must match the column title "sensor crop L,T,W,H". Four values of up to six digits
// with three commas take 27 characters, so they fit the 28 of the column.
std::string rectangle(const FSC_CROP_RESULT_STRUCT& r) {
    return std::to_string(r.sensorCropLeft) + "," + std::to_string(r.sensorCropTop) + "," +
           std::to_string(r.sensorCropWidth) + "," + std::to_string(r.sensorCropHeight);
}

void printSession(FILE* out, const SessionResult& result) {
    // Dereferenced without a check: the session must be set and still alive when the report is
    // printed.
    const Session& s = *result.session;
    const FSC_INIT_STRUCT& c = s.init;
    fprintf(out, "\nsession %d: FSCInit at line %d, debug switch %s\n", s.number, s.calibrationLine,
            s.debugEnabled ? "on" : "off");
    fprintf(out,
            "  calibration: macro_to_inf_ratio %d, max_cropped_ratio %d, dac_Inf %d, "
            "dac_Macro %d, af_table_start %d, af_table_end %d, readout_time_mus %d, "
            "af_time_mus %d\n",
            c.macro_to_inf_ratio, c.max_cropped_ratio, c.dac_Inf, c.dac_Macro, c.af_table_start,
            c.af_table_end, c.readout_time_mus, c.af_time_mus);
    fprintf(out, "  maximum scale after FSCInit: %f\n",
            static_cast<double>(result.initialMaxScale));
    // This does not end the block: the counts below are printed for such a session too.
    if (!s.debugEnabled) {
        fprintf(out,
                "  note: no debug lines in this session, so no AF updates or queries to replay; "
                "capture with the property %s set to 1\n",
                fsc::kDebugEnableKey);
    }
    for (const std::string& warning : result.warnings) {
        fprintf(out, "  warning: %s\n", warning.c_str());
    }
    for (const std::string& failure : result.failures) {
        fprintf(out, "  error: %s\n", failure.c_str());
    }
    // The widths in both header lines repeat those of the row format below; change all three
    // together.
    if (!result.queries.empty()) {
        fprintf(out, "  %6s  %-9s %6s %7s %10s  %8s %8s %8s %8s %8s  %-28s %8s  %s\n", "line",
                "query", "frame", "exp_us", "mean_scale", "first", "middle", "last", "min", "max",
                "sensor crop L,T,W,H", "ratio", "logged");
        // The 44 spans the five scale columns: 5 * 8 characters plus 4 spaces between them.
        fprintf(out, "  %6s  %-9s %6s %7s %10s  %44s  %-28s %8s\n", "", "", "", "", "(f5)",
                "19 boundary scales in millionths (f4)", "1/256 px (f3)", "(f8)");
    }
    for (const QueryResult& q : result.queries) {
        const int* list = q.scaleList.scaleList;
        // The extremes can lie between the three boundaries shown, so they are searched over the
        // whole list.
        const int lowest = *std::min_element(list, list + FSC_SCALE_LIST_COUNT);
        const int highest = *std::max_element(list, list + FSC_SCALE_LIST_COUNT);
        // A query with nothing logged shows "-" whatever `reproduced` says.
        const char* logged = q.logged.empty() ? "-" : (q.reproduced ? "same" : "DIFFERS");
        const std::string crop = q.hasGeometry ? rectangle(q.crop) : "-";
        // With 19 boundaries the middle one is index 9, with nine on either side.
        fprintf(out, "  %6d  %-9s %6d %7d %10.6f  %8d %8d %8d %8d %8d  %-28s %8.0f  %s\n", q.line,
                queryName(q.kind), q.frame.requestFrameNum, q.frame.exposureTime_mus,
                static_cast<double>(q.meanScale), list[0], list[FSC_SCALE_LIST_COUNT / 2],
                list[FSC_SCALE_LIST_COUNT - 1], lowest, highest, crop.c_str(),
                static_cast<double>(q.remainRatio), logged);
    }
    // The line stays open here; the crop-ratio print below ends it.
    fprintf(out, "  %zu AF updates", result.afUpdates.size());
    if (result.overrideUpdates > 0) {
        fprintf(out, " (debug overrides followed at %d of %d)", result.followedOverrides,
                result.overrideUpdates);
    }
    fprintf(out, ", %d crop-ratio updates, %zu queries\n", result.cropRatioUpdates,
            result.queries.size());
    // An update with nothing served and its overrides followed prints nothing; one can also print
    // both lines.
    for (const AfUpdateResult& update : result.afUpdates) {
        if (!update.served.empty()) {
            fprintf(out, "  line %d: served", update.line);
            for (const std::string& property : update.served) {
                fprintf(out, " %s", property.c_str());
            }
            fprintf(out, "\n");
        }
        if (!update.overridesFollowed) {
            fprintf(out, "  line %d: debug overrides differ: %s\n", update.line,
                    update.difference.c_str());
        }
    }
    fprintf(out, "  logged results reproduced exactly: %d of %d\n", result.reproducedResults,
            result.loggedResults);
    // A second pass over the queries, so that the details do not break up the table, where a row
    // only says DIFFERS.
    for (const QueryResult& q : result.queries) {
        for (const std::string& difference : q.differences) {
            fprintf(out, "  line %d, frame %d: %s\n", q.line, q.frame.requestFrameNum,
                    difference.c_str());
        }
    }
}

}  // namespace

// "remain(8)" fills the nine characters of the query column; a longer name would shift the rest of
// its row.
const char* queryName(QueryKind kind) {
    switch (kind) {
        case QueryKind::kScaleList:
            return "warp(4)";
        case QueryKind::kMdpCrop:
            return "crop(3)";
        case QueryKind::kCropRemain:
            return "remain(8)";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

void printReport(FILE* out, const std::string& capturePath, const Capture& capture,
                 const ReplayResult& replay) {
    fprintf(out, "capture %s: %d lines, %d of the library, %d of other programs, %zu unparseable\n",
            capturePath.c_str(), capture.lineCount, capture.libraryLines, capture.foreignLines,
            capture.unparseable.size());
    for (const SessionResult& session : replay.sessions) {
        printSession(out, session);
    }
    fprintf(out, "\n");
    if (capture.linesBeforeCalibration > 0) {
        fprintf(out,
                "warning: %d lines of the library before the first calibration (from line %d) "
                "belong to a session whose FSCInit the capture does not show; not replayed\n",
                capture.linesBeforeCalibration, capture.firstLineBeforeCalibration);
    }
    for (const LineNote& note : capture.problems) {
        fprintf(out, "warning: line %d: %s\n", note.line, note.reason.c_str());
    }
    // With 25 unparseable lines, 20 appear here with reason and text, and the other 5 by number
    // below; with exactly 20 the second list is left out.
    for (size_t i = 0; i < capture.unparseable.size() && i < kUnparseableShown; ++i) {
        const LineNote& note = capture.unparseable[i];
        fprintf(out, "unparseable line %d: %s: %s\n", note.line, note.reason.c_str(),
                note.text.c_str());
    }
    if (capture.unparseable.size() > kUnparseableShown) {
        fprintf(out, "unparseable, further lines:");
        for (size_t i = kUnparseableShown; i < capture.unparseable.size(); ++i) {
            fprintf(out, " %d", capture.unparseable[i].line);
        }
        fprintf(out, "\n");
    }
    // Totals over the sessions, left open for the override counts, which appear only when there
    // were such updates.
    fprintf(out, "%zu session%s; logged results reproduced exactly: %d of %d",
            replay.sessions.size(), replay.sessions.size() == 1 ? "" : "s",
            replay.reproducedResults, replay.loggedResults);
    if (replay.overrideUpdates > 0) {
        fprintf(out, "; debug overrides followed at %d of %d AF updates", replay.followedOverrides,
                replay.overrideUpdates);
    }
    fprintf(out, "\n");
}

}  // namespace fsc_tools
