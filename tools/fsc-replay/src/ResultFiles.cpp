// SPDX-License-Identifier: Apache-2.0
// CSV and JSON output. Scales are written with nine significant digits, enough to give back the
// single-precision value bit for bit. JSON has no not-a-number or infinity: such a value is
// null, and its text stands beside it.
#include "ResultFiles.h"

#include <stdlib.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "Format.h"
#include "TextReport.h"

namespace fsc_tools {
namespace {

using nlohmann::json;

// Turns replay events into one CSV row per query and into JSON records, either one per line or
// gathered in a single document. CsvSink and JsonSink write their opening in the constructor,
// remember the number given to captureStarted and stamp it on the records that follow, so the
// calls have to come in run order. Session, capture and total records are built with
// nlohmann-json; AF updates and queries are assembled as text by JsonRecord. Two number paths are
// kept apart: recomputed floats are formatted here, while values quoted from the log pass through
// as their own text.
std::string exact(float value) {
    if (std::isnan(value)) {
        return "nan";  // whatever its sign bit
    }
    return formatted("%.9g", static_cast<double>(value));
}

// The feature number a query of the capture stands for.
int featureOf(QueryKind kind) {
    switch (kind) {
        case QueryKind::kScaleList:
            return FSC_FEATURE_GET_WARPING_RESULT_INFO;
        case QueryKind::kMdpCrop:
            return FSC_FEATURE_GET_CROP_RESULT_INFO;
        case QueryKind::kCropRemain:
            return FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO;
    }
    return 0;
}

// Adds eight fields, each with its comma in front. When known is false the fields stay empty but
// the commas remain, which keeps the columns after them in place.
void appendRectangle(std::string& row, const FSC_CROP_RESULT_STRUCT& r, bool known) {
    const int values[] = {r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth, r.sensorCropHeight,
                          r.inputCropLeft,  r.inputCropTop,  r.inputCropWidth,  r.inputCropHeight};
    for (int value : values) {
        row += ',';
        if (known) {
            row += std::to_string(value);
        }
    }
}

// A CSV field from capture text: quoted when it holds a separator, quote or line break.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled: a"b comes out as "a""b".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// A single-precision result with the nine significant digits that give it back exactly, as
// in the CSV and the records written field by field.
json floatJson(float value) {
    // The trip through text keeps the output short: 0.1f widened to double would be dumped as
    // 0.10000000149011612, whereas %.9g gives 0.100000001 and strtod the double nearest to that.
    return std::isfinite(value) ? json(strtod(exact(value).c_str(), nullptr)) : json(nullptr);
}

json calibrationJson(const FSC_INIT_STRUCT& c) {
    return {{"macro_to_inf_ratio", c.macro_to_inf_ratio},
            {"max_cropped_ratio", c.max_cropped_ratio},
            {"dac_Inf", c.dac_Inf},
            {"dac_Macro", c.dac_Macro},
            {"af_table_start", c.af_table_start},
            {"af_table_end", c.af_table_end},
            {"readout_time_mus", c.readout_time_mus},
            {"af_time_mus", c.af_time_mus}};
}

// A missing pid is null here; the CSV leaves its field empty.
json pidJson(int pid) {
    return pid == kNoPid ? json(nullptr) : json(pid);
}

// The reader keeps a limited number of notes, so the list can be shorter than the count written
// beside it. The text is added on request: unparseable lines carry it, problems do not.
json notesJson(const std::vector<LineNote>& notes, bool withText) {
    json list = json::array();
    for (const LineNote& note : notes) {
        json entry = {{"line", note.line}, {"reason", note.reason}};
        if (withText) {
            entry["text"] = note.text;
        }
        list.push_back(entry);
    }
    return list;
}

// A value as the library printed it, as JSON: the text itself when it is a JSON number (as
// "%f" and "%.4f" print finite values), null otherwise ("nan", "inf").
std::string printedJson(const std::string& text) {
    // Walks the number from left to right, with p as the place reached. "-0.5000" passes: sign, 0,
    // point, 5000, and p ends at n. "1." fails for want of a digit after the point, and "1e5"
    // because the walk stops at the e, exponents not being accepted here. Returning the original
    // text rather than a parsed value keeps the digits as logged.
    size_t p = 0;
    const size_t n = text.size();
    auto digits = [&]() {
        const size_t start = p;
        while (p < n && text[p] >= '0' && text[p] <= '9') {
            ++p;
        }
        return p > start;
    };
    if (p < n && text[p] == '-') {
        ++p;
    }
    const size_t intStart = p;
    // JSON forbids leading zeros: 0 and 0.5 pass, 007 does not, since its first digit is 0 and the
    // run is 3 long.
    if (!digits() || (text[intStart] == '0' && p - intStart > 1)) {
        return "null";
    }
    if (p < n && text[p] == '.') {
        ++p;
        if (!digits()) {
            return "null";
        }
    }
    return p == n ? text : "null";
}

// One JSON object written field by field, for the records written once per AF update and
// query: far cheaper than building a document. Strings go through nlohmann-json's escaping.
class JsonRecord {
  public:
    // Just int and float have overloads, so a long long or double argument is ambiguous and does
    // not compile without a cast.
    JsonRecord& number(const char* key, int value) {
        name(key);
        text_ += std::to_string(value);
        return *this;
    }
    JsonRecord& number(const char* key, float value) {
        name(key);
        if (std::isfinite(value)) {
            char digits[32];
            snprintf(digits, sizeof(digits), "%.9g", static_cast<double>(value));
            text_ += digits;
        } else {
            text_ += "null";
        }
        return *this;
    }
    JsonRecord& boolean(const char* key, bool value) {
        name(key);
        text_ += value ? "true" : "false";
        return *this;
    }
    JsonRecord& string(const char* key, const std::string& value) {
        name(key);
        // dump adds the surrounding quotes as well as the escapes, so value is passed bare.
        text_ += json(value).dump(-1, ' ', false, json::error_handler_t::replace);
        return *this;
    }
    // Inserts value untouched, so it has to be valid JSON already, such as the results of
    // printedJson, intList or done.
    JsonRecord& raw(const char* key, const std::string& value) {
        name(key);
        text_ += value;
        return *this;
    }
    // Closes the object that the first name opened, or yields {} when nothing was added. The text
    // is moved out, so this is the last call on a record.
    std::string done() {
        text_ += text_.empty() ? "{}" : "}";
        return std::move(text_);
    }

