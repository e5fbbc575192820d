// SPDX-License-Identifier: Apache-2.0
// fsc-replay: re-runs captures of the library's log offline through libfsc.so, prints what it
// recomputes for every query, checks what the captures logged, and plots the sessions. This
// file reads the command line, each group of options in a function of its own; ReplayRun.h
// holds the run.
#include <fsc/NUVFSC.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "capture/Calibration.h"
#include "capture/CalibrationCheck.h"
#include "capture/LibraryVersion.h"
#include "capture/Simulation.h"
#include "common/CommandLine.h"
#include "common/ErrorReport.h"
#include "common/ExitStatusTable.h"
#include "common/OutputSet.h"
#include "common/PendingTemporaries.h"
#include "common/SharedExitStatus.h"
#include "common/TextEscape.h"
#include "common/plot/PlotName.h"
#include "replay/ReplayRun.h"

namespace {

using fsc_common::kExitOk;
using fsc_common::kExitUsage;
using fsc_common::kExitWriteFailed;
using fsc_common::reportError;
using fsc_replay::kExitCheckFailed;

constexpr const char* kExampleName = "focus-pull.log";

// Said after the list of exit statuses.
constexpr const char* kStatusOrder =
    "The first that applies: 1, 6, 7; then, over the captures, the first of 2, 4, 3 that any\n"
    "of them gives.";
// The maintainer's switch that prints the exit-status table of docs/replay.md (kept equal to
// it by scripts/exit-status-table.sh); not in --help.
constexpr const char* kExitStatusTableSwitch = "--exit-status-table";

// What the command line asks for.
struct CommandLine {
    fsc_replay::RunOptions run;
    std::string calibration;       // --calibration
    std::string checkFields;       // --check-calibration
    bool simulate = false;         // --simulate
    std::string simulationOutput;  // -o
    std::string formName = "stderr";
    bool version = false;
    CLI::Option* check = nullptr;
    CLI::Option* fallback = nullptr;
};

// The bundled example: beside an installed tool (bin/../share/fsc-replay/examples), or in the
// source tree the tool was built from.
std::string bundledExample() {
    const std::string inSource = std::string(FSC_REPLAY_EXAMPLES_DIR) + "/" + kExampleName;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return inSource;
    }
    self[length] = '\0';
    std::string installed(self);
    installed.erase(installed.find_last_of('/') + 1);
    installed += std::string("../share/fsc-replay/examples/") + kExampleName;
    return access(installed.c_str(), R_OK) == 0 ? installed : inSource;
}

// Every path that writes standard output ends here.
int standardOutputStatus(int status) {
    return fsc_common::standardOutputStatus(status, kExitWriteFailed);
}

// Reads a calibration option: eight values or a file written by fsc-video calibrate --json; a
// ratio written as a plain ratio is converted with a warning. False once the error is reported.
bool readCalibration(const std::string& option, const std::string& text, FSC_INIT_STRUCT& init) {
    std::string error;
    std::vector<std::string> hints;
    if (!fsc_capture::readCalibrationArgument(text, init, error, hints)) {
        reportError(kExitUsage, option + ": " + error);
        return false;
    }
    for (const std::string& hint : hints) {
        fsc_common::reportWarning(option + ": " + hint);
    }
    return true;
}

int checkCalibrationCommand(const FSC_INIT_STRUCT& init) {
    const fsc_capture::CalibrationReport report = fsc_capture::checkCalibration(init);
    printf(
        "calibration: macro_to_inf_ratio %d, max_cropped_ratio %d, dac_Inf %d, dac_Macro %d, "
        "af_table_start %d, af_table_end %d, readout_time_mus %d, af_time_mus %d\n",
        init.macro_to_inf_ratio, init.max_cropped_ratio, init.dac_Inf, init.dac_Macro,
        init.af_table_start, init.af_table_end, init.readout_time_mus, init.af_time_mus);
    printf("maximum scale (feature 7): %f\n", static_cast<double>(report.maxScale));
    printf("lens resting at af_table_start: scale %f (feature 5), %d millionths (feature 4)\n",
           static_cast<double>(report.stillScaleAtStart), report.stillListAtStart);
    printf("lens resting at af_table_end: scale %f (feature 5), %d millionths (feature 4)\n",
           static_cast<double>(report.stillScaleAtEnd), report.stillListAtEnd);
    for (const std::string& warning : report.warnings) {
        printf("warning: %s\n", warning.c_str());
    }
    if (report.warnings.empty()) {
        printf("calibration is sound\n");
        return kExitOk;
    }
    return kExitCheckFailed;
}

