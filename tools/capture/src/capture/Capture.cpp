// SPDX-License-Identifier: Apache-2.0
// Session rebuilding, one stream per process. The three calibration lines of FSCInit open a
// session; the lines that follow are attached to it in order, until the next FSCInit of the
// process or the destruction of the instance whose provider the session's calibration named.
// The debug overrides print their values before the update's own "updateDAC_ALL" line, and a
// feature-8 query prints its results before its "CropRemain_ALL" line, so those values wait
// for the line they belong to.
#include "capture/Capture.h"

#include <string>
#include <string_view>

#include "capture/CaptureInput.h"

namespace fsc_capture {

// Turns log lines into numbered sessions, each a calibration and the steps that ran under it, and
// reports them to a CaptureListener as they are read. addLine counts and classifies a line,
// streamOf finds the Stream of its pid, and Stream::add either collects calibration lines or
// passes the line to step, which builds the AF update, crop ratio and query steps. All streams
// write their counts and problem notes into the reader's one capture_, so session numbers run
// across processes. finish must follow the last line, because it closes whatever is still pending
// or open. readCapture and readCaptureFile run this loop with a Collector that keeps every session
// in memory.
const char* const kCalibrationLineNames[kCalibrationLineCount] = {
    "\"algo (...) macro_to_inf_ratio(...) max_cropped_ratio(...)\"",
    "\"dac_Inf(...) dac_Macro(...) af_table_start(...) af_table_end(...)\"",
    "\"readout_time_mus(...) af_time_mus(...)\""};

namespace {

// The result serves as the index into kCalibrationLineNames and calibrationLinesSeen and as the
// bit position in Pending::seen, so the three numbers must stay in the order FSCInit logs its
// lines. -1 marks a line that is not part of a calibration.
int calibrationIndex(MessageKind kind) {
    switch (kind) {
        case MessageKind::kCalibrationRatios:
            return 0;
        case MessageKind::kCalibrationDacs:
            return 1;
        case MessageKind::kCalibrationTimes:
            return 2;
        default:
            return -1;
    }
}

// One bit per calibration line: for three lines, (1 << 3) - 1 = 0b111.
constexpr unsigned kAllCalibrationLines = (1u << kCalibrationLineCount) - 1;

}  // namespace

class CaptureReader::Stream {
  public:
    Stream(CaptureReader& reader, int pid) : reader_(reader), pid_(pid) {}

    void add(long long line, std::string_view text, const Message& message) {
        const int index = calibrationIndex(message.kind);
        if (index >= 0) {
            calibrationLine(line, index, message);
            return;
        }
        if (message.kind == MessageKind::kDestructor) {
            // A session opened purely from the fallback has an empty provider, so no destructor
            // line ends it; it lasts until the next calibration line or finish.
            if (session_ != nullptr && !session_->provider.empty() &&
                message.pointer == session_->provider) {
                closeSession();
            }
            return;
        }
        // kOther lines may fall between the calibration lines without ending the calibration. Any
        // other message shows that FSCInit is over, so the pending calibration is settled first
        // and this line can join the session it opens.
        if (message.kind != MessageKind::kOther) {
            closePendingCalibration(line);
        }
        if (session_ == nullptr) {
            // A kOther line that is not debugOnly carries nothing to replay, so it neither opens a
            // fallback session nor counts as a line before calibration.
            if (message.kind == MessageKind::kOther && !message.debugOnly) {
                return;
            }
            if (reader_.options_.hasFallback) {
                // No calibration line was read for this session, so all three are marked as
                // supplied.
                openSession(line, reader_.options_.fallback, kAllCalibrationLines);
            } else {
                Capture& capture = reader_.capture_;
                if (capture.linesBeforeCalibration == 0) {
                    // Must run before the increment below: a count of zero is what identifies the
                    // first such line.
                    capture.firstLineBeforeCalibration = line;
                }
                ++capture.linesBeforeCalibration;
                // One logged result per query, as a session counts them: its CropRemain_ALL
                // line (the line before it repeats the same result).
                if (message.kind == MessageKind::kCropRemainQuery) {
                    ++capture.resultsNotReplayed;
                }
                return;
            }
        }
        step(line, text, message);
    }