  private:
    // An empty text_ means no field yet, hence an opening brace; afterwards a comma. The key is
    // not escaped, so it must be a plain name without quotes or backslashes.
    void name(const char* key) {
        text_ += text_.empty() ? "{\"" : ",\"";
        text_ += key;
        text_ += "\":";
    }
    std::string text_;
};

std::string intList(const int* values, size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        text += (i > 0 ? "," : "") + std::to_string(values[i]);
    }
    return text + "]";
}

std::string rectangleRecord(const FSC_CROP_RESULT_STRUCT& r) {
    const int sensor[] = {r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth, r.sensorCropHeight};
    const int input[] = {r.inputCropLeft, r.inputCropTop, r.inputCropWidth, r.inputCropHeight};
    // Both lists run left, top, width, height; a reader has nothing but the position to tell the
    // numbers apart.
    return "{\"sensor\":" + intList(sensor, 4) + ",\"input\":" + intList(input, 4) + "}";
}

std::string overridesRecord(const OverrideValues& v) {
    // The two ratios and af_time_mus are held as printed text and go through printedJson, so their
    // logged digits survive and a nan becomes null.
    return JsonRecord()
        .raw("macro_to_inf_ratio", printedJson(v.macroToInfRatio))
        .raw("max_cropped_ratio", printedJson(v.maxCroppedRatio))
        .number("dac_inf", v.dacInf)
        .number("dac_macro", v.dacMacro)
        .number("af_table_start", v.afTableStart)
        .number("af_table_end", v.afTableEnd)
        .raw("af_time_mus", printedJson(v.afTimeMus))
        .done();
}

}  // namespace