// "A-B": two frame numbers (int32) with A <= B.
bool readFrames(const std::string& text, fsc_replay::PlotSelection& selection) {
    const size_t dash = text.find('-', 1);
    long long a = 0;
    long long b = 0;
    if (dash == std::string::npos ||
        !fsc_common::readInteger(text.substr(0, dash), INT32_MIN, INT32_MAX, a) ||
        !fsc_common::readInteger(text.substr(dash + 1), INT32_MIN, INT32_MAX, b) || a > b) {
        return false;
    }
    selection.hasFrames = true;
    selection.firstFrame = static_cast<int>(a);
    selection.lastFrame = static_cast<int>(b);
    return true;
}

const CLI::Validator kFrameRange(
    [](std::string& text) {
        fsc_replay::PlotSelection selection;
        return readFrames(text, selection) ? std::string()
                                           : text + " is not A-B, two frame numbers with A <= B";
    },
    "");

void addReplayOptions(CLI::App& app, CommandLine& line) {
    app.add_option("captures", line.run.captures,
                   "Captures to replay (logs holding the library's lines), - for standard input")
        ->type_name("CAPTURE...");
    app.add_option("--csv", line.run.csv, "Write the per-query results as CSV")->type_name("FILE");
    app.add_option("--jsonl", line.run.jsonl,
                   "Write sessions, AF updates and queries as JSON Lines, one record a line")
        ->type_name("FILE");
    app.add_option("--json", line.run.json,
                   "Write the same records as one JSON document ({\"records\": [...]})")
        ->type_name("FILE");
    app.add_flag("--strict", line.run.strict,
                 "Fail (exit 3) on unreadable lines, lines not replayed and logged results not "
                 "reproduced");
    app.add_flag("-q,--quiet", line.run.quiet,
                 "Print only one summary line per capture and a total");
    line.fallback = fsc_common::addCalibrationOption(
        app, line.calibration,
        "The calibration for lines no FSCInit of the capture precedes, and for the missing lines "
        "of an incomplete one: eight values as in --check-calibration, or a file written by "
        "fsc-video calibrate --json (so is --check-calibration)");
}

void addPlotOptions(CLI::App& app, CommandLine& line) {
    fsc_replay::PlotSelection& selection = line.run.plotSelection;
    CLI::Option* plot =
        app.add_option("--plot", line.run.plot,
                       "Write an SVG picture: lens DAC and mean scale per frame, and the row "
                       "profile of the frames in which the lens moved")
            ->type_name("FILE.svg");
    app.add_option("--session", selection.session,
                   "With --plot: draw only session N of each capture (default: the first 8)")
        ->type_name("N")
        ->transform(fsc_common::integerIn(1, INT32_MAX))
        ->needs(plot);
    app.add_option_function<std::string>(
           "--frames", [&selection](const std::string& text) { readFrames(text, selection); },
           "With --plot: draw only frames A to B (request numbers)")
        ->type_name("A-B")
        ->check(kFrameRange)
        ->needs(plot);
}

void addOtherCommands(CLI::App& app, CommandLine& line) {
    line.check = app.add_option("--check-calibration", line.checkFields,
                                "Check eight calibration values with the library: "
                                "macro_to_inf_ratio,max_cropped_ratio (1/10000, or plain "
                                "ratios like 1.05),dac_Inf,dac_Macro,af_table_start,"
                                "af_table_end,readout_time_mus,af_time_mus")
                     ->type_name("A,B,C,D,E,F,G,H");
    CLI::Option* simulate =
        app.add_flag("--simulate", line.simulate,
                     "Run the built-in focus pull through the library with the debug switch on "
                     "and write the capture it produces (to stdout, or to --output and then "
                     "replay it)");
    app.add_option("-o,--output", line.simulationOutput,
                   "With --simulate: the capture file to write")
        ->type_name("FILE")
        ->needs(simulate);
    app.add_option("--form", line.formName,
                   "With --simulate: line form of the capture, stderr (the host stand-in's), "
                   "threadtime or brief (logcat)")
        ->needs(simulate)
        ->check(CLI::IsMember({"stderr", "threadtime", "brief"}));
    app.add_flag("--version", line.version,
                 "Print the tool's version and the library's (feature 9)");
    line.check->excludes(simulate);
}

