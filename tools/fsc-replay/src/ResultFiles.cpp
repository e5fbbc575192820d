// CSV and JSON output. Scales are written with nine significant digits, enough to give back the
// single-precision value bit for bit.
#include "ResultFiles.h"

#include <stdio.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TextReport.h"

namespace fsc_tools {
namespace {

std::string exact(float value) {
    char text[32];
    snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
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

void appendRectangle(std::ostringstream& row, const FSC_CROP_RESULT_STRUCT& r, bool known) {
    const int values[] = {r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth, r.sensorCropHeight,
                          r.inputCropLeft,  r.inputCropTop,  r.inputCropWidth,  r.inputCropHeight};
    for (int value : values) {
        row << ',';
        if (known) {
            row << value;
        }
    }
}

nlohmann::json rectangleJson(const FSC_CROP_RESULT_STRUCT& r) {
    return {{"sensor", {r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth, r.sensorCropHeight}},
            {"input", {r.inputCropLeft, r.inputCropTop, r.inputCropWidth, r.inputCropHeight}}};
}

bool writeText(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

bool writeCsv(const std::string& path, const ReplayResult& replay, std::string& error) {
    std::ostringstream csv;
    csv << "session,line,feature,frame,exposure_mus,w_sensor_out,h_sensor_out,x_sensor_crop,"
           "y_sensor_crop,w_sensor_crop,h_sensor_crop,w_input,h_input,mean_scale,max_scale,"
           "remain_ratio";
    for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
        csv << ",scale_" << i;
    }
    for (const char* rect : {"crop", "min_crop"}) {
        for (const char* field : {"sensor_left", "sensor_top", "sensor_width", "sensor_height",
                                  "input_left", "input_top", "input_width", "input_height"}) {
            csv << ',' << rect << '_' << field;
        }
    }
    csv << ",logged_this_scale,logged_max_scale,logged_ratio,reproduced\n";
    for (const SessionResult& session : replay.sessions) {
        for (const QueryResult& q : session.queries) {
            std::ostringstream row;
            const FSC_FRAME_INFO_STRUCT& f = q.frame;
            row << session.session->number << ',' << q.line << ',' << featureOf(q.kind) << ','
                << f.requestFrameNum << ',' << f.exposureTime_mus;
            // A feature-8 query knows only the frame, exposure and the three vertical fields.
            const int geometry[] = {f.w_sensor_out,  f.h_sensor_out,  f.x_sensor_crop,
                                    f.y_sensor_crop, f.w_sensor_crop, f.h_sensor_crop,
                                    f.w_input,       f.h_input};
            const bool known[] = {q.hasGeometry, true, q.hasGeometry, true,
                                  q.hasGeometry, true, q.hasGeometry, q.hasGeometry};
            for (size_t i = 0; i < sizeof(geometry) / sizeof(geometry[0]); ++i) {
                row << ',';
                if (known[i]) {
                    row << geometry[i];
                }
            }
            row << ',' << exact(q.meanScale) << ',' << exact(q.maxScale) << ','
                << exact(q.remainRatio);
            for (int value : q.scaleList.scaleList) {
                row << ',' << value;
            }
            appendRectangle(row, q.crop, q.hasGeometry);
            appendRectangle(row, q.minCrop, q.hasGeometry);
            if (q.logged.empty()) {
                row << ",,,,";
            } else {
                const LoggedCropRemain& logged = q.logged.front();
                row << ',' << logged.thisScale << ',' << logged.maxScale << ','
                    << logged.resultRatio << ',' << (q.reproduced ? "yes" : "no");
            }
            csv << row.str() << '\n';
        }
    }
    return writeText(path, csv.str(), error);
}

bool writeJson(const std::string& path, const std::string& capturePath, const Capture& capture,
               const ReplayResult& replay, std::string& error) {
    nlohmann::json document;
    document["capture"] = capturePath;
    document["lines"] = capture.lineCount;
    document["libraryLines"] = capture.libraryLines;
    document["foreignLines"] = capture.foreignLines;
    nlohmann::json unparseable = nlohmann::json::array();
    for (const LineNote& note : capture.unparseable) {
        unparseable.push_back({{"line", note.line}, {"reason", note.reason}, {"text", note.text}});
    }
    document["unparseable"] = unparseable;
    nlohmann::json problems = nlohmann::json::array();
    for (const LineNote& note : capture.problems) {
        problems.push_back({{"line", note.line}, {"reason", note.reason}});
    }
    document["problems"] = problems;

    nlohmann::json sessions = nlohmann::json::array();
    for (const SessionResult& result : replay.sessions) {
        const Session& s = *result.session;
        const FSC_INIT_STRUCT& c = s.init;
        nlohmann::json session;
        session["number"] = s.number;
        session["calibrationLine"] = s.calibrationLine;
        session["debugEnabled"] = s.debugEnabled;
        session["calibration"] = {{"macro_to_inf_ratio", c.macro_to_inf_ratio},
                                  {"max_cropped_ratio", c.max_cropped_ratio},
                                  {"dac_Inf", c.dac_Inf},
                                  {"dac_Macro", c.dac_Macro},
                                  {"af_table_start", c.af_table_start},
                                  {"af_table_end", c.af_table_end},
                                  {"readout_time_mus", c.readout_time_mus},
                                  {"af_time_mus", c.af_time_mus}};
        session["initialMaxScale"] = result.initialMaxScale;
        session["warnings"] = result.warnings;
        session["failures"] = result.failures;
        session["cropRatioUpdates"] = result.cropRatioUpdates;
        nlohmann::json updates = nlohmann::json::array();
        for (const AfUpdateResult& u : result.afUpdates) {
            nlohmann::json update = {
                {"line", u.line},
                {"requestFrameNum", u.update.requestFrameNum},
                {"rollingShutterPercentage", u.update.rollingShutterPercentage},
                {"targetDAC", u.update.targetDAC},
                {"servedProperties", u.served}};
            if (u.hasOverrides) {
                update["overridesFollowed"] = u.overridesFollowed;
            }
            updates.push_back(update);
        }
        session["afUpdates"] = updates;
        nlohmann::json queries = nlohmann::json::array();
        for (const QueryResult& q : result.queries) {
            const FSC_FRAME_INFO_STRUCT& f = q.frame;
            nlohmann::json query = {
                {"line", q.line},
                {"feature", featureOf(q.kind)},
                {"query", queryName(q.kind)},
                {"requestFrameNum", f.requestFrameNum},
                {"exposureTime_mus", f.exposureTime_mus},
                {"h_sensor_out", f.h_sensor_out},
                {"y_sensor_crop", f.y_sensor_crop},
                {"h_sensor_crop", f.h_sensor_crop},
                {"meanScale", q.meanScale},
                {"maxScale", q.maxScale},
                {"remainRatio", q.remainRatio},
                {"scaleList", q.scaleList.scaleList},
            };
            if (q.hasGeometry) {
                query["w_sensor_out"] = f.w_sensor_out;
                query["x_sensor_crop"] = f.x_sensor_crop;
                query["w_sensor_crop"] = f.w_sensor_crop;
                query["w_input"] = f.w_input;
                query["h_input"] = f.h_input;
                query["crop"] = rectangleJson(q.crop);
                query["minCrop"] = rectangleJson(q.minCrop);
            }
            if (!q.logged.empty()) {
                nlohmann::json logged = nlohmann::json::array();
                for (const LoggedCropRemain& l : q.logged) {
                    logged.push_back({{"line", l.line},
                                      {"thisScale", l.thisScale},
                                      {"maxScale", l.maxScale},
                                      {"resultRatio", l.resultRatio}});
                }
                query["logged"] = logged;
                query["reproduced"] = q.reproduced;
                query["differences"] = q.differences;
            }
            queries.push_back(query);
        }
        session["queries"] = queries;
        session["loggedResults"] = result.loggedResults;
        session["reproducedResults"] = result.reproducedResults;
        sessions.push_back(session);
    }
    document["sessions"] = sessions;
    document["loggedResults"] = replay.loggedResults;
    document["reproducedResults"] = replay.reproducedResults;
    // Replacement rather than an exception for bytes of a foreign line that are not UTF-8.
    return writeText(
        path, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", error);
}

}  // namespace fsc_tools
