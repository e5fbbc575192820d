// SPDX-License-Identifier: Apache-2.0
// The run: outputs checked and opened first, then every capture streamed through the reader,
// the replayer and the sinks, then the outputs committed or, after an error, removed.
#include "replay/ReplayRun.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "capture/CaptureInput.h"
#include "capture/ReadAheadInput.h"
#include "capture/Replay.h"
#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/OutputSet.h"
#include "common/TextEscape.h"
#include "replay/ReportSink.h"
#include "replay/ResultFiles.h"
#include "replay/SinkThread.h"
#include "replay/TextReport.h"

namespace fsc_replay {
namespace {

constexpr long long kProgressFromBytes = 32LL * 1024 * 1024;  // smaller captures read quickly
// Reading the clock for every line would slow the replay, so a line normally costs one increment
// and one remainder.
constexpr int kProgressLinesBetweenChecks = 65536;
constexpr double kProgressSeconds = 0.5;
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
constexpr int kNotesKept = 20;  // unparseable lines and problems kept in full per capture

// Monotonic, so setting the system clock during a replay cannot stall or hurry the display; only
// differences between two results mean anything.
double seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One status line on standard error, redrawn in place with carriage returns. It keeps references
// to the input and the read-ahead, so both must outlive it.
class Progress {
  public:
    Progress(bool wanted, const std::string& path, const fsc_capture::CaptureInput& input,
             const fsc_capture::ReadAheadInput& lines)
        : path_(fsc_common::captureName(path)), input_(input), read_(lines) {
        // A negative size leaves nothing to compare with the threshold, so such an input gets the
        // display whatever its length. A known size of 10 MB stays silent; exactly 32 MB is shown.
        shown_ = wanted && (input.size() < 0 || input.size() >= kProgressFromBytes);
        // Starting from now rather than 0 keeps the first drawing at least half a second away.
        last_ = seconds();
    }
    ~Progress() {
        // Prints width_ spaces between two carriage returns, so the next message starts on an
        // empty line. Nothing is printed if no progress was ever drawn.
        if (drawn_) {
            fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        }
    }
    void tick() {
        if (!shown_ || ++lines_ % kProgressLinesBetweenChecks != 0) {
            return;
        }
        const double now = seconds();
        // Both limits must be passed: if 65536 lines take 0.2 s, the checks at 0.2 and 0.4 s draw
        // nothing and the one at 0.6 s does.
        if (now - last_ < kProgressSeconds) {
            return;
        }
        last_ = now;
        const double read = static_cast<double>(read_.position()) / kBytesPerMegabyte;
        std::string text;
        // The percentage needs a size above zero to divide by. With 16 of 64 MB read it shows 25
        // %; without a size only the amount read is shown.
        if (input_.size() > 0) {
            const double total = static_cast<double>(input_.size()) / kBytesPerMegabyte;
            text = fsc_common::formatted("fsc-replay: %s: %.0f %% (%.0f of %.0f MB)", path_.c_str(),
                                         100.0 * read / total, read, total);
        } else {
            text = fsc_common::formatted("fsc-replay: %s: %.0f MB read", path_.c_str(), read);
        }
        // The width only grows, and the text is padded to it, so a shorter text overwrites the
        // whole of a longer one before it.
        width_ = std::max(width_, text.size());
        fprintf(stderr, "\r%-*s", static_cast<int>(width_), text.c_str());
        drawn_ = true;
    }

