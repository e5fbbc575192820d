// SPDX-License-Identifier: Apache-2.0
// Session replay. Each session gets a fresh instance and FSCInit with the logged calibration,
// with the debug switch on: a session's AF updates and queries are debug lines, so the capture
// had it on whenever there is anything to replay. The debug overrides re-read seven properties
// at every AF update: where the capture shows a value that differs from the one in force, it is
// served as a property before the update; otherwise the property is left unset, so the model
// keeps its own exact value instead of the rounded text of the log. The replay's queries
// change no model state.
//
// Sessions of different processes may be open at once, each with its own instance. On the
// device every process had its own copy of the library's five process-wide globals, which
// FSCInit writes and the debug overrides read; here they share one, so each session keeps its
// copy and puts it in place around every call it makes.
#include "capture/Replay.h"

#include <fsc/FSC_Algorithm.h>
#include <fsc_host/HostPlatform.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <string>
#include <variant>

#include "capture/CalibrationCheck.h"
#include "capture/CaptureLine.h"
#include "common/Format.h"
#include "common/NumberText.h"
#include "common/Units.h"

namespace fsc_capture {
namespace {

// The feature-8 float holds an integer number of millionths; NaN or out of range gives 0.
int ratioAsInt(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return 0;
    }
    return static_cast<int>(value);
}

// Both lines of the debug overrides begin so, in their format as in their text; the replay
// reads no other line of the library, so its log takes these alone and the stand-in formats
// none of the others (the provider's and the model's lines of each AF update).
constexpr const char* kOverridesStart = "fsc.debug: ";

// The override values the library printed during one call, if it printed both lines.
bool printedOverrides(const std::vector<LibraryLine>& lines, OverrideValues& values) {
    int parts = 0;
    Message m;
    for (const LibraryLine& line : lines) {
        if (line.message.compare(0, strlen(kOverridesStart), kOverridesStart) != 0 ||
            !parseMessage(line.message, m)) {
            continue;
        }
        if (m.kind == MessageKind::kOverrideRatios) {
            readOverrideLine(m, 0, values);
            parts = 1;
        } else if (m.kind == MessageKind::kOverrideTable && parts == 1) {
            readOverrideLine(m, 1, values);
            parts = 2;
        }
    }
    return parts == 2;
}

// The library reads and writes its process-wide globals as relaxed atomics; the replay does
// the same, so that it stays defined beside any other instance of the process.
template <typename T>
T loadGlobal(const T& global) {
    T value;
    __atomic_load(&global, &value, __ATOMIC_RELAXED);
    return value;
}

template <typename T>
void storeGlobal(T& global, T value) {
    __atomic_store(&global, &value, __ATOMIC_RELAXED);
}

// The library's process-wide globals as one process left them.
struct ProcessGlobals {
    unsigned char enableDebug = 0;
    float macroToInfRatio = 0.0f;
    float maxCroppedRatio = 0.0f;
    int dacInf = 0;
    int dacMacro = 0;

    void save() {
        enableDebug = loadGlobal(g_enable_debug);
        macroToInfRatio = loadGlobal(g_macro_to_inf_ratio);
        maxCroppedRatio = loadGlobal(g_max_cropped_ratio);
        dacInf = loadGlobal(g_dac_inf);
        dacMacro = loadGlobal(g_dac_macro);
    }
    void load() const {
        storeGlobal(g_enable_debug, enableDebug);
        storeGlobal(g_macro_to_inf_ratio, macroToInfRatio);
        storeGlobal(g_max_cropped_ratio, maxCroppedRatio);
        storeGlobal(g_dac_inf, dacInf);
        storeGlobal(g_dac_macro, dacMacro);
    }
};

std::string linesText(const std::vector<long long>& lines) {
    std::string text = lines.size() == 1 ? " (line " : " (lines ";
    for (size_t i = 0; i < lines.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(lines[i]);
    }
    return text + ")";
}

// One difference per field and distinct logged value: the two copies a feature-8 query logs
// of its results name the same mismatch once, with both lines.
// `text(copy)` is the field's text in one logged copy. Nothing is allocated while the copies
// agree with the recomputed value, as they do in every query of a capture that replays.
template <typename Text>
void compare(const char* field, const std::vector<LoggedCropRemain>& logged, Text text,
             const std::string& recomputed, QueryResult& q) {
    const size_t first = q.mismatches.size();
    for (const LoggedCropRemain& copy : logged) {
        const std::string value = text(copy);
        if (value == recomputed) {
            continue;
        }
        bool merged = false;
        for (size_t i = first; i < q.mismatches.size(); ++i) {
            ResultDifference& d = q.mismatches[i];
            if (d.logged == value) {
                d.lines.push_back(copy.line);
                merged = true;
            }
        }
        if (!merged) {
            q.mismatches.push_back(ResultDifference{field, value, recomputed, {copy.line}});
        }
    }
}

}  // namespace

