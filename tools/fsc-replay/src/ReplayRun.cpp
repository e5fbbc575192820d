// SPDX-License-Identifier: Apache-2.0
// The run: outputs checked and opened first, then every capture streamed through the reader,
// the replayer and the sinks, then the outputs committed or, after an error, removed.
#include "ReplayRun.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "CaptureInput.h"
#include "ErrorReport.h"
#include "Format.h"
#include "OutputFile.h"
#include "Replay.h"
#include "ReportSink.h"
#include "ResultFiles.h"
#include "TextEscape.h"
#include "TextReport.h"

namespace fsc_tools {
namespace {

// Drives a replay run and reduces it to one exit status. runReplay first compares the output paths
// with the captures and with one another, so a refused command line has opened nothing. It then
// builds the sinks around the opened streams and calls replayOne for the captures in order. There,
// lines flow from CaptureInput through CaptureReader and SessionReplayer to the shared SinkFanout.
// The statuses are merged by worse and the counts gather in one RunSummary. The closing order
// matters: runFinished, finish, publish, discard.
constexpr long long kProgressFromBytes = 32LL * 1024 * 1024;  // smaller captures read quickly
constexpr int kProgressLinesBetweenChecks = 65536;
constexpr double kProgressSeconds = 0.5;
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
constexpr int kNotesKept = 20;  // unparseable lines and problems kept in full per capture

// Monotonic rather than wall time, so that setting the system clock cannot stretch or shorten the
// interval between progress lines.
double seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The same regular file, by name or, when both exist, by inode. Devices such as /dev/null may
// take several outputs.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    // A failed stat does not settle the question: two outputs given the same new name must still
    // clash. With --csv out.txt and --json out.txt and no such file yet, the string comparison
    // below gives true.
    const bool aExists = stat(a.c_str(), &sa) == 0;
    if (aExists && !S_ISREG(sa.st_mode)) {
        return false;
    }
    if (a == b) {
        return true;
    }
    // Device and inode together identify a file, so a hard link, a symbolic link or another
    // spelling of the path is recognized as the same one.
    return aExists && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// An output that is the regular file standard input reads ("- < capture.log").
bool isStandardInput(const std::string& path) {
    struct stat in;
    struct stat out;
    // A pipe or terminal on standard input fails S_ISREG, so no output clashes with it.
    return fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) && stat(path.c_str(), &out) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// Draws one line on standard error, overwritten in place and blanked on destruction. It keeps a
// reference to the input, which therefore has to outlive it.
class Progress {
  public:
    Progress(bool wanted, const std::string& path, const CaptureInput& input)
        : path_(captureName(path)), input_(input) {
        // A negative size stands for a length that is not known; it is shown, since the input may
        // turn out long. A known length below the threshold stays silent even when progress was
        // asked for.
        shown_ = wanted && (input.size() < 0 || input.size() >= kProgressFromBytes);
        last_ = seconds();
    }
    ~Progress() {
        if (drawn_) {
            fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        }
    }
    void tick() {
        // The clock is read once per 65536 lines; the lines between cost an increment and a test.
        if (!shown_ || ++lines_ % kProgressLinesBetweenChecks != 0) {
            return;
        }
        const double now = seconds();
        if (now - last_ < kProgressSeconds) {
            return;
        }
        last_ = now;
        const double read = static_cast<double>(input_.position()) / kBytesPerMegabyte;
        char text[512];
        if (input_.size() > 0) {
            const double total = static_cast<double>(input_.size()) / kBytesPerMegabyte;
            snprintf(text, sizeof(text), "fsc-replay: %s: %.0f %% (%.0f of %.0f MB)", path_.c_str(),
                     100.0 * read / total, read, total);
        } else {
            snprintf(text, sizeof(text), "fsc-replay: %s: %.0f MB read", path_.c_str(), read);
        }
        // width_ keeps the longest text drawn so far. Padding to it wipes the tail of a longer
        // earlier line, and the destructor needs it to blank the line. snprintf cuts a long
        // capture name, so strlen measures what fits in text.
        width_ = std::max(width_, strlen(text));
        fprintf(stderr, "\r%-*s", static_cast<int>(width_), text);
        drawn_ = true;
    }

