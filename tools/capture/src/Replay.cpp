// Session replay. Each session gets a fresh instance and FSCInit with the logged calibration;
// the debug switch is served as the capture shows it, since it decides whether AF updates run
// the debug overrides. The overrides re-read seven properties at every AF update: where the
// capture shows a value that differs from the one in force, it is served as a property before
// the update; otherwise the property is left unset, so the model keeps its own exact value
// instead of the rounded text of the log. The replay's queries change no model state.
#include "Replay.h"

#include <fsc_host/HostPlatform.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "CalibrationCheck.h"
#include "CaptureLine.h"
#include "LibraryLog.h"

namespace fsc_tools {
namespace {

// Recomputes a capture session by session and records where the library's answers differ from the
// logged text. replayCapture gives each session its own SessionReplay, whose run() sets up
// properties and the instance and then performs the steps in their logged order, because crop
// ratio and AF updates change the state that later queries read. Between AF updates inForce_
// carries the override values: FSCInit's calibration seeds it, and whatever the library prints
// replaces it. Unexpected result codes and mismatches are collected in the SessionResult without
// stopping the replay, and replayCapture adds up the counts at the end.
constexpr float kRatioUnit = 10000.0f;  // ratios at the interface are in 1/10000

// The pattern must hold exactly one conversion for a double. 64 bytes are enough for a float
// printed with %f: the largest, about 3.4e38, takes 39 digits, a point and six decimals, plus a
// sign.
std::string format(const char* pattern, double value) {
    char text[64];
    snprintf(text, sizeof(text), pattern, value);
    return text;
}

// The feature-8 float holds an integer number of millionths; NaN or out of range gives 0.
int ratioAsInt(float value) {
    // The test is written as a negated range so that NaN, which fails both comparisons, also gives
    // 0; casting such a value to int would be undefined. The upper bound is exclusive because
    // 2147483647 has no exact float, while 2147483648 does.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return 0;
    }
    return static_cast<int>(value);
}

// The override values in force right after FSCInit, printed as the overrides print them.
OverrideValues valuesAfterInit(const FSC_INIT_STRUCT& init) {
    OverrideValues values;
    // The texts have to match the library's own print character for character, since they are
    // later compared as strings. A ratio of 10500 becomes 1.05 and prints as "1.0500".
    values.macroToInfRatio =
        format("%.4f", static_cast<float>(init.macro_to_inf_ratio) / kRatioUnit);
    values.maxCroppedRatio =
        format("%.4f", static_cast<float>(init.max_cropped_ratio) / kRatioUnit);
    values.dacInf = init.dac_Inf;
    values.dacMacro = init.dac_Macro;
    values.afTableStart = init.af_table_start;
    values.afTableEnd = init.af_table_end;
    // The time goes through float before printing, so large values lose their low digits: 16777217
    // prints as "16777216.000000". Printing the integer directly would report a difference there.
    values.afTimeMus = format("%f", static_cast<float>(init.af_time_mus));
    return values;
}

// Ratios and the AF time are compared as printed text, so a difference smaller than the last
// printed digit counts as equal. The other four are compared as integers.
bool sameOverrides(const OverrideValues& a, const OverrideValues& b) {
    return a.macroToInfRatio == b.macroToInfRatio && a.maxCroppedRatio == b.maxCroppedRatio &&
           a.dacInf == b.dacInf && a.dacMacro == b.dacMacro && a.afTableStart == b.afTableStart &&
           a.afTableEnd == b.afTableEnd && a.afTimeMus == b.afTimeMus;
}

std::string describeOverrides(const OverrideValues& v) {
    return "macro_to_inf_ratio(" + v.macroToInfRatio + ") max_cropped_ratio(" + v.maxCroppedRatio +
           ") dac_inf(" + std::to_string(v.dacInf) + ") dac_macro(" + std::to_string(v.dacMacro) +
           ") af_table_start(" + std::to_string(v.afTableStart) + ") af_table_end(" +
           std::to_string(v.afTableEnd) + ") af_time_mus(" + v.afTimeMus + ")";
}

// The override values the library printed during one call, if it printed both lines.
bool printedOverrides(const std::vector<LibraryLine>& lines, OverrideValues& values) {
    // Tracks progress through the pair of lines: 0 for nothing yet, 1 after the ratios line, 2
    // once the table line has followed it. A table line without a ratios line before it is
    // ignored, and a later ratios line starts a new pair. On a false return the values may be
    // partly filled, so the caller must not use them.
    int parts = 0;
    for (const LibraryLine& line : lines) {
        const ParsedLine parsed = parseCaptureLine(line.message);
        if (parsed.lineClass != LineClass::kMessage) {
            continue;
        }
        const Message& m = parsed.message;
        if (m.kind == MessageKind::kOverrideRatios) {
            values.macroToInfRatio = m.texts[0];
            values.maxCroppedRatio = m.texts[1];
            values.dacInf = m.ints[0];
            values.dacMacro = m.ints[1];
            parts = 1;
        } else if (m.kind == MessageKind::kOverrideTable && parts == 1) {
            values.afTableStart = m.ints[0];
            values.afTableEnd = m.ints[1];
            values.afTimeMus = m.texts[0];
            parts = 2;
        }
    }
    return parts == 2;
}

class SessionReplay {
  public:
    // Keeps references only, so the session and the result must outlive this object.
    SessionReplay(const Session& session, SessionResult& result)
        : session_(session), result_(result) {}