    void finish(long long line) {
        // Settling the pending calibration may itself open a session, so it comes before
        // closeSession; in the other order that session would never be reported as closed.
        closePendingCalibration(line);
        closeSession();
    }

    // Nothing open and nothing waiting: the process's state can go.
    bool idle() const { return session_ == nullptr && !pending_.active; }

  private:
    // The calibration being collected. `line` is where its first line stood and becomes the
    // session's calibrationLine.
    struct Pending {
        bool active = false;
        unsigned seen = 0;  // bit i: calibration line i arrived
        int last = -1;      // index of the last calibration line read
        long long line = 0;
        FSC_INIT_STRUCT init = {};
        std::string provider;
    };

    void calibrationLine(long long line, int index, const Message& message) {
        // Counted for every calibration line read, including those of calibrations that turn out
        // incomplete.
        ++reader_.capture_.calibrationLinesSeen[index];
        // A line that does not continue the calibration being read starts the next FSCInit.
        if (pending_.active && index <= pending_.last) {
            closePendingCalibration(line);
        }
        if (!pending_.active) {
            // The first line of a new calibration ends the running session at once, even if the
            // new calibration never becomes complete, so later steps are not replayed under the
            // old values.
            closeSession();
            pending_ = Pending{};
            pending_.active = true;
            pending_.line = line;
            // Starting from the fallback leaves its values in the fields of any line that does not
            // arrive; the lines that do arrive overwrite theirs.
            pending_.init = reader_.options_.fallback;
        }
        pending_.seen |= 1u << index;
        pending_.last = index;
        switch (index) {
            case 0:
                pending_.init.macro_to_inf_ratio = message.ints[0];
                pending_.init.max_cropped_ratio = message.ints[1];
                pending_.provider = message.pointer;
                break;
            case 1:
                pending_.init.dac_Inf = message.ints[0];
                pending_.init.dac_Macro = message.ints[1];
                pending_.init.af_table_start = message.ints[2];
                pending_.init.af_table_end = message.ints[3];
                break;
            default:
                pending_.init.readout_time_mus = message.ints[0];
                pending_.init.af_time_mus = message.ints[1];
                // Index 2 is the highest, so nothing can continue this calibration. Settling it
                // here opens the session before the next line is read.
                closePendingCalibration(line);
                break;
        }
    }

    // Expects at least one missing line. seen = 0b101 gives the second name and " line is"; seen =
    // 0b100 gives the first two joined by " and ", then " lines are".
    static std::string missingLines(unsigned seen) {
        std::string names;
        int count = 0;
        for (int i = 0; i < kCalibrationLineCount; ++i) {
            if ((seen & (1u << i)) == 0) {
                names += (count > 0 ? " and " : "") + std::string(kCalibrationLineNames[i]);
                ++count;
            }
        }
        return names + (count == 1 ? " line is" : " lines are");
    }

    // Opens the session of a complete calibration; an incomplete one opens a session only with
    // a calibration given for its missing lines.
    void closePendingCalibration(long long line) {
        if (!pending_.active) {
            return;
        }
        // Only the flag is cleared; seen, init, provider and line stay readable for the rest of
        // this method.
        pending_.active = false;
        if (pending_.seen == kAllCalibrationLines) {
            openSession(pending_.line, pending_.init, 0);
            // Has to follow openSession, which replaces session_. The listener's sessionOpened has
            // therefore already run when the provider is filled in.
            session_->provider = pending_.provider;
            return;
        }
        if (reader_.options_.hasFallback) {
            // Marks only what the log did not give: with seen = 0b011 the mask is 0b111 & ~0b011 =
            // 0b100, the times line.
            openSession(pending_.line, pending_.init, kAllCalibrationLines & ~pending_.seen);
            session_->provider = pending_.provider;
            return;
        }
        // The note is placed at the line where the calibration began; the line that ended the wait
        // appears only in the message.
        reader_.problem(pending_.line, "",
                        "calibration incomplete (up to line " + std::to_string(line) + "): the " +
                            missingLines(pending_.seen) +
                            " missing; its session is not replayed (--calibration supplies "
                            "the missing fields)");
    }