  private:
    std::string path_;
    const fsc_capture::CaptureInput&
        input_;  // its size; the position is that of the lines replayed
    const fsc_capture::ReadAheadInput& read_;
    bool shown_ = false;
    bool drawn_ = false;
    long long lines_ = 0;
    double last_ = 0.0;
    size_t width_ = 0;
};

// Names what a capture without a complete calibration lacks.
void reportNoCalibration(const std::string& path, const fsc_capture::Capture& capture) {
    // Each calibration line's name goes to one of two lists. If only the second of three was seen,
    // seen holds that name, missing holds the other two separated by a comma, and missingCount is
    // 2, which selects "lines are".
    std::string seen;
    std::string missing;
    int missingCount = 0;
    for (int i = 0; i < fsc_capture::kCalibrationLineCount; ++i) {
        std::string& list = capture.calibrationLinesSeen[i] > 0 ? seen : missing;
        list += (list.empty() ? "" : ", ") + std::string(fsc_capture::kCalibrationLineNames[i]);
        missingCount += capture.calibrationLinesSeen[i] > 0 ? 0 : 1;
    }
    // With no calibration line at all, the line counts are given as well, since they show whether
    // the log holds anything of the library.
    if (seen.empty()) {
        fsc_common::reportError(
            fsc_common::kExitNoCalibration,
            fsc_common::formatted(
                "%s: no calibration lines found (%lld lines read, %lld of the library, "
                "%lld unparseable); a capture must include the three lines FSCInit "
                "writes, %s: start the log before the camera opens, or give the "
                "calibration with --calibration A,B,C,D,E,F,G,H",
                fsc_common::captureName(path).c_str(), capture.lineCount, capture.libraryLines,
                capture.unparseableCount, missing.c_str()));
    } else {
        fsc_common::reportError(
            fsc_common::kExitNoCalibration,
            fsc_common::formatted(
                "%s: no complete calibration: the capture shows %s, but the %s %s "
                "missing; give the calibration with --calibration A,B,C,D,E,F,G,H",
                fsc_common::captureName(path).c_str(), seen.c_str(), missing.c_str(),
                missingCount == 1 ? "line is" : "lines are"));
    }
}

// Returns true once it has reported; all the counts go into one message, so a capture gives a
// single --strict error however many kinds of problem it has.
bool strictProblems(const std::string& path, const fsc_capture::Capture& capture,
                    const fsc_capture::ReplayResult& r) {
    // Adds the results that were compared and differed to those never compared. With 10 logged, 8
    // reproduced, 1 not replayed and 2 without a query, the sum is 2 + 1 + 2 = 5.
    const long long notReproduced = r.loggedResults - r.reproducedResults +
                                    capture.resultsNotReplayed + capture.resultsWithoutQuery;
    const long long notFollowed = r.overrideUpdates - r.followedOverrides;
    if (capture.unparseableCount == 0 && capture.problemCount == 0 &&
        capture.linesBeforeCalibration == 0 && notReproduced == 0 && notFollowed == 0 &&
        r.failures == 0) {
        return false;
    }
    fsc_common::reportError(
        kExitCheckFailed,
        fsc_common::formatted(
            "--strict: %s: %lld unparseable lines, %lld lines out of place, %lld lines "
            "not replayed, %lld logged results not reproduced, %lld AF updates whose "
            "debug overrides differ, %lld unexpected result codes",
            fsc_common::captureName(path).c_str(), capture.unparseableCount, capture.problemCount,
            capture.linesBeforeCalibration, notReproduced, notFollowed, r.failures));
    return true;
}

// Replays one capture and returns its status, having reported any error itself. The index counts
// from 1. A capture that cannot be opened adds nothing to the sums in run.
int replayOne(int index, const std::string& path, const RunOptions& options, SinkThread& sinks,
              RunSummary& run) {
    fsc_capture::CaptureInput input;
    if (!input.open(path)) {
        // Said once; the records of the outputs have it too, so that every capture of the run
        // has them.
        fsc_common::reportError(
            fsc_common::kExitUnreadableInput,
            "cannot read capture " + fsc_common::captureName(path) + ": " + input.error());
        // The summary holds pointers, so empty objects stand in here and the sinks find zero
        // counts instead of null.
        const fsc_capture::Capture nothing;
        const fsc_capture::ReplayResult none;
        CaptureSummary summary;
        summary.index = index;
        summary.path = path;
        summary.capture = &nothing;
        summary.totals = &none;
        summary.status = fsc_common::kExitUnreadableInput;
        summary.error = input.error();
        sinks.captureUnreadable(summary);
        return fsc_common::kExitUnreadableInput;
    }
    // Sent only after a successful open: a capture gives the sinks either captureUnreadable alone
    // or captureStarted followed in the end by captureFinished.
    sinks.captureStarted(index, path);
    fsc_capture::ReadOptions read = options.read;
    read.maxNotes = kNotesKept;
    CaptureSummary summary;
    int status = fsc_common::kExitOk;
    // Declared outside the block because the sums at the end need it after the replayer is gone.
    fsc_capture::ReplayResult totals;
    {
        // The reader passes what it reads to the replayer, which passes results to the sinks.
        // Declared in this order, the reader is destroyed before the replayer it refers to.
        fsc_capture::SessionReplayer replayer(sinks);
        fsc_capture::CaptureReader reader(replayer, read);
        {
            // The capture is read, split and its lines read on a thread of their own; when
            // this one has to wait for lines, the results so far go to the outputs.
            fsc_capture::ReadAheadInput lines(input, [&sinks]() { sinks.handOver(); });
            // Declared after lines, so it is destroyed first, and its status line is erased at the
            // end of this block, before any error below is printed.
            Progress progress(options.progress, path, input, lines);
            std::string_view line;
            bool cut = false;
            fsc_capture::ParsedLine* parsed = nullptr;
            // The loop ends in the same way at the end of the capture and on a read error;
            // input.failed() tells them apart below.
            while (lines.nextLine(line, cut, parsed)) {
                reader.addClassifiedLine(line, cut, *parsed);
                progress.tick();
            }
        }
        reader.finish();
        // The capture's report and rows are out before anything is said about the capture.
        sinks.drain();
        totals = replayer.totals();
        summary.capture = &reader.capture();
        // The order decides which single error is reported. A read failure comes first, since a
        // capture broken off early may lack its calibration for that very reason; the strict
        // checks matter only once something was replayed.
        if (input.failed()) {
            summary.error =
                input.error() + " (after line " + std::to_string(reader.capture().lineCount) + ")";
            status = fsc_common::reportError(
                fsc_common::kExitUnreadableInput,
                "cannot read capture " + fsc_common::captureName(path) + ": " + summary.error);
        } else if (reader.capture().sessionCount == 0) {
            reportNoCalibration(path, reader.capture());
            status = fsc_common::kExitNoCalibration;
        } else if (options.strict && strictProblems(path, reader.capture(), totals)) {
            status = kExitCheckFailed;
        }
        summary.index = index;
        summary.path = path;
        summary.totals = &totals;
        summary.status = status;
        // Must stay inside this block: summary.capture points into the reader, which ends with it.
        sinks.captureFinished(summary);
        run.sessions += reader.capture().sessionCount;
    }
    run.loggedResults += totals.loggedResults;
    run.reproducedResults += totals.reproducedResults;
    return status;
}

// The numbers do not order the statuses, so they are ranked: worse(3, 4) gives 4, but worse(4, 2)
// gives 2. Any status not named here ranks with a failed check.
int worse(int a, int b) {
    // 2 (a capture unreadable) above 4 (no calibration) above 3 (a check failed) above 0.
    auto rank = [](int status) {
        return status == fsc_common::kExitUnreadableInput ? 3
               : status == fsc_common::kExitNoCalibration ? 2
               : status == fsc_common::kExitOk            ? 0
                                                          : 1;
    };
    return rank(a) >= rank(b) ? a : b;
}

struct NamedOutput {
    const char* option;
    std::string path;
};

}  // namespace

// Returns the worst status over the captures, unless an output is refused at the start or cannot
// be published at the end; those return at once with their own status.
int runReplay(const RunOptions& options) {
    // The order matters: streams below is indexed by the same positions, 0 for --csv to 3 for
    // --plot.
    const NamedOutput named[] = {{"--csv", options.csv},
                                 {"--jsonl", options.jsonl},
                                 {"--json", options.json},
                                 {"--plot", options.plot}};
    // Every output checked and created before the first capture is read.
    fsc_common::OutputSet outputs;
    // The captures are registered before any output is added, so that an output naming one of them
    // can be refused.
    for (const std::string& capture : options.captures) {
        outputs.addInput("the capture", capture);
    }
    // A stream left null means the option was not given, and no sink is made for it.
    FILE* streams[4] = {};
    bool toStandardOutput = false;
    for (size_t i = 0; i < 4; ++i) {
        if (named[i].path.empty()) {
            continue;
        }
        // This index is the output set's own and differs from i when an earlier option is absent:
        // with only --json, i is 2 for the first output added.
        const int index =
            outputs.add(named[i].option, named[i].path, fsc_common::OutputForm::kFile);
        if (index < 0) {
            return fsc_common::reportError(fsc_common::exitStatusOf(outputs.refusal()),
                                           outputs.error());
        }
        streams[i] = outputs.stream(index);
        toStandardOutput = toStandardOutput || named[i].path == "-";
    }

    // Gets plain pointers to the sinks below, which this function owns. The output thread is
    // declared after them all, so it is destroyed while they still exist.
    SinkFanout sinks;
    // The report stays off standard output when an output goes there.
    TextReport report(stdout, options.quiet);
    if (!toStandardOutput) {
        sinks.add(&report);
    }
    std::unique_ptr<CsvSink> csv;
    std::unique_ptr<JsonSink> jsonl;
    std::unique_ptr<JsonSink> json;
    std::unique_ptr<PlotSink> plot;
    if (streams[0] != nullptr) {
        csv = std::make_unique<CsvSink>(streams[0]);
        sinks.add(csv.get());
    }
    if (streams[1] != nullptr) {
        jsonl = std::make_unique<JsonSink>(streams[1], JsonSink::Form::kLines, options.toolVersion);
        sinks.add(jsonl.get());
    }
    if (streams[2] != nullptr) {
        json =
            std::make_unique<JsonSink>(streams[2], JsonSink::Form::kDocument, options.toolVersion);
        sinks.add(json.get());
    }
    if (streams[3] != nullptr) {
        plot = std::make_unique<PlotSink>(streams[3], options.plotSelection);
        sinks.add(plot.get());
    }

    // The outputs are formatted and written on a thread of their own while the capture is
    // replayed on this one.
    SinkThread outputThread(sinks);
    RunSummary run;
    int status = fsc_common::kExitOk;
    for (size_t i = 0; i < options.captures.size(); ++i) {
        // A failed capture does not stop the run. Captures giving 0, 3 and 2 are all tried, and
        // the result is 2.
        status = worse(status, replayOne(static_cast<int>(i) + 1, options.captures[i], options,
                                         outputThread, run));
        ++run.captures;
    }
    run.status = status;
    // Comes before the outputs are published or discarded, because the sinks may still write their
    // closing part to the streams here.
    outputThread.runFinished(run);

    // The outputs are renamed into place only when every one of them is complete; a capture
    // that could not be read leaves them unpublished too.
    if (status == fsc_common::kExitUnreadableInput) {
        outputs.discard();
    } else if (!outputs.publish()) {
        // A failed publish replaces whatever status the captures gave, even a failed check.
        return fsc_common::reportError(fsc_common::kExitWriteFailed, outputs.error());
    }
    // Statuses 3 and 4 arrive here with the outputs published: only an unreadable capture
    // withholds them.
    return status;
}

}  // namespace fsc_replay
