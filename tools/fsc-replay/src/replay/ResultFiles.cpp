// SPDX-License-Identifier: Apache-2.0
// CSV and JSON output. Scales are written with nine significant digits, enough to give back the
// single-precision value bit for bit. JSON has no not-a-number or infinity: such a value is
// null, and its text stands beside it. The rows and records written once per query and AF
// update are appended to one buffer that each sink reuses, numbers through NumberText.h, CSV
// fields through CsvText.h and JSON numbers through JsonNumber.h; the
// records written once per session or capture are built with nlohmann-json. Rows and records
// are gathered and written in batches.
#include "replay/ResultFiles.h"

#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "capture/Calibration.h"
#include "common/CsvText.h"
#include "common/JsonNumber.h"
#include "common/NumberText.h"
#include "replay/TextReport.h"

namespace fsc_replay {
namespace {

using nlohmann::json;

// "%.9g" (nine significant digits give a float back bit for bit), and "nan" whatever the sign
// bit of a not-a-number.
void appendExact(fsc_common::TextBuffer& out, float value) {
    if (std::isnan(value)) {
        out += "nan";
    } else {
        fsc_common::appendFloatGeneral9(out, value);
    }
}

std::string exact(float value) {
    // The buffer is kept from call to call, one per thread, so callers on different threads do not
    // share it. It has to be cleared first or the digits of the previous value would stay in
    // front, and the returned string is a copy that outlives the next call.
    static thread_local fsc_common::TextBuffer text;
    text.clear();
    appendExact(text, value);
    return std::string(text.view());
}

// The feature number a query of the capture stands for.
int featureOf(fsc_capture::QueryKind kind) {
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added later. A value outside the three kinds falls through to 0.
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

void appendRectangle(fsc_common::TextBuffer& row, const FSC_CROP_RESULT_STRUCT& r, bool known) {
    // The order is that of the eight column names the CsvSink constructor builds for each
    // rectangle; the two lists have to change together. An unknown rectangle still gives its eight
    // commas, so the columns after it stay in place.
    const int values[] = {r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth, r.sensorCropHeight,
                          r.inputCropLeft,  r.inputCropTop,  r.inputCropWidth,  r.inputCropHeight};
    for (int value : values) {
        row += ',';
        if (known) {
            fsc_common::appendInt(row, value);
        }
    }
}

// A single-precision result with the nine significant digits that give it back exactly, as
// in the CSV and the records written field by field.
json floatJson(float value) {
    // The value goes through its nine-digit text rather than straight to double. Widening 0.1f
    // directly would print as 0.10000000149011612, while its text "0.100000001" read back as a
    // double prints as 0.100000001, the same digits the other records show.
    return fsc_common::jsonNumber<json>(strtod(exact(value).c_str(), nullptr));
}

json pidJson(int pid) {
    // A session without a process number gets null here, where the CSV row leaves the field empty.
    return pid == fsc_capture::kNoPid ? json(nullptr) : json(pid);
}

json notesJson(const std::vector<fsc_capture::LineNote>& notes, bool withText) {
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    json list = json::array();
    for (const fsc_capture::LineNote& note : notes) {
        json entry = {{"line", note.line}, {"reason", note.reason}};
        if (withText) {
            entry["text"] = note.text;
        }
        list.push_back(entry);
    }
    return list;
}

// A value as the library printed it, as JSON: the text itself when it is a JSON number (as
// "%f" and "%.4f" print finite values), null otherwise ("nan", "inf"). Checked by hand rather
// than with nlohmann::json::accept: this runs for every logged result and override value, and
// accept made a 40 MB capture of the library's lines replay with --csv --json in 0.55 s instead
// of 0.45 s (about a fifth slower, same outputs).
bool isJsonNumber(const std::string& text) {
    // The accepted form is an optional minus, an integer part without extra leading zeros and an
    // optional fraction. "-0.5000" passes: the minus moves p to 1, the integer part is the single
    // digit 0, the fraction takes the rest and p ends at 7, the length. "1e5" is turned down
    // although JSON allows it, because exponents are not read here.
    size_t p = 0;
    const size_t n = text.size();
    // Moves p past a run of digits and tells whether there was at least one, so "" and "-" fail at
    // the integer part and "1." fails at the fraction.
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
    // digits() has to run first: only when it has found a digit is intStart known to lie inside
    // the text. "0" has a run of one and passes, "01" has a run of two beginning with 0 and does
    // not.
    if (!digits() || (text[intStart] == '0' && p - intStart > 1)) {
        return false;
    }
    if (p < n && text[p] == '.') {
        ++p;
        if (!digits()) {
            return false;
        }
    }
    // Anything left over, such as a unit or a space after the number, makes the whole text not a
    // number.
    return p == n;
}

void appendJsonString(fsc_common::TextBuffer& out, const std::string& text) {
    // With the default error handler, dump throws on bytes that are not UTF-8; the replace handler
    // puts the replacement character in their place, so a damaged log line cannot stop the output.
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// One JSON object appended field by field to a buffer, for the records written once per AF
// update and query: far cheaper than building a document. Strings from the capture go through
// nlohmann-json's escaping; `name` strings are the tool's own and need none.
class JsonRecord {
  public:
    // The opening brace is written at once, but no destructor writes the closing one: done() must
    // be called once, after the last field. Nested records append to the same buffer, so a value
    // has to be complete before the next key of the outer record is added.
    explicit JsonRecord(fsc_common::TextBuffer& out) : out_(out) { out_ += '{'; }
    template <size_t N>
    JsonRecord& number(const char (&key)[N], long long value) {
        // The parameter hides the member function of the same name, hence the explicit this->.
        fsc_common::appendInt(this->value(key), value);
        return *this;
    }
    template <size_t N>
    JsonRecord& number(const char (&key)[N], int value) {
        // Without this overload an int argument would be ambiguous, since its conversions to long
        // long and to float rank equally.
        return number(key, static_cast<long long>(value));
    }
    template <size_t N>
    JsonRecord& number(const char (&key)[N], float value) {
        fsc_common::appendJsonNumber(this->value(key), value);
        return *this;
    }
    template <size_t N>
    JsonRecord& boolean(const char (&key)[N], bool value) {
        this->value(key) += value ? "true" : "false";
        return *this;
    }
    template <size_t N>
    JsonRecord& string(const char (&key)[N], const std::string& value) {
        appendJsonString(this->value(key), value);
        return *this;
    }
    template <size_t N>
    JsonRecord& name(const char (&key)[N], const char* value) {
        fsc_common::TextBuffer& out = this->value(key);
        out += '"';
        out += value;
        out += '"';
        return *this;
    }
    // A printed value: its text when it is a JSON number, null otherwise.
    template <size_t N>
    JsonRecord& printed(const char (&key)[N], const std::string& text) {
        this->value(key) += isJsonNumber(text) ? std::string_view(text) : "null";
        return *this;
    }
    template <size_t N>
    JsonRecord& ints(const char (&key)[N], const int* values, size_t count) {
        appendList(this->value(key), values, count);
        return *this;
    }
    template <size_t N>
    JsonRecord& ints(const char (&key)[N], const std::vector<long long>& values) {
        appendList(this->value(key), values.data(), values.size());
        return *this;
    }
    // The key alone: the caller appends its value to the buffer. Keys are the tool's own
    // names, which need no escaping; a literal's length is known to the compiler.
    template <size_t N>
    fsc_common::TextBuffer& value(const char (&key)[N]) {
        // N counts the terminating null of the literal, which must not get into the key.
        return value(std::string_view(key, N - 1));
    }
    fsc_common::TextBuffer& value(std::string_view key) {
        // ,"key": in one piece, the comma left out before the first key.
        const size_t comma = first_ ? 0 : 1;
        first_ = false;
        // The four extra bytes are the comma, two quotes and the colon. For the key "line", a
        // first field puts the quote over the comma at position 0 and commits 0 + 4 + 3 = 7 bytes,
        // "line": with its quotes; a later field keeps the comma and commits 8. The commit must
        // match what was written, or the record would lose bytes or gain stray ones.
        char* to = out_.room(key.size() + 4);
        to[0] = ',';
        to[comma] = '"';
        memcpy(to + comma + 1, key.data(), key.size());
        memcpy(to + comma + 1 + key.size(), "\":", 2);
        out_.commit(comma + key.size() + 3);
        return out_;
    }
    void done() { out_ += '}'; }

  private:
    template <typename T>
    static void appendList(fsc_common::TextBuffer& out, const T* values, size_t count) {
        // A count of zero gives [], and values is then not read.
        out += '[';
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) {
                out += ',';
            }
            fsc_common::appendInt(out, values[i]);
        }
        out += ']';
    }

    fsc_common::TextBuffer& out_;
    // Cleared only in value(), which every field goes through; a key appended to the buffer by
    // another way would leave the commas wrong.
    bool first_ = true;
};

// A JSON array under `key`, each item written by `write(out, item)`.
template <size_t N, typename Item, typename Write>
void appendArray(JsonRecord& record, const char (&key)[N], const std::vector<Item>& items,
                 Write write) {
    // This is the record's own buffer, so the items land right after the key. `write` must append
    // exactly one complete JSON value per item and no separator, as the commas are added here.
    fsc_common::TextBuffer& out = record.value(key);
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        write(out, items[i]);
    }
    out += ']';
}

void appendRectangleRecord(fsc_common::TextBuffer& out, const FSC_CROP_RESULT_STRUCT& r) {
    // Each list is left, top, width, height, in that order; readers of the record tell the four
    // numbers apart by position alone.
    const int sensor[] = {r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth, r.sensorCropHeight};
    const int input[] = {r.inputCropLeft, r.inputCropTop, r.inputCropWidth, r.inputCropHeight};
    JsonRecord(out).ints("sensor", sensor, 4).ints("input", input, 4).done();
}

// The seven values under the names the "fsc.debug:" lines give them.
void appendOverridesRecord(fsc_common::TextBuffer& out, const fsc_capture::OverrideValues& v) {
    JsonRecord record(out);
    // Each table entry points either to a text member or, when `text` is null, to an integer
    // member of the values. The name's length is not a compile-time constant here, so the
    // string_view form of value() is used.
    for (const fsc_capture::OverrideField& field : fsc_capture::kOverrideFields) {
        fsc_common::TextBuffer& value = record.value(std::string_view(field.name));
        if (field.text != nullptr) {
            value += isJsonNumber(v.*field.text) ? std::string_view(v.*field.text) : "null";
        } else {
            fsc_common::appendInt(value, v.*field.code);
        }
    }
    record.done();
}

}  // namespace