// The checks CLI11 does not make: an option given with an empty name is an error, never a
// silent default; standard input is read once.
bool namesAreUsable(const CLI::App& app, const CommandLine& line) {
    for (const char* option : {"--csv", "--jsonl", "--json", "--plot", "--output"}) {
        const CLI::Option* given = app.get_option(option);
        if (given->count() > 0 && given->as<std::string>().empty()) {
            reportError(kExitUsage, std::string(option) + ": empty file name");
            return false;
        }
    }
    const std::string& plot = line.run.plot;
    if (!plot.empty() && plot != "-" && !fsc_common::plot::isPlotName(plot)) {
        reportError(kExitUsage, fsc_common::plot::plotNameRefusal(plot));
        return false;
    }
    const std::vector<std::string>& captures = line.run.captures;
    if (std::find(captures.begin(), captures.end(), "") != captures.end()) {
        reportError(kExitUsage, "empty capture name");
        return false;
    }
    // A second "-" would replay nothing and report it missing.
    if (std::count(captures.begin(), captures.end(), "-") > 1) {
        reportError(kExitUsage, "- (standard input) can be given only once");
        return false;
    }
    return true;
}

bool simulatesToStandardOutput(const CommandLine& line) {
    return line.simulate && (line.simulationOutput.empty() || line.simulationOutput == "-");
}

// The captures given beside --simulate would be dropped: only the simulated one is replayed.
int capturesBesideSimulation() {
    return reportError(kExitUsage,
                       "--simulate replays only the capture it writes (with -o FILE); give the "
                       "captures without --simulate");
}

// --simulate: the capture to standard output, or to a file that is then replayed.
int simulate(CommandLine& line) {
    fsc_capture::LineForm form = fsc_capture::LineForm::kHostStderr;
    fsc_capture::parseLineForm(line.formName, form);
    const fsc_replay::RunOptions& run = line.run;
    if (simulatesToStandardOutput(line)) {
        // The capture goes to standard output and nothing is replayed: a replay's output or a
        // capture given beside it would be dropped without a word.
        for (const auto& [option, path] :
             {std::make_pair("--csv", &run.csv), std::make_pair("--jsonl", &run.jsonl),
              std::make_pair("--json", &run.json), std::make_pair("--plot", &run.plot)}) {
            if (!path->empty()) {
                return reportError(kExitUsage,
                                   std::string(option) +
                                       " with --simulate needs -o FILE: the capture written to "
                                       "standard output is not replayed");
            }
        }
        if (!run.captures.empty()) {
            return capturesBesideSimulation();
        }
    }
    const std::string text = fsc_capture::simulateFocusPull(form);
    if (simulatesToStandardOutput(line)) {
        fwrite(text.data(), 1, text.size(), stdout);
        return standardOutputStatus(kExitOk);
    }
    // Written as every output is: under a temporary name, renamed when complete; never over a
    // capture given on the same command line. The replay's outputs, written after it, are
    // checked with it now.
    fsc_common::OutputSet outputs;
    for (const std::string& capture : line.run.captures) {
        outputs.addInput("the capture", capture);
    }
    const int file = outputs.add("--output", line.simulationOutput, fsc_common::OutputForm::kFile);
    for (const auto& [option, path] :
         {std::make_pair("--csv", &run.csv), std::make_pair("--jsonl", &run.jsonl),
          std::make_pair("--json", &run.json), std::make_pair("--plot", &run.plot)}) {
        if (!path->empty()) {
            outputs.check(option, *path, fsc_common::OutputForm::kFile);
        }
    }
    if (outputs.refusal() != fsc_common::OutputRefusal::kNone) {
        return reportError(exitStatusOf(outputs.refusal()), outputs.error());
    }
    if (!run.captures.empty()) {
        return capturesBesideSimulation();  // after the check that -o spares them
    }
    outputs.write(file, text);
    if (!outputs.publish()) {
        return reportError(kExitWriteFailed, outputs.error());
    }
    fprintf(stderr, "fsc-replay: focus-pull capture written to %s\n",
            fsc_common::terminalText(line.simulationOutput).c_str());
    line.run.captures = {line.simulationOutput};
    return kExitOk;
}