    // `supplied`: bit i set when calibration line i came from the reader's fallback.
    void openSession(long long line, const FSC_INIT_STRUCT& init, unsigned supplied) {
        closeSession();
        session_ = std::make_unique<Session>();
        Session& session = *session_;
        // The first session is number 1. Numbers rise in opening order over all processes, which
        // the Collector relies on for sorting.
        session.number = ++reader_.capture_.sessionCount;
        session.pid = pid_;
        session.calibrationLine = line;
        session.init = init;
        for (int i = 0; i < kCalibrationLineCount; ++i) {
            if ((supplied & (1u << i)) != 0) {
                session.suppliedLines.push_back(kCalibrationLineNames[i]);
            }
        }
        // Override values or results read under the previous session must not attach to the first
        // update or query of this one.
        overridesParts_ = 0;
        hasPendingResult_ = false;
        reader_.listener_.sessionOpened(session);
    }

    // Logged results whose query line never came are compared with nothing: a result not
    // reproduced, which --strict counts.
    void dropPendingResult() {
        if (hasPendingResult_) {
            hasPendingResult_ = false;
            ++reader_.capture_.resultsWithoutQuery;
            reader_.problem(pendingResult_.line, "",
                            "logged feature-8 results without the CropRemain_ALL line of their "
                            "query; not compared");
        }
    }

    void closeSession() {
        if (session_ == nullptr) {
            return;
        }
        // Done while the session still exists, so a result left waiting is reported before the
        // listener hears of the close.
        dropPendingResult();
        reader_.listener_.sessionClosed(*session_);
        session_.reset();
    }

    // Needs an open session; add makes sure of that before calling.
    void step(long long line, std::string_view text, const Message& message) {
        Session& session = *session_;
        // Sticky: one debugOnly line marks the session for the rest of its life.
        session.debugEnabled = session.debugEnabled || message.debugOnly;
        // Logged results and override values belong to the library line right after them; when
        // that line is lost (cut off, dropped by the logger) they belong to nothing.
        if (message.kind != MessageKind::kOther && message.kind != MessageKind::kCropRemainQuery) {
            // A second result line also passes here, so an earlier one still waiting is counted
            // and reported before the switch below overwrites it.
            dropPendingResult();
        }
        if (message.kind != MessageKind::kOther && message.kind != MessageKind::kAfUpdate &&
            message.kind != MessageKind::kOverrideRatios &&
            message.kind != MessageKind::kOverrideTable) {
            // Any replayable line other than an AF update separates the overrides from their
            // update, so they are dropped without a note. kOther lines in between are tolerated.
            overridesParts_ = 0;
        }
        switch (message.kind) {
            case MessageKind::kCropRatioUpdate: {
                Step step{line, CropRatioStep{message.ints[0]}};
                reader_.listener_.stepRead(session, step);
                break;
            }
            case MessageKind::kOverrideRatios:
                // A first override line always starts afresh, discarding values left from an
                // earlier pair that no update used.
                overrides_ = OverrideValues{};
                readOverrideLine(message, 0, overrides_);
                overridesParts_ = 1;
                overridesLine_ = line;
                break;
            case MessageKind::kOverrideTable:
                // Only a table line directly completing a ratios line is accepted. A stray or
                // repeated one is noted and leaves the values collected so far unchanged.
                if (overridesParts_ != 1) {
                    reader_.problem(line, text, "second debug override line without the first");
                    break;
                }
                readOverrideLine(message, 1, overrides_);
                overridesParts_ = 2;
                break;
            case MessageKind::kAfUpdate: {
                Step step{line, AfUpdateStep{}};
                AfUpdateStep& update = std::get<AfUpdateStep>(step.action);
                update.update = {message.ints[0], message.ints[1], message.ints[2]};
                // Overrides are attached only when both lines were read. With just the first, the
                // update is still replayed, without overrides, and the gap is noted.
                if (overridesParts_ == 2) {
                    update.hasOverrides = true;
                    update.overrides = overrides_;
                    update.overridesLine = overridesLine_;
                } else if (overridesParts_ == 1) {
                    reader_.problem(overridesLine_, text,
                                    "debug override values incomplete for this AF update");
                }
                // The values serve one update; the next needs its own pair of lines.
                overridesParts_ = 0;
                reader_.listener_.stepRead(session, step);
                break;
            }
            // Produces no step by itself: the values wait in pendingResult_ for the query line.
            case MessageKind::kCropRemainResult: {
                pendingResult_.thisScale = message.texts[0];
                pendingResult_.maxScale = message.texts[1];
                pendingResult_.resultRatio = message.ints[0];
                pendingResult_.line = line;
                hasPendingResult_ = true;
                break;
            }
            case MessageKind::kScaleListQuery:
            case MessageKind::kMdpCropQuery: {
                Step step{line, QueryStep{}};
                QueryStep& query = std::get<QueryStep>(step.action);
                query.kind = message.kind == MessageKind::kScaleListQuery ? QueryKind::kScaleList
                                                                          : QueryKind::kMdpCrop;
                const int* v = message.ints;
                // The line logs all ten frame fields in structure order, hence hasGeometry below.
                query.frame = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
                query.hasGeometry = true;
                reader_.listener_.stepRead(session, step);
                break;
            }
            case MessageKind::kCropRemainQuery: {
                Step step{line, QueryStep{}};
                // This line logs only five of the frame fields. The others keep their defaults and
                // hasGeometry is not set.
                QueryStep& query = std::get<QueryStep>(step.action);
                query.kind = QueryKind::kCropRemain;
                const int* v = message.ints;
                // requestFrameNum, exposureTime_mus, h_sensor_out, y_sensor_crop, h_sensor_crop.
                query.frame.requestFrameNum = v[0];
                query.frame.exposureTime_mus = v[1];
                query.frame.h_sensor_out = v[2];
                query.frame.y_sensor_crop = v[3];
                query.frame.h_sensor_crop = v[4];
                // The query ends up with two logged results when the earlier result line was read,
                // otherwise with only the one on its own line. Clearing the flag keeps the result
                // from being counted as one without a query.
                if (hasPendingResult_) {
                    query.logged.push_back(pendingResult_);
                    hasPendingResult_ = false;
                }
                LoggedCropRemain inLine;
                inLine.thisScale = message.texts[0];
                inLine.maxScale = message.texts[1];
                inLine.resultRatio = v[5];
                inLine.line = line;
                query.logged.push_back(inLine);
                reader_.listener_.stepRead(session, step);
                break;
            }
            default:
                break;
        }
    }