CsvSink::CsvSink(FILE* out) : out_(out), rowBatch_(rowBatchFor(out)) {
    // The names must keep the order in which queryReplayed() appends its fields: 18 fixed columns,
    // the scales, two rectangles of eight and four logged columns. A column added in one place
    // only would shift the ones after it.
    std::string header =
        "capture,session,pid,line,feature,frame,exposure_mus,w_sensor_out,h_sensor_out,"
        "x_sensor_crop,y_sensor_crop,w_sensor_crop,h_sensor_crop,w_input,h_input,mean_scale,"
        "max_scale,remain_ratio";
    for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
        header += ",scale_" + std::to_string(i);
    }
    // The prefix and field name are joined, from "crop_sensor_left" to "min_crop_input_height", in
    // the order of the appendRectangle() calls.
    for (const char* rect : {"crop", "min_crop"}) {
        for (const char* field : {"sensor_left", "sensor_top", "sensor_width", "sensor_height",
                                  "input_left", "input_top", "input_width", "input_height"}) {
            header += std::string(",") + rect + "_" + field;
        }
    }
    header += ",logged_this_scale,logged_max_scale,logged_ratio,reproduced\n";
    // The header goes straight to the stream and not through rows_, which is still empty at this
    // point, so it comes before the first batch.
    fputs(header.c_str(), out_);
}