int replay(CommandLine& line) {
    fsc_replay::RunOptions& options = line.run;
    if (line.fallback->count() > 0) {
        if (!readCalibration("--calibration", line.calibration, options.read.fallback)) {
            return kExitUsage;
        }
        options.read.hasFallback = true;
    }
    if (line.simulate) {
        const int status = simulate(line);
        if (status != kExitOk || simulatesToStandardOutput(line)) {
            return status;
        }
    }
    if (options.captures.empty()) {
        options.captures = {bundledExample()};
        fprintf(stderr, "fsc-replay: no capture given: replaying the bundled example %s\n",
                fsc_common::terminalText(options.captures[0]).c_str());
    }
    options.progress = !options.quiet && isatty(STDERR_FILENO) != 0;
    return standardOutputStatus(fsc_replay::runReplay(options));
}

int run(int argc, char** argv) {
    CLI::App app{std::string("Re-runs captures of libfsc's log through the library, as the "
                             "camera pipeline did, and compares what it recomputes with what "
                             "the captures logged. Only lines tagged AppFSC or AlgoFSC count; "
                             "each process of a capture is replayed apart. - reads standard "
                             "input, and as an output writes standard output; gzip captures "
                             "are read directly. With no capture it replays the bundled "
                             "example."),
                 "fsc-replay"};
    app.footer(
        fsc_common::exitStatusHelp(fsc_replay::kExitStatusTable, fsc_replay::kReplayCommand) +
        kStatusOrder);
    CommandLine line;
    addReplayOptions(app, line);
    addPlotOptions(app, line);
    addOtherCommands(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return standardOutputStatus(fsc_common::reportParseError(app, error, argc, argv));
    }
    line.run.toolVersion = FSC_REPLAY_VERSION;
    if (line.version) {
        printf("fsc-replay %s, library version %s (FSC_FEATURE_GET_VERSION)\n", FSC_REPLAY_VERSION,
               fsc_capture::libraryVersion().c_str());
        return standardOutputStatus(kExitOk);
    }
    if (!namesAreUsable(app, line)) {
        return kExitUsage;
    }
    if (line.check->count() > 0) {
        FSC_INIT_STRUCT init;
        if (!readCalibration("--check-calibration", line.checkFields, init)) {
            return kExitUsage;
        }
        return standardOutputStatus(checkCalibrationCommand(init));
    }
    return replay(line);
}

}  // namespace

namespace {

// Memory that runs out (a capture of very many processes open at once, a tight ulimit) ends the
// run where it runs out, on whichever thread: the temporaries go, one line says so, status 7,
// as in fsc-video. Nothing is unwound: the threads that read the capture and write the outputs
// use what the frames of the run hold until the process ends, and a second thread that runs
// out meanwhile waits for that end. The message needs no memory ("out of memory" is short
// enough for std::string to keep in itself).
void outOfMemory() {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    fsc_common::removePendingTemporaries();
    reportError(kExitWriteFailed, "out of memory");
    fflush(stdout);
    _exit(kExitWriteFailed);
}

}  // namespace

// What runs out of memory ends through outOfMemory; a std::bad_alloc that the standard library
// throws for another reason (a size it cannot allocate at all) reaches the catch here, as
// nothing in between catches it (the tool is built without exceptions elsewhere), and becomes
// the same one line and status instead of an abort.
int main(int argc, char** argv) {
    fsc_common::setToolName("fsc-replay");
    if (argc == 2 && strcmp(argv[1], kExitStatusTableSwitch) == 0) {
        fputs(fsc_common::exitStatusMarkdown(fsc_replay::kExitStatusTable).c_str(), stdout);
        return standardOutputStatus(kExitOk);
    }
    std::set_new_handler(outOfMemory);
#ifdef M_ARENA_MAX
    // The tool's threads share one heap. A heap of each thread's own would reserve 64 MB of
    // address space, which a limit on it (ulimit -v) counts, and near that limit a thread's
    // heap that cannot grow sends each of its allocations through a failed attempt first
    // (seconds of system time before memory runs out). The threads allocate little once their
    // batches are made, so sharing costs no measurable time.
    mallopt(M_ARENA_MAX, 1);
#endif
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Nothing unwinds through the parts built without exceptions: the outputs pending go
        // here.
        fsc_common::removePendingTemporaries();
        return fsc_common::reportError(kExitWriteFailed, "out of memory");
    }
}