CsvSink::CsvSink(FILE* out) : out_(out) {
    // The column order is a contract with queryReplayed: 7 fields up to exposure_mus, 8 of
    // geometry, 3 results, the scales, 16 for the two rectangles and 4 for the log comparison. A
    // column added in one place has to be added at the same position in the other, or the values
    // shift under the wrong names.
    std::string header =
        "capture,session,pid,line,feature,frame,exposure_mus,w_sensor_out,h_sensor_out,"
        "x_sensor_crop,y_sensor_crop,w_sensor_crop,h_sensor_crop,w_input,h_input,mean_scale,"
        "max_scale,remain_ratio";
    for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
        header += ",scale_" + std::to_string(i);
    }
    for (const char* rect : {"crop", "min_crop"}) {
        for (const char* field : {"sensor_left", "sensor_top", "sensor_width", "sensor_height",
                                  "input_left", "input_top", "input_width", "input_height"}) {
            header += std::string(",") + rect + "_" + field;
        }
    }
    header += ",logged_this_scale,logged_max_scale,logged_ratio,reproduced\n";
    fputs(header.c_str(), out_);
}

void CsvSink::captureStarted(int index, const std::string& /*path*/) {
    capture_ = index;
}

void CsvSink::queryReplayed(const SessionResult& session, const QueryResult& q) {
    const FSC_FRAME_INFO_STRUCT& f = q.frame;
    std::string row = std::to_string(capture_) + ',' + std::to_string(session.session->number) +
                      ',' +
                      (session.session->pid == kNoPid ? "" : std::to_string(session.session->pid)) +
                      ',' + std::to_string(q.line) + ',' + std::to_string(featureOf(q.kind)) + ',' +
                      std::to_string(f.requestFrameNum) + ',' + std::to_string(f.exposureTime_mus);
    // A feature-8 query knows only the frame, exposure and the three vertical fields.
    const int geometry[] = {f.w_sensor_out,  f.h_sensor_out,  f.x_sensor_crop, f.y_sensor_crop,
                            f.w_sensor_crop, f.h_sensor_crop, f.w_input,       f.h_input};
    // Runs parallel to geometry, index by index: the fixed true entries at 1, 3 and 5 are
    // h_sensor_out, y_sensor_crop and h_sensor_crop. An unknown field still gets its comma but no
    // number, so that a zero is not mistaken for a real size.
    const bool known[] = {q.hasGeometry, true, q.hasGeometry, true,
                          q.hasGeometry, true, q.hasGeometry, q.hasGeometry};
    for (size_t i = 0; i < sizeof(geometry) / sizeof(geometry[0]); ++i) {
        row += ',';
        if (known[i]) {
            row += std::to_string(geometry[i]);
        }
    }
    row += ',' + exact(q.meanScale) + ',' + exact(q.maxScale) + ',' + exact(q.remainRatio);
    for (int value : q.scaleList.scaleList) {
        row += ',' + std::to_string(value);
    }
    appendRectangle(row, q.crop, q.hasGeometry);
    appendRectangle(row, q.minCrop, q.hasGeometry);
    if (q.logged.empty()) {
        // Four commas for four empty columns; an empty reproduced therefore means nothing was
        // logged to compare with, not a mismatch.
        row += ",,,,";
    } else {
        // A query may have several logged results, and the row has room for one: the last. The
        // JSON record lists them all. The two scales are text, hence csvField.
        const LoggedCropRemain& logged = q.logged.back();
        row += ',' + csvField(logged.thisScale) + ',' + csvField(logged.maxScale) + ',' +
               std::to_string(logged.resultRatio) + ',' + (q.reproduced ? "yes" : "no");
    }
    row += '\n';
    fputs(row.c_str(), out_);
}

JsonSink::JsonSink(FILE* out, Form form, const std::string& toolVersion) : out_(out), form_(form) {
    const json header = {{"type", "header"},
                         {"tool", "fsc-replay"},
                         {"toolVersion", toolVersion},
                         {"schemaVersion", kOutputSchemaVersion}};
    // Opens an object and an array that runFinished closes, so the document is valid JSON only
    // after that call. The header is the first record in both forms.
    if (form_ == Form::kDocument) {
        fprintf(out_, "{\"schemaVersion\": %d, \"records\": [\n", kOutputSchemaVersion);
    }
    write(header.dump());
}