    CaptureReader& reader_;
    int pid_;
    Pending pending_;
    std::unique_ptr<Session> session_;
    OverrideValues overrides_;
    // 0: no override line waiting, 1: the ratios line read, 2: both read and ready for the next AF
    // update.
    int overridesParts_ = 0;
    long long overridesLine_ = 0;
    LoggedCropRemain pendingResult_;
    bool hasPendingResult_ = false;
};

CaptureReader::CaptureReader(CaptureListener& listener, ReadOptions options)
    : listener_(listener), options_(options) {}

// Defined here because destroying the streams needs the complete Stream class. It does not call
// finish, so sessions still open are discarded without a sessionClosed.
CaptureReader::~CaptureReader() = default;

// try_emplace keeps an existing stream and otherwise adds a null entry, which is filled here. The
// iterator lets the caller erase the entry without a second lookup.
CaptureReader::StreamMap::iterator CaptureReader::streamOf(int pid) {
    auto stream = streams_.try_emplace(pid).first;
    if (stream->second == nullptr) {
        stream->second = std::make_unique<Stream>(*this, pid);
    }
    return stream;
}

void CaptureReader::problem(long long line, std::string_view text, const std::string& reason) {
    // The count covers every problem, while the stored notes stop at maxNotes: with maxNotes 2,
    // five problems give a count of 5 and two notes.
    ++capture_.problemCount;
    if (capture_.problems.size() < options_.maxNotes) {
        capture_.problems.push_back(LineNote{line, std::string(text), reason});
    }
}

void CaptureReader::addLine(std::string_view text, bool cut) {
    ParsedLine parsed = lines_.read(text);
    addClassifiedLine(text, cut, parsed);
}

void CaptureReader::addClassifiedLine(std::string_view text, bool cut, ParsedLine& parsed) {
    // Counted before the class is looked at, so line numbers match positions in the input, foreign
    // lines included.
    const long long line = ++capture_.lineCount;
    // A cut message may have lost part of its values, so it is never replayed. Foreign and framing
    // lines keep their class, since their content is not used.
    if (cut &&
        (parsed.lineClass == LineClass::kMessage || parsed.lineClass == LineClass::kUnparseable)) {
        parsed.lineClass = LineClass::kUnparseable;
        parsed.reason = "longer than a log line can be; cut";
    }
    switch (parsed.lineClass) {
        case LineClass::kForeign:
            ++capture_.foreignLines;
            break;
        case LineClass::kFraming:
            ++capture_.framingLines;
            break;
        case LineClass::kUnparseable:
            ++capture_.unparseableCount;
            if (capture_.unparseable.size() < options_.maxNotes) {
                capture_.unparseable.push_back(LineNote{line, std::string(text), parsed.reason});
            }
            break;
        case LineClass::kMessage: {
            ++capture_.libraryLines;
            // A process whose session has closed (its destructor line) keeps nothing, so that
            // memory follows the sessions open, not the processes seen.
            const auto stream = streamOf(parsed.pid);
            stream->second->add(line, text, parsed.message);
            if (stream->second->idle()) {
                streams_.erase(stream);
            }
            break;
        }
    }
}

void CaptureReader::finish() {
    // Makes repeated calls harmless: each stream is finished once.
    if (finished_) {
        return;
    }
    finished_ = true;
    for (auto& entry : streams_) {
        entry.second->finish(capture_.lineCount);
    }
}

namespace {

// Keeps every session with its steps, in the order the sessions open.
class Collector : public CaptureListener {
  public:
    explicit Collector(Capture& capture) : capture_(capture) {}
    void sessionOpened(const Session& session) override { open_[session.number] = session; }
    void stepRead(const Session& session, const Step& step) override {
        open_[session.number].steps.push_back(step);
    }
    void sessionClosed(const Session& session) override {
        Session& kept = open_[session.number];
        // The kept copy dates from the opening, and debugEnabled may have turned true since.
        kept.debugEnabled = session.debugEnabled;
        // Sessions of different processes can close in any order. The map sorts by number, so if
        // session 2 closes before session 1, collect still stores 1 first.
        done_[session.number] = std::move(kept);
        open_.erase(session.number);
    }
    void collect() {
        for (auto& entry : done_) {
            capture_.sessions.push_back(std::move(entry.second));
        }
    }