std::string describeDifference(const ResultDifference& d) {
    return d.field + " logged " + d.logged + ", recomputed " + d.recomputed + linesText(d.lines);
}

class SessionReplayer::Live {
  public:
    Live(const Session& session, LibraryLog& log, unsigned& served) : log_(log), served_(served) {
        result_.session = &session;
        result_.warnings = checkCalibration(session.init).warnings;
        result_.initWarnings = result_.warnings.size();
        fscHostClearProperties();
        served_ = 0;
        fscHostSetProperty(kDebugEnableKey, "1");
        fsc_ = NUVFSC::createInstance();
        FSC_INIT_STRUCT init = session.init;
        expect(fsc_->FSCInit(&init), FSC_OK, "FSCInit", session.calibrationLine);
        result_.initialMaxScale = maxScale(session.calibrationLine);
        globals_.save();
        inForce_ = overridesAfterInit(session.init);
    }

    ~Live() {
        globals_.load();
        fsc_->destroyInstance();
    }

    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    SessionResult& result() { return result_; }

    void step(const Step& step, ReplayListener& listener) {
        log_.lines().clear();
        globals_.load();
        if (const auto* crop = std::get_if<CropRatioStep>(&step.action)) {
            FSC_DAC_TO_SCALE_STRUCT in = {crop->maxCroppedRatio};
            expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &in, nullptr), FSC_OK,
                   "feature 1", step.line);
            ++result_.cropRatioUpdates;
            globals_.save();
        } else if (const auto* move = std::get_if<AfUpdateStep>(&step.action)) {
            const AfUpdateResult update = afUpdate(step.line, *move);
            ++result_.afUpdateCount;
            listener.afUpdateReplayed(result_, update);
        } else if (const auto* asked = std::get_if<QueryStep>(&step.action)) {
            // The debug switch gates only log lines in the get features; off, the library
            // does not format lines nobody reads. The session's own setting comes back with
            // its globals.
            storeGlobal(g_enable_debug, static_cast<unsigned char>(0));
            const QueryResult q = query(step.line, *asked);
            globals_.load();
            ++result_.queryCount;
            listener.queryReplayed(result_, q);
        }
        log_.lines().clear();
    }

  private:
    void expect(FSC_RESULT actual, FSC_RESULT wanted, const char* what, long long line) {
        if (actual != wanted) {
            const std::string text =
                fsc_common::formatted("line %lld: %s returned 0x%08X", line, what, actual);
            result_.failures.push_back(text);
        }
    }

    float maxScale(long long line) {
        float value = 0.0f;
        expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &value), FSC_OK,
               "feature 7", line);
        return value;
    }

    // Serves the override properties: the logged text where it differs from the value in
    // force, no property where it does not. Only a property that is set is cleared: the
    // replayer knows which are (`served_`, shared by the sessions, since the properties are
    // the process's).
    void serve(const AfUpdateStep& step, AfUpdateResult& update) {
        for (int i = 0; i < kOverrideFieldCount; ++i) {
            const OverrideField& field = kOverrideFields[i];
            const unsigned bit = 1u << i;
            const bool differs =
                step.hasOverrides &&
                (field.text != nullptr ? step.overrides.*field.text != inForce_.*field.text
                                       : step.overrides.*field.code != inForce_.*field.code);
            if (differs) {
                const std::string value = overrideText(step.overrides, field);
                fscHostSetProperty(field.propertyKey, value.c_str());
                update.served.push_back(std::string(field.propertyKey) + "=" + value);
                served_ |= bit;
            } else if ((served_ & bit) != 0) {
                fscHostClearProperty(field.propertyKey);
                served_ &= ~bit;
            }
        }
    }

    AfUpdateResult afUpdate(long long line, const AfUpdateStep& step) {
        AfUpdateResult update;
        update.line = line;
        update.update = step.update;
        update.hasOverrides = step.hasOverrides;
        const OverrideValues& logged = step.overrides;
        serve(step, update);

        FSC_AF_UPDATE_STRUCT in = step.update;
        expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &in, nullptr), FSC_OK,
               "feature 2", line);
        globals_.save();

        OverrideValues printed;
        const bool replayPrinted = printedOverrides(log_.lines(), printed);
        update.replayPrinted = replayPrinted;
        update.printedOverrides = printed;
        update.loggedOverrides = logged;
        if (replayPrinted) {
            if (!update.served.empty()) {
                // The overridden calibration, checked by the library like that of FSCInit
                // (the ratios back in 1/10000, as precise as the log prints them).
                const FSC_INIT_STRUCT overridden =
                    calibrationWithOverrides(result_.session->init, printed);
                for (const std::string& warning : checkCalibration(overridden).warnings) {
                    result_.warnings.push_back("after the debug overrides at line " +
                                               std::to_string(step.overridesLine) + ": " + warning);
                }
                served_ = 0;  // the check runs on properties of its own and clears them all
            }
            inForce_ = printed;
        }
        if (step.hasOverrides) {
            ++result_.overrideUpdates;
            if (replayPrinted && sameOverrides(printed, logged)) {
                ++result_.followedOverrides;
            } else {
                update.overridesFollowed = false;
                update.difference = "logged " + describeOverrides(logged) + ", replay printed " +
                                    (replayPrinted ? describeOverrides(printed) : "nothing");
            }
        }
        return update;
    }

    QueryResult query(long long line, const QueryStep& step) {
        QueryResult q;
        q.line = line;
        q.kind = step.kind;
        q.frame = step.frame;
        q.hasGeometry = step.hasGeometry;
        q.logged = step.logged;

        FSC_SCALE_QUERY_STRUCT scaleQuery = {step.frame.requestFrameNum,
                                             step.frame.exposureTime_mus, step.frame.h_sensor_out,
                                             step.frame.y_sensor_crop, step.frame.h_sensor_crop};
        expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &scaleQuery, &q.meanScale),
               FSC_OK, "feature 5", line);
        q.maxScale = maxScale(line);
        expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &scaleQuery,
                                    &q.remainRatio),
               FSC_OK, "feature 8", line);
        // The scale list depends on the five fields a feature-8 query carries; the others
        // only reach the library's debug lines, so zeros stand in for them.
        FSC_FRAME_INFO_STRUCT frame = step.frame;
        expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &frame, &q.scaleList),
               FSC_OK, "feature 4", line);
        if (step.hasGeometry) {
            // Feature 3 is deprecated: it fills the rectangles and still reports unsupported.
            expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &frame, &q.crop),
                   FSC_ERR_UNSUPPORTED_FEATURE, "feature 3", line);
            FSC_CROP_GEOMETRY_STRUCT geometry = {
                frame.w_sensor_out,  frame.h_sensor_out,  frame.x_sensor_crop, frame.y_sensor_crop,
                frame.w_sensor_crop, frame.h_sensor_crop, frame.w_input,       frame.h_input};
            expect(fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO, &geometry, &q.minCrop),
                   FSC_OK, "feature 6", line);
        }

        if (!q.logged.empty()) {
            compare(
                "thisScale", q.logged, [](const LoggedCropRemain& l) { return l.thisScale; },
                formatLikeLog(q.meanScale), q);
            compare(
                "maxScale", q.logged, [](const LoggedCropRemain& l) { return l.maxScale; },
                formatLikeLog(q.maxScale), q);
            compare(
                "resultRatio", q.logged,
                [](const LoggedCropRemain& l) { return std::to_string(l.resultRatio); },
                std::to_string(ratioAsInt(q.remainRatio)), q);
            q.reproduced = q.mismatches.empty();
            ++result_.loggedResults;
            result_.reproducedResults += q.reproduced ? 1 : 0;
        }
        return q;
    }

    LibraryLog& log_;
    unsigned& served_;  // bit i: the property of kOverrideFields[i] is set
    SessionResult result_;
    NUVFSC* fsc_ = nullptr;
    ProcessGlobals globals_;
    OverrideValues inForce_;  // the override values in force, as the library prints them
};