void CsvSink::captureStarted(int index, const std::string& /*path*/) {
    // The query callback is not given the capture's index, so it is kept here for the rows that
    // follow.
    capture_ = index;
}

void CsvSink::queryReplayed(const fsc_capture::SessionResult& session,
                            const fsc_capture::QueryResult& q) {
    const FSC_FRAME_INFO_STRUCT& f = q.frame;
    // Despite its name this holds the whole batch: earlier rows may still be in it, and the new
    // one is appended behind them.
    fsc_common::TextBuffer& row = rows_;
    fsc_common::appendInt(row, capture_);
    row += ',';
    fsc_common::appendInt(row, session.session->number);
    row += ',';
    if (session.session->pid != fsc_capture::kNoPid) {
        fsc_common::appendInt(row, session.session->pid);
    }
    for (long long value :
         {q.line, static_cast<long long>(featureOf(q.kind)),
          static_cast<long long>(f.requestFrameNum), static_cast<long long>(f.exposureTime_mus)}) {
        row += ',';
        fsc_common::appendInt(row, value);
    }
    // A feature-8 query knows only the frame, exposure and the three vertical fields.
    const int geometry[] = {f.w_sensor_out,  f.h_sensor_out,  f.x_sensor_crop, f.y_sensor_crop,
                            f.w_sensor_crop, f.h_sensor_crop, f.w_input,       f.h_input};
    // Runs parallel to `geometry`, entry by entry, so the two must be reordered together. An
    // unknown field is left empty rather than written as 0, which could be taken for a real size
    // or offset.
    const bool known[] = {q.hasGeometry, true, q.hasGeometry, true,
                          q.hasGeometry, true, q.hasGeometry, q.hasGeometry};
    for (size_t i = 0; i < sizeof(geometry) / sizeof(geometry[0]); ++i) {
        row += ',';
        if (known[i]) {
            fsc_common::appendInt(row, geometry[i]);
        }
    }
    // A not-a-number appears in these columns as the text nan, where the JSON record has null.
    for (float value : {q.meanScale, q.maxScale, q.remainRatio}) {
        row += ',';
        appendExact(row, value);
    }
    // One field per element of the array; the header names FSC_SCALE_LIST_COUNT of them, so the
    // two have to agree.
    for (int value : q.scaleList.scaleList) {
        row += ',';
        fsc_common::appendInt(row, value);
    }
    appendRectangle(row, q.crop, q.hasGeometry);
    appendRectangle(row, q.minCrop, q.hasGeometry);
    // Four commas stand for the four empty logged columns, including `reproduced`: with nothing
    // logged there is nothing to compare, which is different from "no".
    if (q.logged.empty()) {
        row += ",,,,";
    } else {
        // When several results were logged for one query the row has room for the last only; the
        // JSON record lists them all.
        const fsc_capture::LoggedCropRemain& logged = q.logged.back();
        row += ',';
        fsc_common::appendCsvField(row, logged.thisScale);
        row += ',';
        fsc_common::appendCsvField(row, logged.maxScale);
        row += ',';
        fsc_common::appendInt(row, logged.resultRatio);
        row += q.reproduced ? ",yes" : ",no";
    }
    row += '\n';
    // Checked only once the row is complete, so each write ends on a row boundary. With a batch
    // size of 0, as on a terminal, every row is written at once; otherwise a write comes when the
    // gathered bytes pass 65536.
    if (row.size() > rowBatch_) {
        row.writeTo(out_);
        row.clear();
    }
}