void JsonSink::write(const std::string& record) {
    // The separator goes ahead of a record, since it is not known at the time of writing whether
    // another will follow. Records A and B give A, a comma and line break, then B, with no comma
    // left over at the end. In the line form the break comes after the record instead.
    if (form_ == Form::kDocument && !first_) {
        fputs(",\n", out_);
    }
    first_ = false;
    fputs(record.c_str(), out_);
    if (form_ == Form::kLines) {
        fputc('\n', out_);
    }
}

// Text from a capture may hold bytes that are not UTF-8: they are replaced, not refused.
#define FSC_DUMP(value) (value).dump(-1, ' ', false, json::error_handler_t::replace)

void JsonSink::captureStarted(int index, const std::string& path) {
    capture_ = index;
    write(FSC_DUMP(json({{"type", "capture"}, {"capture", index}, {"path", path}})));
}

void JsonSink::sessionStarted(const SessionResult& result) {
    const Session& s = *result.session;
    // Holds what is known at the start of a session; the counts follow in sessionEnd. A json
    // object sorts its keys, while JsonRecord keeps the order of the calls, so fields are to be
    // found by name and not by position.
    json record = {{"type", "session"},
                   {"capture", capture_},
                   {"session", s.number},
                   {"pid", pidJson(s.pid)},
                   {"calibrationLine", s.calibrationLine},
                   {"calibration", calibrationJson(s.init)},
                   {"suppliedLines", s.suppliedLines},
                   {"initialMaxScale", floatJson(result.initialMaxScale)},
                   {"warnings", result.warnings}};
    write(FSC_DUMP(record));
}

void JsonSink::afUpdateReplayed(const SessionResult& session, const AfUpdateResult& u) {
    std::string served = "[";
    for (const std::string& property : u.served) {
        // Splits at the first =, so a value may contain further ones: a=b=c gives key a and value
        // b=c.
        const size_t equals = property.find('=');
        // served starts as [, so a size above 1 means an element is already there; the logged and
        // differences lists use the same test.
        served += (served.size() > 1 ? "," : "") + JsonRecord()
                                                       .string("key", property.substr(0, equals))
                                                       .string("value", property.substr(equals + 1))
                                                       .done();
    }
    served += "]";
    JsonRecord record;
    record.string("type", "afUpdate")
        .number("capture", capture_)
        .number("session", session.session->number)
        .number("line", u.line)
        .number("requestFrameNum", u.update.requestFrameNum)
        .number("rollingShutterPercentage", u.update.rollingShutterPercentage)
        .number("targetDAC", u.update.targetDAC)
        .raw("servedProperties", served);
    // Without logged overrides these three fields are left out altogether. printedOverrides is
    // null when the log had overrides but the replay printed none.
    if (u.hasOverrides) {
        record.boolean("overridesFollowed", u.overridesFollowed)
            .raw("loggedOverrides", overridesRecord(u.loggedOverrides))
            .raw("printedOverrides",
                 u.replayPrinted ? overridesRecord(u.printedOverrides) : "null");
    }
    write(record.done());
}