SessionReplayer::SessionReplayer(ReplayListener& listener) : listener_(listener) {
    log_.keepOnly(kOverridesStart);
}

SessionReplayer::~SessionReplayer() {
    live_.clear();
    fscHostClearProperties();
}

void SessionReplayer::sessionOpened(const Session& session) {
    std::unique_ptr<Live>& live = live_[session.number];
    live = std::make_unique<Live>(session, log_, servedProperties_);
    log_.lines().clear();
    listener_.sessionStarted(live->result());
}

void SessionReplayer::stepRead(const Session& session, const Step& step) {
    const auto found = live_.find(session.number);
    if (found != live_.end()) {
        found->second->step(step, listener_);
    }
}

void SessionReplayer::sessionClosed(const Session& session) {
    const auto found = live_.find(session.number);
    if (found == live_.end()) {
        return;
    }
    const SessionResult& result = found->second->result();
    totals_.loggedResults += result.loggedResults;
    totals_.reproducedResults += result.reproducedResults;
    totals_.overrideUpdates += result.overrideUpdates;
    totals_.followedOverrides += result.followedOverrides;
    totals_.failures += static_cast<int>(result.failures.size());
    listener_.sessionFinished(result);
    live_.erase(found);
    log_.lines().clear();
}

std::string formatLikeLog(float value) {
    static thread_local fsc_common::TextBuffer text;
    text.clear();
    fsc_common::appendFloatFixed(text, value);
    return std::string(text.view());
}

