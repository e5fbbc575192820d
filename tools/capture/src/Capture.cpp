// Session rebuilding: the three calibration lines of FSCInit open a session; the lines that
// follow are attached to it in order. The debug overrides print their values before the
// update's own "updateDAC_ALL" line, and a feature-8 query prints its results before its
// "CropRemain_ALL" line, so those values wait for the line they belong to.
#include "Capture.h"

#include <string>

#include "CaptureLine.h"

namespace fsc_tools {
namespace {

// Turns the parsed lines of a capture into sessions, each with its ordered steps. readCapture
// numbers and classifies the lines, and passes library messages to the builder's add, which writes
// straight into the Capture it was given. Calibration lines gather in pending_ until the third
// opens a session; later messages become steps of the newest session. Override values and
// crop-remain results wait in members until the matching update or query takes them or another
// message drops them. finish has to follow the last line, so that a half-read calibration is still
// reported.
class SessionBuilder {
  public:
    explicit SessionBuilder(Capture& capture) : capture_(capture) {}

    void add(int line, const std::string& text, const Message& message) {
        switch (message.kind) {
            case MessageKind::kCalibrationRatios:
                // Must run before pending_ is overwritten, because the report on an unfinished
                // calibration takes its line number from there.
                closePendingCalibration(line);
                pending_ = Pending{};
                pending_.active = true;
                pending_.line = line;
                pending_.init.macro_to_inf_ratio = message.ints[0];
                pending_.init.max_cropped_ratio = message.ints[1];
                return;
            case MessageKind::kCalibrationDacs:
                // parts counts the calibration lines accepted so far. A repeated DAC line finds 2
                // here, is noted as a problem and leaves the values already stored as they are.
                if (!pending_.active || pending_.parts != 1) {
                    problem(line, text,
                            "calibration line out of order (no \"algo (...)\" line before it)");
                    return;
                }
                pending_.init.dac_Inf = message.ints[0];
                pending_.init.dac_Macro = message.ints[1];
                pending_.init.af_table_start = message.ints[2];
                pending_.init.af_table_end = message.ints[3];
                pending_.parts = 2;
                return;
            case MessageKind::kCalibrationTimes:
                if (!pending_.active || pending_.parts != 2) {
                    problem(line, text,
                            "calibration line out of order (no \"dac_Inf(...)\" line before it)");
                    return;
                }
                pending_.init.readout_time_mus = message.ints[0];
                pending_.init.af_time_mus = message.ints[1];
                openSession();
                return;
            default:
                break;
        }
        // Messages of kind kOther may stand between the three calibration lines without harm; any
        // other kind that reaches this point ends an unfinished calibration.
        if (message.kind != MessageKind::kOther) {
            closePendingCalibration(line);
        }
        // With no session to attach to, replayable and debug-only lines are just counted. The
        // first one's number is kept by testing the count while it is still zero.
        if (capture_.sessions.empty()) {
            if (message.kind != MessageKind::kOther || message.debugOnly) {
                if (capture_.linesBeforeCalibration == 0) {
                    capture_.firstLineBeforeCalibration = line;
                }
                ++capture_.linesBeforeCalibration;
            }
            return;
        }
        Session& session = capture_.sessions.back();
        // Sticky: one debug-only line marks the whole session, and later ordinary lines do not
        // undo it.
        session.debugEnabled = session.debugEnabled || message.debugOnly;
        // Logged results and override values belong to the library line right after them; when
        // that line is lost (cut off, dropped by the logger) they belong to nothing.
        if (message.kind != MessageKind::kOther && message.kind != MessageKind::kCropRemainQuery &&
            message.kind != MessageKind::kCropRemainResult) {
            hasPendingResult_ = false;
        }
        // kAfUpdate is exempt because its case below still has to read the waiting values; it
        // resets the count itself once it has taken them.
        if (message.kind != MessageKind::kOther && message.kind != MessageKind::kAfUpdate &&
            message.kind != MessageKind::kOverrideRatios &&
            message.kind != MessageKind::kOverrideTable) {
            overridesParts_ = 0;
        }
        switch (message.kind) {
            case MessageKind::kCropRatioUpdate: {
                Step step;
                step.kind = Step::Kind::kCropRatioUpdate;
                step.line = line;
                step.maxCroppedRatio = message.ints[0];
                session.steps.push_back(step);
                break;
            }
            case MessageKind::kOverrideRatios:
                // A first override line starts a fresh set, so table values from an earlier set
                // cannot mix with the new ratios.
                overrides_ = OverrideValues{};
                overrides_.macroToInfRatio = message.texts[0];
                overrides_.maxCroppedRatio = message.texts[1];
                overrides_.dacInf = message.ints[0];
                overrides_.dacMacro = message.ints[1];
                overridesParts_ = 1;
                overridesLine_ = line;
                break;
            case MessageKind::kOverrideTable:
                // Also refuses a second table line in a row, since the count is then 2; the
                // complete set already held stays in place for the update.
                if (overridesParts_ != 1) {
                    problem(line, text, "second debug override line without the first");
                    break;
                }
                overrides_.afTableStart = message.ints[0];
                overrides_.afTableEnd = message.ints[1];
                overrides_.afTimeMus = message.texts[0];
                overridesParts_ = 2;
                break;
            case MessageKind::kAfUpdate: {
                Step step;
                step.kind = Step::Kind::kAfUpdate;
                step.line = line;
                step.afUpdate = {message.ints[0], message.ints[1], message.ints[2]};
                // Only a complete pair of override lines is attached. With one line the gap is
                // noted and the step is still added, with hasOverrides false; with none the step
                // simply has no overrides.
                if (overridesParts_ == 2) {
                    step.hasOverrides = true;
                    step.overrides = overrides_;
                    step.overridesLine = overridesLine_;
                } else if (overridesParts_ == 1) {
                    problem(overridesLine_, text,
                            "debug override values incomplete for this AF update");
                }
                // Without this reset the next AF update would inherit values printed for this one.
                overridesParts_ = 0;
                session.steps.push_back(step);
                break;
            }
            case MessageKind::kCropRemainResult: {
                LoggedCropRemain logged;
                logged.thisScale = message.texts[0];
                logged.maxScale = message.texts[1];
                logged.resultRatio = message.ints[0];
                logged.line = line;
                pendingResult_ = logged;
                hasPendingResult_ = true;
                break;
            }
            case MessageKind::kScaleListQuery:
            case MessageKind::kMdpCropQuery: {
                Step step;
                step.kind = Step::Kind::kQuery;
                step.line = line;
                step.queryKind = message.kind == MessageKind::kScaleListQuery
                                     ? QueryKind::kScaleList
                                     : QueryKind::kMdpCrop;
                const int* v = message.ints;
                // Filled by position, so the message's ten integers must stay in the member order
                // of FSC_FRAME_INFO_STRUCT.
                step.frame = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
                step.hasGeometry = true;
                session.steps.push_back(step);
                break;
            }
            case MessageKind::kCropRemainQuery: {
                Step step;
                step.kind = Step::Kind::kQuery;
                step.line = line;
                step.queryKind = QueryKind::kCropRemain;
                const int* v = message.ints;
                // requestFrameNum, exposureTime_mus, h_sensor_out, y_sensor_crop, h_sensor_crop.
                step.frame.requestFrameNum = v[0];
                step.frame.exposureTime_mus = v[1];
                step.frame.h_sensor_out = v[2];
                step.frame.y_sensor_crop = v[3];
                step.frame.h_sensor_crop = v[4];
                // A waiting result goes in ahead of the values from the query line itself, so
                // logged holds one entry or two, in capture order, each with its own line number.
                if (hasPendingResult_) {
                    step.logged.push_back(pendingResult_);
                    hasPendingResult_ = false;
                }
                LoggedCropRemain inLine;
                inLine.thisScale = message.texts[0];
                inLine.maxScale = message.texts[1];
                // The sixth integer is the result ratio; the five before it fill the frame.
                // hasGeometry stays false because the other frame fields are not known here.
                inLine.resultRatio = v[5];
                inLine.line = line;
                step.logged.push_back(inLine);
                session.steps.push_back(step);
                break;
            }
            default:
                break;
        }
    }