void JsonSink::queryReplayed(const SessionResult& session, const QueryResult& q) {
    const FSC_FRAME_INFO_STRUCT& f = q.frame;
    JsonRecord record;
    record.string("type", "query")
        .number("capture", capture_)
        .number("session", session.session->number)
        .number("line", q.line)
        .number("feature", featureOf(q.kind))
        .string("query", queryName(q.kind))
        .number("requestFrameNum", f.requestFrameNum)
        .number("exposureTime_mus", f.exposureTime_mus)
        .number("h_sensor_out", f.h_sensor_out)
        .number("y_sensor_crop", f.y_sensor_crop)
        .number("h_sensor_crop", f.h_sensor_crop)
        .number("meanScale", q.meanScale)
        .number("maxScale", q.maxScale)
        .number("remainRatio", q.remainRatio)
        .raw("scaleList", intList(q.scaleList.scaleList, FSC_SCALE_LIST_COUNT));
    // The vertical fields above are written for each query; these are omitted, not null, when the
    // query did not carry them.
    if (q.hasGeometry) {
        record.number("w_sensor_out", f.w_sensor_out)
            .number("x_sensor_crop", f.x_sensor_crop)
            .number("w_sensor_crop", f.w_sensor_crop)
            .number("w_input", f.w_input)
            .number("h_input", f.h_input)
            .raw("crop", rectangleRecord(q.crop))
            .raw("minCrop", rectangleRecord(q.minCrop));
    }
    // logged, reproduced and differences appear together or not at all, so a missing reproduced
    // means there was no logged result, which is not the same as false.
    if (!q.logged.empty()) {
        std::string logged = "[";
        for (const LoggedCropRemain& l : q.logged) {
            logged +=
                (logged.size() > 1 ? "," : "") + JsonRecord()
                                                     .number("line", l.line)
                                                     .raw("thisScale", printedJson(l.thisScale))
                                                     .raw("maxScale", printedJson(l.maxScale))
                                                     .number("resultRatio", l.resultRatio)
                                                     .done();
        }
        std::string differences = "[";
        // Both sides of a difference are given twice, as a number and as text, because nan and inf
        // both turn into null as numbers and could not be told apart.
        for (const ResultDifference& d : q.mismatches) {
            differences += (differences.size() > 1 ? "," : "") +
                           JsonRecord()
                               .string("field", d.field)
                               .raw("logged", printedJson(d.logged))
                               .raw("recomputed", printedJson(d.recomputed))
                               .string("loggedText", d.logged)
                               .string("recomputedText", d.recomputed)
                               .raw("lines", intList(d.lines.data(), d.lines.size()))
                               .done();
        }
        record.raw("logged", logged + "]")
            .boolean("reproduced", q.reproduced)
            .raw("differences", differences + "]");
    }
    write(record.done());
}

void JsonSink::sessionFinished(const SessionResult& result) {
    const Session& s = *result.session;
    json record = {{"type", "sessionEnd"},
                   {"capture", capture_},
                   {"session", s.number},
                   {"debugEnabled", s.debugEnabled},
                   {"afUpdates", result.afUpdateCount},
                   {"cropRatioUpdates", result.cropRatioUpdates},
                   {"queries", result.queryCount},
                   {"loggedResults", result.loggedResults},
                   {"reproducedResults", result.reproducedResults},
                   {"overrideUpdates", result.overrideUpdates},
                   {"followedOverrides", result.followedOverrides},
                   {"warnings", result.warnings},
                   {"failures", result.failures}};
    write(FSC_DUMP(record));
}

void JsonSink::captureFinished(const CaptureSummary& summary) {
    const Capture& c = *summary.capture;
    const ReplayResult& r = *summary.totals;
    // The capture number and path come from the summary rather than from capture_. An empty error
    // becomes null, so a reader can test for failure without comparing strings.
    json record = {{"type", "captureEnd"},
                   {"capture", summary.index},
                   {"path", summary.path},
                   {"lines", c.lineCount},
                   {"libraryLines", c.libraryLines},
                   {"foreignLines", c.foreignLines},
                   {"framingLines", c.framingLines},
                   {"unparseableLines", c.unparseableCount},
                   {"unparseable", notesJson(c.unparseable, true)},
                   {"problemLines", c.problemCount},
                   {"problems", notesJson(c.problems, false)},
                   {"linesBeforeCalibration", c.linesBeforeCalibration},
                   {"resultsNotReplayed", c.resultsNotReplayed},
                   {"resultsWithoutQuery", c.resultsWithoutQuery},
                   {"sessions", c.sessionCount},
                   {"loggedResults", r.loggedResults},
                   {"reproducedResults", r.reproducedResults},
                   {"overrideUpdates", r.overrideUpdates},
                   {"followedOverrides", r.followedOverrides},
                   {"status", summary.status},
                   {"error", summary.error.empty() ? json(nullptr) : json(summary.error)}};
    write(FSC_DUMP(record));
}

void JsonSink::runFinished(const RunSummary& summary) {
    json record = {{"type", "total"},
                   {"captures", summary.captures},
                   {"sessions", summary.sessions},
                   {"loggedResults", summary.loggedResults},
                   {"reproducedResults", summary.reproducedResults},
                   {"status", summary.status}};
    write(FSC_DUMP(record));
    // Ends the array and object the constructor opened; a record written after this would fall
    // outside the document.
    if (form_ == Form::kDocument) {
        fputs("\n]}\n", out_);
    }
}

#undef FSC_DUMP

}  // namespace fsc_tools