namespace {

// Keeps every result, for replayCapture.
class Keeper : public ReplayListener {
  public:
    void afUpdateReplayed(const SessionResult& session, const AfUpdateResult& update) override {
        open_[session.session->number].afUpdates.push_back(update);
    }
    void queryReplayed(const SessionResult& session, const QueryResult& query) override {
        open_[session.session->number].queries.push_back(query);
    }
    void sessionFinished(const SessionResult& session) override {
        SessionResult& kept = open_[session.session->number];
        std::vector<QueryResult> queries = std::move(kept.queries);
        std::vector<AfUpdateResult> updates = std::move(kept.afUpdates);
        kept = session;
        kept.queries = std::move(queries);
        kept.afUpdates = std::move(updates);
    }
    std::map<int, SessionResult>& sessions() { return open_; }

  private:
    std::map<int, SessionResult> open_;
};

}  // namespace

ReplayResult replayCapture(const Capture& capture) {
    ReplayResult replay;
    Keeper keeper;
    {
        SessionReplayer replayer(keeper);
        // The sessions of a whole capture are replayed one after another; each has its own
        // instance and globals, so the order of sessions of different processes does not
        // change a result.
        for (const Session& session : capture.sessions) {
            replayer.sessionOpened(session);
            for (const Step& step : session.steps) {
                replayer.stepRead(session, step);
            }
            replayer.sessionClosed(session);
        }
        const ReplayResult& totals = replayer.totals();
        replay.loggedResults = totals.loggedResults;
        replay.reproducedResults = totals.reproducedResults;
        replay.overrideUpdates = totals.overrideUpdates;
        replay.followedOverrides = totals.followedOverrides;
        replay.failures = totals.failures;
    }
    for (auto& entry : keeper.sessions()) {
        replay.sessions.push_back(std::move(entry.second));
    }
    return replay;
}

}  // namespace fsc_capture