void CsvSink::runFinished(const RunSummary& /*summary*/) {
    // Writes the rows left below the batch size. The class has no destructor that would do it, so
    // without this call the end of the table would be missing.
    rows_.writeTo(out_);
    rows_.clear();
}

JsonSink::JsonSink(FILE* out, Form form, const std::string& toolVersion)
    : out_(out), form_(form), rowBatch_(rowBatchFor(out)) {
    const json header = {{"type", "header"},
                         {"tool", "fsc-replay"},
                         {"toolVersion", toolVersion},
                         {"schemaVersion", kOutputSchemaVersion}};
    // The document's opening is appended directly and not as a record, so first_ is still true and
    // the header record gets no comma before it. runFinished() closes the array and object opened
    // here.
    if (form_ == Form::kDocument) {
        pending_ += "{\"schemaVersion\": ";
        fsc_common::appendInt(pending_, kOutputSchemaVersion);
        pending_ += ", \"records\": [\n";
    }
    write(header.dump());
}

void JsonSink::write(std::string_view record) {
    beginRecord() += record;
    endRecord();
}

fsc_common::TextBuffer& JsonSink::beginRecord() {
    // In a document the separator goes before each record except the first, so no comma is left
    // before the closing bracket. Records A and B give A, comma, newline, B here; as lines each is
    // followed by its own newline, added in endRecord().
    if (form_ == Form::kDocument && !first_) {
        pending_ += ",\n";
    }
    first_ = false;
    return pending_;
}