    void finish(int line) { closePendingCalibration(line); }

  private:
    struct Pending {
        bool active = false;
        // Starts at 1 because a Pending is activated by the first calibration line, which
        // therefore already counts.
        int parts = 1;
        int line = 0;
        FSC_INIT_STRUCT init = {};
    };

    void problem(int line, const std::string& text, const std::string& reason) {
        capture_.problems.push_back(LineNote{line, text, reason});
    }

    // A calibration whose three lines did not all arrive opens no session.
    void closePendingCalibration(int line) {
        // The active flag makes repeated calls harmless: each unfinished calibration is reported
        // once, under the number of its first line.
        if (pending_.active) {
            problem(pending_.line, "",
                    "calibration incomplete: its three lines did not all follow (up to line " +
                        std::to_string(line) + "); session skipped");
            pending_.active = false;
        }
    }

    void openSession() {
        Session session;
        // Taken before the push, so the first session gets number 1.
        session.number = static_cast<int>(capture_.sessions.size()) + 1;
        session.calibrationLine = pending_.line;
        session.init = pending_.init;
        capture_.sessions.push_back(session);
        pending_.active = false;
        // Calibration messages return from add before its own resets, so values left waiting by
        // the previous session have to be dropped here or they could attach to the new one.
        overridesParts_ = 0;
        hasPendingResult_ = false;
    }

    // Held by reference, so the Capture must outlive the builder; readCapture declares it first.
    Capture& capture_;
    Pending pending_;
    OverrideValues overrides_;
    // 0 when no override values wait, 1 after the ratios line, 2 once the table line has completed
    // them.
    int overridesParts_ = 0;
    int overridesLine_ = 0;
    LoggedCropRemain pendingResult_;
    bool hasPendingResult_ = false;
};

}  // namespace

Capture readCapture(std::istream& input) {
    Capture capture;
    SessionBuilder builder(capture);
    std::string text;
    int line = 0;
    while (std::getline(input, text)) {
        // Counts foreign and unparseable lines too, so that recorded numbers match positions in
        // the input.
        ++line;
        const ParsedLine parsed = parseCaptureLine(text);
        switch (parsed.lineClass) {
            case LineClass::kForeign:
                ++capture.foreignLines;
                break;
            case LineClass::kUnparseable:
                capture.unparseable.push_back(LineNote{line, text, parsed.reason});
                break;
            case LineClass::kMessage:
                ++capture.libraryLines;
                builder.add(line, text, parsed.message);
                break;
        }
    }
    // A capture that ends after one or two calibration lines is reported only through this call.
    // On empty input nothing is pending and it does nothing.
    builder.finish(line);
    capture.lineCount = line;
    return capture;
}

}  // namespace fsc_tools