    void run() {
        result_.session = &session_;
        // Properties are cleared before and after the session, so that neither the debug switch
        // nor a served override carries over into the next one.
        fscHostClearProperties();
        if (session_.debugEnabled) {
            fscHostSetProperty(kDebugEnableKey, "1");
        }
        LibraryLog log;
        NUVFSC* fsc = NUVFSC::createInstance();
        // FSCInit takes a pointer to a mutable struct, so it gets a copy; the checks below keep
        // reading the logged calibration.
        FSC_INIT_STRUCT init = session_.init;
        expect(fsc->FSCInit(&init), FSC_OK, "FSCInit", session_.calibrationLine);
        result_.initialMaxScale = maxScale(*fsc, session_.calibrationLine);
        result_.warnings = checkCalibration(modelCalibration(session_.init));
        // The first AF update needs something to compare its logged values with, so this must come
        // before the steps.
        inForce_ = valuesAfterInit(session_.init);
        for (const Step& step : session_.steps) {
            // afUpdate() searches these lines for the printed overrides; without the clear it
            // could take a pair left from an earlier step as its own.
            log.lines().clear();
            switch (step.kind) {
                case Step::Kind::kCropRatioUpdate: {
                    FSC_DAC_TO_SCALE_STRUCT in = {step.maxCroppedRatio};
                    expect(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &in, nullptr),
                           FSC_OK, "feature 1", step.line);
                    ++result_.cropRatioUpdates;
                    break;
                }
                case Step::Kind::kAfUpdate:
                    afUpdate(*fsc, step, log);
                    break;
                case Step::Kind::kQuery:
                    query(*fsc, step);
                    break;
            }
        }
        fsc->destroyInstance();
        fscHostClearProperties();
    }

  private:
    // Records a mismatch and returns, so the remaining steps still run. The wanted code is a
    // parameter because feature 3 is expected to report an error.
    void expect(FSC_RESULT actual, FSC_RESULT wanted, const char* what, int line) {
        if (actual != wanted) {
            char text[128];
            snprintf(text, sizeof(text), "line %d: %s returned 0x%08X", line, what, actual);
            result_.failures.push_back(text);
        }
    }