void JsonSink::endRecord() {
    if (form_ == Form::kLines) {
        pending_ += '\n';
    }
    // The size is looked at only between records, so the buffer handed out by beginRecord() is
    // never emptied while a record is half built. In the document form a batch may end without a
    // separator; the next record brings it.
    if (pending_.size() > rowBatch_) {
        flush();
    }
}

void JsonSink::flush() {
    pending_.writeTo(out_);
    // Without the clear the same records would be written again with the next batch.
    pending_.clear();
}

// Text from a capture may hold bytes that are not UTF-8: they are replaced, not refused.
#define FSC_DUMP(value) (value).dump(-1, ' ', false, json::error_handler_t::replace)

void JsonSink::captureStarted(int index, const std::string& path) {
    // Kept for the session, AF update and query records, whose callbacks do not carry the index.
    // It has to be set before they arrive.
    capture_ = index;
    write(FSC_DUMP(json({{"type", "capture"}, {"capture", index}, {"path", path}})));
}

void JsonSink::sessionStarted(const fsc_capture::SessionResult& result) {
    const fsc_capture::Session& s = *result.session;
    // nlohmann-json's default object sorts its keys, so records built this way come out in
    // alphabetical order, while those made with JsonRecord keep the order of the calls. Readers
    // should go by key, not by position.
    json record = {{"type", "session"},
                   {"capture", capture_},
                   {"session", s.number},
                   {"pid", pidJson(s.pid)},
                   {"calibrationLine", s.calibrationLine},
                   {"calibration", json(fsc_capture::calibrationToJson(s.init))},
                   {"suppliedLines", s.suppliedLines},
                   {"initialMaxScale", floatJson(result.initialMaxScale)},
                   {"warnings", result.warnings}};
    write(FSC_DUMP(record));
}

void JsonSink::afUpdateReplayed(const fsc_capture::SessionResult& session,
                                const fsc_capture::AfUpdateResult& u) {
    // From here to endRecord() the record is built directly in pending_, so nothing else may be
    // appended or written in between.
    fsc_common::TextBuffer& out = beginRecord();
    JsonRecord record(out);
    record.name("type", "afUpdate")
        .number("capture", capture_)
        .number("session", session.session->number)
        .number("line", u.line)
        .number("requestFrameNum", u.update.requestFrameNum)
        .number("rollingShutterPercentage", u.update.rollingShutterPercentage)
        .number("targetDAC", u.update.targetDAC);
    appendArray(record, "servedProperties", u.served,
                [](fsc_common::TextBuffer& to, const std::string& p) {
                    // Split at the first equals sign, so a value may contain further ones: "a=b=c"
                    // gives the key "a" and the value "b=c".
                    const size_t equals = p.find('=');
                    JsonRecord(to)
                        .string("key", p.substr(0, equals))
                        .string("value", p.substr(equals + 1))
                        .done();
                });
    // Without logged overrides none of the three keys is written. With them, `printedOverrides` is
    // always there, null when the replay printed none, so a reader can tell the two cases apart.
    if (u.hasOverrides) {
        record.boolean("overridesFollowed", u.overridesFollowed);
        // record.value() has already appended the key and its colon when the nested object starts,
        // and it returns the same buffer, so the object becomes that key's value.
        appendOverridesRecord(record.value("loggedOverrides"), u.loggedOverrides);
        if (u.replayPrinted) {
            appendOverridesRecord(record.value("printedOverrides"), u.printedOverrides);
        } else {
            record.value("printedOverrides") += "null";
        }
    }
    // The brace must come before endRecord(), which may write the buffer out and clear it.
    record.done();
    endRecord();
}