  private:
    Capture& capture_;
    std::map<int, Session> open_;
    std::map<int, Session> done_;
};

// Every line `next` hands out (its text, and whether it was cut), into one capture.
template <typename NextLine>
Capture collectCapture(NextLine next, const ReadOptions& options) {
    Capture capture;
    Collector collector(capture);
    CaptureReader reader(collector, options);
    std::string_view text;
    bool cut = false;
    while (next(text, cut)) {
        reader.addLine(text, cut);
    }
    reader.finish();
    // Overwrites the whole capture, so collect must come after it; sessions added earlier would be
    // lost. finish comes before both, as it moves the last open sessions to done_.
    capture = reader.capture();
    collector.collect();
    return capture;
}

}  // namespace

Capture readCapture(std::istream& input, const ReadOptions& options) {
    // Lives outside the lambda because `text` is a view into it, valid until the next getline;
    // notes copy the text they keep.
    std::string line;
    return collectCapture(
        [&](std::string_view& text, bool& cut) {
            if (!std::getline(input, line)) {
                return false;
            }
            text = line;
            cut = false;
            return true;
        },
        options);
}

bool readCaptureFile(const std::string& path, Capture& capture, std::string& error,
                     const ReadOptions& options) {
    CaptureInput input;
    // If opening fails, `capture` is left as the caller passed it.
    if (!input.open(path)) {
        error = input.error();
        return false;
    }
    capture = collectCapture(
        [&](std::string_view& text, bool& cut) {
            if (!input.nextLine(text)) {
                return false;
            }
            cut = input.lastLineCut();
            return true;
        },
        options);
    // nextLine returns false both at the end and on a read error, so the two are told apart here.
    // On an error `capture` still holds what was read up to that line.
    if (input.failed()) {
        error = input.error() + " (after line " + std::to_string(capture.lineCount) + ")";
        return false;
    }
    return true;
}

}  // namespace fsc_capture