  private:
    std::string path_;
    const CaptureInput& input_;
    bool shown_ = false;
    bool drawn_ = false;
    long long lines_ = 0;
    double last_ = 0.0;
    size_t width_ = 0;
};

// Names what a capture without a complete calibration lacks.
void reportNoCalibration(const std::string& path, const Capture& capture) {
    std::string seen;
    std::string missing;
    int missingCount = 0;
    for (int i = 0; i < kCalibrationLineCount; ++i) {
        std::string& list = capture.calibrationLinesSeen[i] > 0 ? seen : missing;
        list += (list.empty() ? "" : ", ") + std::string(kCalibrationLineNames[i]);
        missingCount += capture.calibrationLinesSeen[i] > 0 ? 0 : 1;
    }
    if (seen.empty()) {
        reportError(
            kExitNoCalibration,
            formatted("%s: no calibration lines found (%lld lines read, %lld of the library, "
                      "%lld unparseable); a capture must include the three lines FSCInit "
                      "writes, %s: start the log before the camera opens, or give the "
                      "calibration with --calibration A,B,C,D,E,F,G,H",
                      captureName(path).c_str(), capture.lineCount, capture.libraryLines,
                      capture.unparseableCount, missing.c_str()));
    } else {
        reportError(kExitNoCalibration,
                    formatted("%s: no complete calibration: the capture shows %s, but the %s %s "
                              "missing; give the calibration with --calibration A,B,C,D,E,F,G,H",
                              captureName(path).c_str(), seen.c_str(), missing.c_str(),
                              missingCount == 1 ? "line is" : "lines are"));
    }
}

bool strictProblems(const std::string& path, const Capture& capture, const ReplayResult& r) {
    // Adds three shortfalls: results that did not match, results that were not replayed, and
    // results without a query. With 10 logged, 8 reproduced, 1 not replayed and 2 without a query
    // the sum is 10 - 8 + 1 + 2 = 5.
    const long long notReproduced = r.loggedResults - r.reproducedResults +
                                    capture.resultsNotReplayed + capture.resultsWithoutQuery;
    const long long notFollowed = r.overrideUpdates - r.followedOverrides;
    if (capture.unparseableCount == 0 && capture.problemCount == 0 &&
        capture.linesBeforeCalibration == 0 && notReproduced == 0 && notFollowed == 0 &&
        r.failures == 0) {
        return false;
    }
    reportError(
        kExitCheckFailed,
        formatted("--strict: %s: %lld unparseable lines, %lld lines out of place, %lld lines "
                  "not replayed, %lld logged results not reproduced, %lld AF updates whose "
                  "debug overrides differ, %lld unexpected result codes",
                  captureName(path).c_str(), capture.unparseableCount, capture.problemCount,
                  capture.linesBeforeCalibration, notReproduced, notFollowed, r.failures));
    return true;
}

int replayOne(int index, const std::string& path, const RunOptions& options, SinkFanout& sinks,
              RunSummary& run) {
    CaptureInput input;
    if (!input.open(path)) {
        // Said once; the records of the outputs have it too, so that every capture of the run
        // has them.
        reportError(kExitUnreadableInput,
                    "cannot read capture " + captureName(path) + ": " + input.error());
        // Empty objects give the summary valid pointers. They live until the return, so a sink
        // must not keep the pointers after captureUnreadable.
        const Capture nothing;
        const ReplayResult none;
        CaptureSummary summary;
        summary.index = index;
        summary.path = path;
        summary.capture = &nothing;
        summary.totals = &none;
        summary.status = kExitUnreadableInput;
        summary.error = input.error();
        sinks.captureUnreadable(summary);
        return kExitUnreadableInput;
    }
    sinks.captureStarted(index, path);
    ReadOptions read = options.read;
    read.maxNotes = kNotesKept;
    CaptureSummary summary;
    int status = kExitOk;
    ReplayResult totals;
    {
        // The block bounds the lifetimes: summary.capture will point into reader, so
        // captureFinished has to be called before the closing brace.
        SessionReplayer replayer(sinks);
        CaptureReader reader(replayer, read);
        {
            // Has a scope of its own, so that the progress line is blanked before the error
            // messages and the capture's closing report are printed.
            Progress progress(options.progress, path, input);
            std::string_view line;
            while (input.nextLine(line)) {
                reader.addLine(line, input.lastLineCut());
                progress.tick();
            }
        }
        // The totals and the capture's counts are taken after this call, so they include whatever
        // the reader still hands on at the end.
        reader.finish();
        totals = replayer.totals();
        summary.capture = &reader.capture();
        // One outcome is reported per capture, the gravest first. A read that broke off may lack
        // calibration or results merely because the rest was not read, so the failure is tested
        // before the other two.
        if (input.failed()) {
            summary.error =
                input.error() + " (after line " + std::to_string(reader.capture().lineCount) + ")";
            status = reportError(kExitUnreadableInput,
                                 "cannot read capture " + captureName(path) + ": " + summary.error);
        } else if (reader.capture().sessionCount == 0) {
            reportNoCalibration(path, reader.capture());
            status = kExitNoCalibration;
        } else if (options.strict && strictProblems(path, reader.capture(), totals)) {
            status = kExitCheckFailed;
        }
        summary.index = index;
        summary.path = path;
        summary.totals = &totals;
        summary.status = status;
        sinks.captureFinished(summary);
        run.sessions += reader.capture().sessionCount;
    }
    run.loggedResults += totals.loggedResults;
    run.reproducedResults += totals.reproducedResults;
    return status;
}

int worse(int a, int b) {
    // 2 (a capture unreadable) above 4 (no calibration) above 3 (a check failed) above 0.
    auto rank = [](int status) {
        return status == kExitUnreadableInput ? 3
               : status == kExitNoCalibration ? 2
               : status == kExitOk            ? 0
                                              : 1;
    };
    // Ranks are compared because the numeric order of the statuses is not their order of gravity.
    // A failed check followed by a missing calibration ends as the latter: rank 2 beats rank 1. On
    // a tie the first argument stays.
    return rank(a) >= rank(b) ? a : b;
}

struct NamedOutput {
    const char* option;
    std::string path;
};

}  // namespace

int runReplay(const RunOptions& options) {
    // The order is relied on below: the position selects the slot in files and the case in the
    // switch. A new output needs a row here, a case there, and a larger count in the array and its
    // loop.
    const NamedOutput outputs[] = {{"--csv", options.csv},
                                   {"--jsonl", options.jsonl},
                                   {"--json", options.json},
                                   {"--plot", options.plot}};
    bool toStandardOutput = false;
    for (size_t i = 0; i < sizeof(outputs) / sizeof(outputs[0]); ++i) {
        const NamedOutput& out = outputs[i];
        if (out.path.empty()) {
            continue;
        }
        if (out.path == "-") {
            if (toStandardOutput) {
                return reportError(kExitUsage, "only one output can go to standard output");
            }
            toStandardOutput = true;
            continue;
        }
        for (const std::string& capture : options.captures) {
            if (capture == "-" ? isStandardInput(out.path) : sameFile(capture, out.path)) {
                return reportError(
                    kExitOutputIsInput,
                    formatted("%s %s is the capture %s; refusing to overwrite it", out.option,
                              terminalText(out.path).c_str(), captureName(capture).c_str()));
            }
        }
        for (size_t j = 0; j < i; ++j) {
            if (!outputs[j].path.empty() && sameFile(outputs[j].path, out.path)) {
                return reportError(kExitOutputIsInput,
                                   formatted("%s and %s name the same file %s", outputs[j].option,
                                             out.option, terminalText(out.path).c_str()));
            }
        }
    }

    // Declared before the sinks, hence destroyed after them: the sinks write to streams obtained
    // from these objects.
    std::unique_ptr<OutputFile> files[4];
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
    for (size_t i = 0; i < 4; ++i) {
        if (outputs[i].path.empty()) {
            continue;
        }
        files[i] = std::make_unique<OutputFile>();
        if (!files[i]->open(outputs[i].path)) {
            return reportError(kExitWriteFailed, terminalText(files[i]->error()));
        }
        FILE* stream = files[i]->stream();
        switch (i) {
            case 0:
                csv = std::make_unique<CsvSink>(stream);
                sinks.add(csv.get());
                break;
            case 1:
                jsonl =
                    std::make_unique<JsonSink>(stream, JsonSink::Form::kLines, options.toolVersion);
                sinks.add(jsonl.get());
                break;
            case 2:
                json = std::make_unique<JsonSink>(stream, JsonSink::Form::kDocument,
                                                  options.toolVersion);
                sinks.add(json.get());
                break;
            default:
                plot = std::make_unique<PlotSink>(stream, options.plotSelection);
                sinks.add(plot.get());
                break;
        }
    }

    RunSummary run;
    int status = kExitOk;
    for (size_t i = 0; i < options.captures.size(); ++i) {
        // Capture numbers start at 1. A failed capture does not end the run: the remaining ones
        // are still replayed and the graver status is kept.
        status = worse(
            status, replayOne(static_cast<int>(i) + 1, options.captures[i], options, sinks, run));
        ++run.captures;
    }
    run.status = status;
    // Must precede finish, since sinks may still write here: the JSON document gets its closing
    // brackets from this call. The status recorded is that of the captures; a later write failure
    // shows in the return value.
    sinks.runFinished(run);

    // Every output is flushed first; only when all of them are complete are they renamed.
    // A capture that could not be read leaves the outputs unpublished too.
    bool complete = status != kExitUnreadableInput;
    bool written = true;
    // No break on failure, so that each output that could not be completed is named.
    for (auto& file : files) {
        if (file != nullptr && !file->finish()) {
            reportError(kExitWriteFailed, terminalText(file->error()));
            written = false;
        }
    }
    for (auto& file : files) {
        // The first failed publish clears written, so the outputs after it are not published.
        if (file != nullptr && complete && written && !file->publish()) {
            reportError(kExitWriteFailed, terminalText(file->error()));
            written = false;
        }
    }
    for (auto& file : files) {
        if (file != nullptr) {
            file->discard();
        }
    }
    // A write failure replaces whatever status the captures gave, an unreadable capture included.
    return written ? status : kExitWriteFailed;
}

}  // namespace fsc_tools