void JsonSink::queryReplayed(const fsc_capture::SessionResult& session,
                             const fsc_capture::QueryResult& q) {
    const FSC_FRAME_INFO_STRUCT& f = q.frame;
    fsc_common::TextBuffer& out = beginRecord();
    JsonRecord record(out);
    // The three vertical fields are written for every query, as the CSV row does; the other five
    // geometry fields follow further down, only when they are known.
    record.name("type", "query")
        .number("capture", capture_)
        .number("session", session.session->number)
        .number("line", q.line)
        .number("feature", featureOf(q.kind))
        .name("query", queryName(q.kind))
        .number("requestFrameNum", f.requestFrameNum)
        .number("exposureTime_mus", f.exposureTime_mus)
        .number("h_sensor_out", f.h_sensor_out)
        .number("y_sensor_crop", f.y_sensor_crop)
        .number("h_sensor_crop", f.h_sensor_crop)
        .number("meanScale", q.meanScale)
        .number("maxScale", q.maxScale)
        .number("remainRatio", q.remainRatio)
        .ints("scaleList", q.scaleList.scaleList, FSC_SCALE_LIST_COUNT);
    // Unknown geometry is left out of the record altogether, rectangles included, rather than
    // written as null.
    if (q.hasGeometry) {
        record.number("w_sensor_out", f.w_sensor_out)
            .number("x_sensor_crop", f.x_sensor_crop)
            .number("w_sensor_crop", f.w_sensor_crop)
            .number("w_input", f.w_input)
            .number("h_input", f.h_input);
        appendRectangleRecord(record.value("crop"), q.crop);
        appendRectangleRecord(record.value("minCrop"), q.minCrop);
    }
    // These three keys appear together or not at all. `differences` is an empty array when the
    // query has logged results and no mismatch.
    if (!q.logged.empty()) {
        appendArray(record, "logged", q.logged,
                    [](fsc_common::TextBuffer& to, const fsc_capture::LoggedCropRemain& l) {
                        JsonRecord(to)
                            .number("line", l.line)
                            .printed("thisScale", l.thisScale)
                            .printed("maxScale", l.maxScale)
                            .number("resultRatio", l.resultRatio)
                            .done();
                    });
        record.boolean("reproduced", q.reproduced);
        appendArray(record, "differences", q.mismatches,
                    [](fsc_common::TextBuffer& to, const fsc_capture::ResultDifference& d) {
                        // Each side is given twice, as a number and as the text printed. A logged
                        // "nan" gives null under `logged` and "nan" under `loggedText`, so two
                        // values that are both null can still be told apart.
                        JsonRecord(to)
                            .string("field", d.field)
                            .printed("logged", d.logged)
                            .printed("recomputed", d.recomputed)
                            .string("loggedText", d.logged)
                            .string("recomputedText", d.recomputed)
                            .ints("lines", d.lines)
                            .done();
                    });
    }
    record.done();
    endRecord();
}

void JsonSink::sessionFinished(const fsc_capture::SessionResult& result) {
    const fsc_capture::Session& s = *result.session;
    // The counts come here and not in the session record, which is written at the session's start,
    // before its updates and queries have been replayed. The warnings are in both, each time as
    // the result holds them at that moment.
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
    // Both pointers are null by default in CaptureSummary and are followed here unchecked, so the
    // caller must set them even for a capture that could not be opened: captureUnreadable() ends
    // up here too.
    const fsc_capture::Capture& c = *summary.capture;
    const fsc_capture::ReplayResult& r = *summary.totals;
    // The line text goes out with the unparseable lines only; the problems carry just their line
    // number and reason. An empty error string becomes null, so a reader can test for null to see
    // that the capture was read.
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
    // The closing text has to follow the last record, so no record may be written after this call.
    if (form_ == Form::kDocument) {
        pending_ += "\n]}\n";
    }
    // Needed whatever the size gathered: up to a full batch may still be waiting, and in the
    // document form the closing brackets with it.
    flush();
}

#undef FSC_DUMP

}  // namespace fsc_replay