    float maxScale(NUVFSC& fsc, int line) {
        float value = 0.0f;
        expect(fsc.FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &value), FSC_OK,
               "feature 7", line);
        return value;
    }

    // Serves one override property: the logged text where it differs from the value in force,
    // no property where it does not.
    void serve(const char* key, bool differs, const std::string& value, AfUpdateResult& update) {
        if (differs) {
            fscHostSetProperty(key, value.c_str());
            update.served.push_back(std::string(key) + "=" + value);
        } else {
            // Clearing matters when an earlier update set the property. Suppose "1.0500" is in
            // force and an update logs "1.0650": it is served, printed and becomes the value in
            // force. If the next update logs "1.0650" again, nothing differs and the property is
            // removed.
            fscHostClearProperty(key);
        }
    }

    // Works in a fixed order: set or clear the seven properties against inForce_, send the update,
    // read what the library printed, then move inForce_ on and compare with the log. Properties
    // set after the feature 2 call would come too late for this update.
    void afUpdate(NUVFSC& fsc, const Step& step, LibraryLog& log) {
        AfUpdateResult update;
        update.line = step.line;
        update.update = step.afUpdate;
        update.hasOverrides = step.hasOverrides;
        const OverrideValues& logged = step.overrides;
        // Without logged overrides this turns all seven comparisons off, so every override
        // property is cleared.
        const bool serveLogged = step.hasOverrides;
        serve(kMacroToInfRatioKey,
              serveLogged && logged.macroToInfRatio != inForce_.macroToInfRatio,
              logged.macroToInfRatio, update);
        serve(kMaxCroppedRatioKey,
              serveLogged && logged.maxCroppedRatio != inForce_.maxCroppedRatio,
              logged.maxCroppedRatio, update);
        serve(kDacInfKey, serveLogged && logged.dacInf != inForce_.dacInf,
              std::to_string(logged.dacInf), update);
        serve(kDacMacroKey, serveLogged && logged.dacMacro != inForce_.dacMacro,
              std::to_string(logged.dacMacro), update);
        serve(kAfTableStartKey, serveLogged && logged.afTableStart != inForce_.afTableStart,
              std::to_string(logged.afTableStart), update);
        serve(kAfTableEndKey, serveLogged && logged.afTableEnd != inForce_.afTableEnd,
              std::to_string(logged.afTableEnd), update);
        serve(kAfTimeMusKey, serveLogged && logged.afTimeMus != inForce_.afTimeMus,
              logged.afTimeMus, update);

        FSC_AF_UPDATE_STRUCT in = step.afUpdate;
        expect(fsc.FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &in, nullptr), FSC_OK,
               "feature 2", step.line);

        OverrideValues printed;
        const bool replayPrinted = printedOverrides(log.lines(), printed);
        if (replayPrinted) {
            // The calibration is checked again only when a property was served. The printed ratios
            // are already plain ratios, so they are parsed as they stand and not divided by
            // kRatioUnit.
            if (!update.served.empty()) {
                const ModelCalibration calibration{
                    static_cast<float>(atof(printed.macroToInfRatio.c_str())),
                    static_cast<float>(atof(printed.maxCroppedRatio.c_str())),
                    printed.dacInf,
                    printed.dacMacro,
                    printed.afTableStart,
                    printed.afTableEnd};
                for (const std::string& warning : checkCalibration(calibration)) {
                    result_.warnings.push_back("after the debug overrides at line " +
                                               std::to_string(step.overridesLine) + ": " + warning);
                }
            }
            // Takes the replay's print, not the logged values. If a served value does not show up
            // in the print, the next update that logs it still sees a difference and serves it
            // again. When nothing was printed, the old values stay.
            inForce_ = printed;
        }
        if (step.hasOverrides) {
            ++result_.overrideUpdates;
            // A replay that printed nothing counts as not followed, even if no property had to be
            // served.
            if (replayPrinted && sameOverrides(printed, logged)) {
                ++result_.followedOverrides;
            } else {
                update.overridesFollowed = false;
                update.difference = "logged " + describeOverrides(logged) + ", replay printed " +
                                    (replayPrinted ? describeOverrides(printed) : "nothing");
            }
        }
        result_.afUpdates.push_back(update);
    }

    void query(NUVFSC& fsc, const Step& step) {
        QueryResult q;
        q.line = step.line;
        q.kind = step.queryKind;
        q.frame = step.frame;
        q.hasGeometry = step.hasGeometry;
        q.logged = step.logged;

        // Filled by position, so the order of the five values must match the struct. Features 5
        // and 8 share this query.
        FSC_SCALE_QUERY_STRUCT scaleQuery = {step.frame.requestFrameNum,
                                             step.frame.exposureTime_mus, step.frame.h_sensor_out,
                                             step.frame.y_sensor_crop, step.frame.h_sensor_crop};
        expect(fsc.FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &scaleQuery, &q.meanScale),
               FSC_OK, "feature 5", step.line);
        // Read again for each query, because the updates since FSCInit may have changed it.
        q.maxScale = maxScale(fsc, step.line);
        expect(
            fsc.FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &scaleQuery, &q.remainRatio),
            FSC_OK, "feature 8", step.line);
        // The scale list depends on the five fields a feature-8 query carries; the others
        // only reach the library's debug lines, so zeros stand in for them.
        FSC_FRAME_INFO_STRUCT frame = step.frame;
        expect(fsc.FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &frame, &q.scaleList),
               FSC_OK, "feature 4", step.line);
        if (step.hasGeometry) {
            // Feature 3 is deprecated: it fills the rectangles and still reports unsupported.
            expect(fsc.FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &frame, &q.crop),
                   FSC_ERR_UNSUPPORTED_FEATURE, "feature 3", step.line);
            // Also filled by position: output size, crop origin, crop size, input size, each
            // horizontal value before the vertical one.
            FSC_CROP_GEOMETRY_STRUCT geometry = {
                frame.w_sensor_out,  frame.h_sensor_out,  frame.x_sensor_crop, frame.y_sensor_crop,
                frame.w_sensor_crop, frame.h_sensor_crop, frame.w_input,       frame.h_input};
            expect(fsc.FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO, &geometry, &q.minCrop), FSC_OK,
                   "feature 6", step.line);
        }

        // Queries without logged results are not counted and keep reproduced at its default of
        // true.
        if (!q.logged.empty()) {
            // Both scales are compared as text in the log's %f form, so differences beyond the
            // sixth decimal do not show.
            const std::string thisScale = formatLikeLog(q.meanScale);
            const std::string maxScaleText = formatLikeLog(q.maxScale);
            const int ratio = ratioAsInt(q.remainRatio);
            for (const LoggedCropRemain& logged : q.logged) {
                const std::string at = " (line " + std::to_string(logged.line) + ")";
                if (logged.thisScale != thisScale) {
                    q.differences.push_back("thisScale logged " + logged.thisScale +
                                            ", recomputed " + thisScale + at);
                }
                if (logged.maxScale != maxScaleText) {
                    q.differences.push_back("maxScale logged " + logged.maxScale + ", recomputed " +
                                            maxScaleText + at);
                }
                if (logged.resultRatio != ratio) {
                    q.differences.push_back("resultRatio logged " +
                                            std::to_string(logged.resultRatio) + ", recomputed " +
                                            std::to_string(ratio) + at);
                }
            }
            q.reproduced = q.differences.empty();
            // Counts queries, not logged lines: a query with three logged results adds one here,
            // and one mismatch among them makes the whole query not reproduced.
            ++result_.loggedResults;
            result_.reproducedResults += q.reproduced ? 1 : 0;
        }
        result_.queries.push_back(q);
    }

    const Session& session_;
    SessionResult& result_;
    OverrideValues inForce_;  // the override values in force, as the library prints them
};

}  // namespace

// Widening a float to double is exact, so the digits are those of the float itself.
std::string formatLikeLog(float value) {
    return format("%f", static_cast<double>(value));
}

ReplayResult replayCapture(const Capture& capture) {
    ReplayResult replay;
    // Sized once up front, so the reference taken to each element stays valid while its session
    // runs. Sessions and results share the same index.
    replay.sessions.resize(capture.sessions.size());
    for (size_t i = 0; i < capture.sessions.size(); ++i) {
        SessionResult& result = replay.sessions[i];
        SessionReplay(capture.sessions[i], result).run();
        replay.loggedResults += result.loggedResults;
        replay.reproducedResults += result.reproducedResults;
        replay.overrideUpdates += result.overrideUpdates;
        replay.followedOverrides += result.followedOverrides;
        replay.failures += static_cast<int>(result.failures.size());
    }
    return replay;
}

}  // namespace fsc_tools
