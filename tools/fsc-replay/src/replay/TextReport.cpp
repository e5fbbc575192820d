// SPDX-License-Identifier: Apache-2.0
// Text report of a replay.
#include "replay/TextReport.h"

#include <algorithm>
#include <string>

#include "PropertyKeys.h"
#include "common/TextEscape.h"

namespace fsc_replay {
namespace {

constexpr size_t kUnparseableShown = 20;  // lines printed in full; the rest are counted

// Returns the pid with its own leading space and parentheses, or nothing for kNoPid, so callers
// can join it straight onto the session number: "session 2 (pid 1234)" or plain "session 2".
std::string process(int pid) {
    return pid == fsc_capture::kNoPid ? std::string() : " (pid " + std::to_string(pid) + ")";
}

}  // namespace

// The texts fill the query column, which is nine characters wide; "remain(8)" uses all nine, so a
// longer name would push the rest of its row out of line. The switch has no default: a value
// outside the listed kinds falls through to "?".
const char* queryName(fsc_capture::QueryKind kind) {
    switch (kind) {
        case fsc_capture::QueryKind::kScaleList:
            return "warp(4)";
        case fsc_capture::QueryKind::kMdpCrop:
            return "crop(3)";
        case fsc_capture::QueryKind::kCropRemain:
            return "remain(8)";
    }
    return "?";
}

TextReport::TextReport(FILE* out, bool summaryOnly)
    : out_(out), summaryOnly_(summaryOnly), rowBatch_(rowBatchFor(out)) {}

// Query rows wait in rows_ while all other text goes straight to out_ with fprintf, so a caller
// that prints without flushing first would put its text ahead of earlier rows. With nothing
// gathered it does nothing, so callers need no check of their own; clearing after the write keeps
// a row from being written twice.
void TextReport::flushRows() {
    if (rows_.size() > 0) {
        rows_.writeTo(out_);
        rows_.clear();
    }
}

void TextReport::captureStarted(int /*index*/, const std::string& path) {
    flushRows();
    needHeader_ = true;
    if (!summaryOnly_) {
        fprintf(out_, "capture %s\n", fsc_common::captureName(path).c_str());
    }
}

void TextReport::sessionStarted(const fsc_capture::SessionResult& result) {
    if (summaryOnly_) {
        return;
    }
    // Sessions can be open at the same time, so rows of another one may still be waiting here and
    // belong above this block.
    flushRows();
    const fsc_capture::Session& s = *result.session;
    const FSC_INIT_STRUCT& c = s.init;
    fprintf(out_, "\nsession %lld%s: FSCInit at line %lld\n", s.number, process(s.pid).c_str(),
            s.calibrationLine);
    fprintf(out_,
            "  calibration: macro_to_inf_ratio %d, max_cropped_ratio %d, dac_Inf %d, "
            "dac_Macro %d, af_table_start %d, af_table_end %d, readout_time_mus %d, "
            "af_time_mus %d\n",
            c.macro_to_inf_ratio, c.max_cropped_ratio, c.dac_Inf, c.dac_Macro, c.af_table_start,
            c.af_table_end, c.readout_time_mus, c.af_time_mus);
    // When every calibration line was supplied, one note covers them all; otherwise each missing
    // line gets its own. A complete calibration in the capture leaves the list empty, and the loop
    // prints nothing.
    if (s.suppliedLines.size() == fsc_capture::kCalibrationLineCount) {
        fprintf(out_,
                "  note: the capture shows no FSCInit before line %lld; the calibration is the one "
                "given with --calibration\n",
                s.calibrationLine);
    } else {
        for (const std::string& line : s.suppliedLines) {
            fprintf(out_, "  note: the %s line is missing; its fields come from --calibration\n",
                    line.c_str());
        }
    }
    fprintf(out_, "  maximum scale after FSCInit: %f\n",
            static_cast<double>(result.initialMaxScale));
    for (const std::string& warning : result.warnings) {
        fprintf(out_, "  warning: %s\n", warning.c_str());
    }
    // Only a flag is set, and the next query, of whichever session, prints the header. A session
    // without queries therefore shows no empty table.
    needHeader_ = true;
}

void TextReport::tableHeader() {
    flushRows();
    fprintf(out_, "  %4s %7s  %-9s %6s %7s %10s  %8s %8s %8s %8s %8s  %-28s %8s  %s\n", "sess",
            "line", "query", "frame", "exp_us", "mean_scale", "first", "middle", "last", "min",
            "max", "sensor crop L,T,W,H", "ratio", "logged");
    // The 44 wide field spans the five scale columns above it: five times 8 characters plus the
    // four spaces between them. A change to those widths must be made here, in the line above and
    // in queryReplayed together.
    fprintf(out_, "  %4s %7s  %-9s %6s %7s %10s  %44s  %-28s %8s\n", "", "", "", "", "", "(f5)",
            "19 boundary scales in millionths (f4)", "1/256 px (f3)", "(f8)");
}

void TextReport::queryReplayed(const fsc_capture::SessionResult& session,
                               const fsc_capture::QueryResult& q) {
    if (summaryOnly_) {
        return;
    }
    if (needHeader_) {
        needHeader_ = false;
        tableHeader();
    }
    const int* list = q.scaleList.scaleList;
    // The extremes are taken over the whole list, since the three entries shown, first, middle and
    // last, need not include them.
    const int lowest = *std::min_element(list, list + FSC_SCALE_LIST_COUNT);
    const int highest = *std::max_element(list, list + FSC_SCALE_LIST_COUNT);
    // `reproduced` counts only when the capture logged a result for this query; without one the
    // column shows "-" rather than a verdict.
    const char* logged = q.logged.empty() ? "-" : (q.reproduced ? "same" : "DIFFERS");
    // The row as "  %4lld %7lld  %-9s %6d %7d %10.6f  %8d %8d %8d %8d %8d  %-28s %8.0f  %s\n"
    // writes it, without printf: one row per query.
    fsc_common::TextBuffer& row = rows_;
    row += "  ";
    fsc_common::appendIntRight(row, session.session->number, 4);
    row += ' ';
    fsc_common::appendIntRight(row, q.line, 7);
    row += "  ";
    fsc_common::appendLeft(row, queryName(q.kind), 9);
    row += ' ';
    fsc_common::appendIntRight(row, q.frame.requestFrameNum, 6);
    row += ' ';
    fsc_common::appendIntRight(row, q.frame.exposureTime_mus, 7);
    row += ' ';
    // The last two arguments are decimals, then width: 6, 10 stands for %10.6f here, and 0, 8 for
    // the ratio's %8.0f further down.
    fsc_common::appendFloatFixedRight(row, q.meanScale, 6, 10);
    row += ' ';
    // The loop puts a space before each value; with the one just appended, the first scale gets
    // the two-space gap that the header has there.
    for (int value : {list[0], list[FSC_SCALE_LIST_COUNT / 2], list[FSC_SCALE_LIST_COUNT - 1],
                      lowest, highest}) {
        row += ' ';
        fsc_common::appendIntRight(row, value, 8);
    }
    row += "  ";
    // The four numbers are joined in a buffer of their own first, because the column is padded as
    // one text of 28 characters. Queries without geometry show "-" at the same width, which keeps
    // the ratio column in place.
    if (q.hasGeometry) {
        fsc_common::TextBuffer& crop = crop_;
        crop.clear();
        const FSC_CROP_RESULT_STRUCT& r = q.crop;
        for (int value :
             {r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth, r.sensorCropHeight}) {
            if (crop.size() > 0) {
                crop += ',';
            }
            fsc_common::appendInt(crop, value);
        }
        fsc_common::appendLeft(row, crop.view(), 28);
    } else {
        fsc_common::appendLeft(row, "-", 28);
    }
    row += ' ';
    fsc_common::appendFloatFixedRight(row, q.remainRatio, 0, 8);
    row += "  ";
    row += logged;
    row += '\n';
    // The size is checked after the row is added, so the buffer can exceed rowBatch_ by up to that
    // last row. A row with mismatches is written at once, whatever the size, so that the lines
    // explaining it come directly beneath it.
    if (row.size() > rowBatch_ || !q.mismatches.empty()) {
        flushRows();
    }
    for (const fsc_capture::ResultDifference& difference : q.mismatches) {
        fprintf(out_, "  line %lld, frame %d: %s\n", q.line, q.frame.requestFrameNum,
                fsc_common::terminalText(fsc_capture::describeDifference(difference)).c_str());
    }
}

void TextReport::afUpdateReplayed(const fsc_capture::SessionResult& /*session*/,
                                  const fsc_capture::AfUpdateResult& update) {
    if (summaryOnly_) {
        return;
    }
    // An update with nothing served and its overrides followed prints nothing, and the gathered
    // rows stay batched. needHeader_ is left alone: the table continues below these lines without
    // a new header.
    if (!update.served.empty() || !update.overridesFollowed) {
        flushRows();
    }
    if (!update.served.empty()) {
        fprintf(out_, "  line %lld: served", update.line);
        for (const std::string& property : update.served) {
            fprintf(out_, " %s", fsc_common::terminalText(property).c_str());
        }
        fprintf(out_, "\n");
    }
    if (!update.overridesFollowed) {
        fprintf(out_, "  line %lld: debug overrides differ: %s\n", update.line,
                fsc_common::terminalText(update.difference).c_str());
    }
}

void TextReport::sessionFinished(const fsc_capture::SessionResult& result) {
    if (summaryOnly_) {
        return;
    }
    flushRows();
    const fsc_capture::Session& s = *result.session;
    // The closing block interrupts the table, and sessions still open may add rows after it, so
    // their next row needs the header again.
    needHeader_ = true;
    fprintf(out_, "\nsession %lld%s, FSCInit at line %lld: debug switch %s\n", s.number,
            process(s.pid).c_str(), s.calibrationLine, s.debugEnabled ? "on" : "off");
    if (!s.debugEnabled) {
        fprintf(out_,
                "  note: no debug lines in this session, so no AF updates or queries to replay; "
                "capture with the property %s set to 1\n",
                fsc::kDebugEnableKey);
    }
    for (const std::string& failure : result.failures) {
        fprintf(out_, "  error: %s\n", failure.c_str());
    }
    // Warnings of the debug overrides come up during the session; those of FSCInit were shown
    // at its start.
    for (size_t i = result.initWarnings; i < result.warnings.size(); ++i) {
        fprintf(out_, "  warning: %s\n", result.warnings[i].c_str());
    }
    fprintf(out_, "  %lld AF updates", result.afUpdateCount);
    // The share is left out when no update had overrides to check, where it would read "0 of 0".
    if (result.overrideUpdates > 0) {
        fprintf(out_, " (debug overrides followed at %lld of %lld)", result.followedOverrides,
                result.overrideUpdates);
    }
    fprintf(out_, ", %lld crop-ratio updates, %lld queries\n", result.cropRatioUpdates,
            result.queryCount);
    fprintf(out_, "  logged results reproduced exactly: %lld of %lld\n", result.reproducedResults,
            result.loggedResults);
}

void TextReport::captureFinished(const CaptureSummary& summary) {
    flushRows();
    const fsc_capture::Capture& capture = *summary.capture;
    const fsc_capture::ReplayResult& replay = *summary.totals;
    const std::string path = fsc_common::captureName(summary.path);
    if (!summaryOnly_) {
        fprintf(out_, "\n");
        if (capture.linesBeforeCalibration > 0) {
            fprintf(out_,
                    "warning: %lld lines of the library that no calibration of their process "
                    "precedes (from line %lld) were not replayed, %lld logged results among them; "
                    "--calibration A,B,C,D,E,F,G,H replays them\n",
                    capture.linesBeforeCalibration, capture.firstLineBeforeCalibration,
                    capture.resultsNotReplayed);
        }
        for (const fsc_capture::LineNote& note : capture.problems) {
            fprintf(out_, "warning: line %lld: %s\n", note.line,
                    fsc_common::terminalText(note.reason).c_str());
        }
        // problemCount can be larger than the list of notes kept: with 120 counted and 100 kept,
        // this line reports 20 further ones.
        if (capture.problemCount > static_cast<long long>(capture.problems.size())) {
            fprintf(out_, "warning: %lld further lines out of place\n",
                    capture.problemCount - static_cast<long long>(capture.problems.size()));
        }
        for (size_t i = 0; i < capture.unparseable.size() && i < kUnparseableShown; ++i) {
            const fsc_capture::LineNote& note = capture.unparseable[i];
            fprintf(out_, "unparseable line %lld: %s: %s\n", note.line,
                    fsc_common::terminalText(note.reason).c_str(),
                    fsc_common::terminalText(note.text).c_str());
        }
        // The remainder is taken from the full count, not from the kept notes: with 150
        // unparseable lines of which 100 are kept, 20 are printed and 130 reported as not shown.
        // With three, all are printed and the line is omitted.
        const long long shown =
            static_cast<long long>(std::min(capture.unparseable.size(), kUnparseableShown));
        if (capture.unparseableCount > shown) {
            fprintf(out_,
                    "unparseable: %lld further lines not shown (--json lists the first ones)\n",
                    capture.unparseableCount - shown);
        }
    }
    // This stands outside the summaryOnly_ block, so an error is reported in the short form too. A
    // line count of zero tells a capture that gave nothing from one that stopped partway.
    if (!summary.error.empty()) {
        fprintf(out_, "%s: %s: %s\n", path.c_str(),
                capture.lineCount == 0 ? "cannot be read" : "not replayed to the end",
                fsc_common::terminalText(summary.error).c_str());
    }
    // From here to the final newline the calls build one single line, with optional parts left out
    // when their count is zero. Nothing else may be printed to out_ in between.
    fprintf(out_, "%s: %lld lines, %lld of the library, %lld of other programs, ", path.c_str(),
            capture.lineCount, capture.libraryLines, capture.foreignLines);
    if (capture.framingLines > 0) {
        fprintf(out_, "%lld of the long form's headers and separators, ", capture.framingLines);
    }
    fprintf(out_,
            "%lld unparseable; %lld session%s; logged results reproduced exactly: %lld of %lld",
            capture.unparseableCount, capture.sessionCount, capture.sessionCount == 1 ? "" : "s",
            replay.reproducedResults, replay.loggedResults);
    if (replay.overrideUpdates > 0) {
        fprintf(out_, "; debug overrides followed at %lld of %lld AF updates",
                replay.followedOverrides, replay.overrideUpdates);
    }
    fprintf(out_, "\n");
}

void TextReport::runFinished(const RunSummary& summary) {
    flushRows();
    // For a single capture the total would only repeat its summary line. The flush comes before
    // this return, so waiting rows are written in either case.
    if (summary.captures < 2) {
        return;
    }
    fprintf(out_,
            "total: %d captures, %lld session%s; logged results reproduced exactly: %lld of %lld\n",
            summary.captures, summary.sessions, summary.sessions == 1 ? "" : "s",
            summary.reproducedResults, summary.loggedResults);
}

}  // namespace fsc_replay
