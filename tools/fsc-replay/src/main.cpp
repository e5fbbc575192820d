// SPDX-License-Identifier: Apache-2.0
// fsc-replay: re-runs captures of the library's log offline through libfsc.so, prints what it
// recomputes for every query, checks what the captures logged, and plots the sessions. This
// file reads the command line; ReplayRun.h holds the run and lists the exit statuses.
#include <errno.h>
#include <fsc/NUVFSC.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CalibrationCheck.h"
#include "CalibrationText.h"
#include "ExampleCalibration.h"
#include "LibraryLog.h"
#include "OutputFile.h"
#include "PropertyKeys.h"
#include "ReplayRun.h"
#include "Simulation.h"
#include "TextEscape.h"
#include "Units.h"
#include "plot/PlotName.h"

namespace {

using fsc_tools::kExitCheckFailed;
using fsc_tools::kExitError;
using fsc_tools::kExitOk;

constexpr const char* kExampleName = "focus-pull.log";
using fsc_tools::kCalibrationFieldCount;
constexpr size_t kRatioFields = 2;  // the first two fields are ratios in 1/10000

constexpr const char* kExitStatuses =
    "Exit status: 0 done; 1 bad arguments, a capture that cannot be read, or an output that "
    "cannot be written (empty name, same file as a capture, write error); 2 a capture without "
    "a complete calibration (no --calibration); 3 --strict found unreadable or misplaced lines, "
    "lines not replayed, logged results not reproduced, debug overrides not followed or "
    "unexpected result codes, or --check-calibration a degenerate calibration. With several "
    "captures, the first of 1, 2, 3 that any of them gives.";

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

// Every path that writes standard output ends here: a write that failed (a full disk, a closed
// pipe) is exit 1 with the reason, never the status of the work before it.
int standardOutputStatus(int status) {
    if (fflush(stdout) == 0 && ferror(stdout) == 0) {
        return status;
    }
    fprintf(stderr, "fsc-replay: cannot write standard output: %s\n",
            errno != 0 ? strerror(errno) : "write error");
    return kExitError;
}

// A plain ratio as the properties write it: decimal digits with an optional sign and fraction.
// strtod alone would also take hexadecimal ("0x10"), exponents, "nan" and "inf".
bool isPlainRatio(const std::string& text) {
    size_t p = text[0] == '-' || text[0] == '+' ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; p < text.size(); ++p) {
        if (text[p] >= '0' && text[p] <= '9') {
            ++digits;
        } else if (text[p] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

// Reads an int32 field; the ratios may also come as the properties write them (1.05), which
// is converted to 1/10000 with a hint.
bool readField(const std::string& text, size_t field, int& value) {
    const char* name = fsc_tools::kCalibrationFieldNames[field];
    if (fsc_tools::readInt32Field(text, value)) {
        return true;
    }
    if (field < kRatioFields && !text.empty() && isPlainRatio(text)) {
        char* end = nullptr;
        const double ratio = strtod(text.c_str(), &end);
        const double units = std::round(ratio * fsc_tools::kRatioUnit);
        if (*end == '\0' && std::isfinite(units) && units >= INT32_MIN && units <= INT32_MAX) {
            value = static_cast<int>(units);
            fprintf(stderr,
                    "fsc-replay: %s %s read as %d: the calibration takes ratios in 1/10000 "
                    "(the property %s takes the plain ratio)\n",
                    name, fsc_tools::terminalText(text).c_str(), value,
                    field == 0 ? fsc::kMacroToInfRatioKey : fsc::kMaxCroppedRatioKey);
            return true;
        }
    }
    fprintf(stderr, "fsc-replay: %s \"%s\" is not a 32-bit integer%s\n", name,
            fsc_tools::terminalText(text).c_str(),
            field < kRatioFields ? " nor a plain ratio" : "");
    return false;
}

bool readCalibration(const std::string& option, const std::string& text, FSC_INIT_STRUCT& init) {
    const std::vector<std::string> fields = fsc_tools::splitCalibrationFields(text);
    if (fields.size() != kCalibrationFieldCount) {
        fprintf(stderr, "fsc-replay: %s takes eight values, got %zu: %s\n", option.c_str(),
                fields.size(), fsc_tools::kCalibrationFields);
        return false;
    }
    int values[kCalibrationFieldCount];
    for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
        if (!readField(fields[i], i, values[i])) {
            return false;
        }
    }
    init = {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
    return true;
}

int checkCalibrationCommand(const FSC_INIT_STRUCT& init) {
    const fsc_tools::CalibrationReport report = fsc_tools::checkCalibration(init);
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

// The library's version as feature 9 gives it; the feature needs an initialised instance.
std::string libraryVersion() {
    fsc_tools::LibraryLog quiet;
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = fsc_tools::kExampleCalibration;
    fsc->FSCInit(&init);
    FSC_VERSION_STRUCT version = {};
    const FSC_RESULT result = fsc->FSCFeatureCtrl(FSC_FEATURE_GET_VERSION, nullptr, &version);
    fsc->destroyInstance();
    if (result != FSC_OK) {
        return "unknown";
    }
    // Each field is text padded with NUL bytes, not necessarily terminated.
    auto field = [](const char* text, size_t size) {
        return std::string(text, strnlen(text, size));
    };
    return field(version.major, sizeof(version.major)) + "." +
           field(version.minor, sizeof(version.minor)) + "." +
           field(version.patch, sizeof(version.patch));
}

bool readFrames(const std::string& text, fsc_tools::PlotSelection& selection) {
    const size_t dash = text.find('-', 1);
    char* end = nullptr;
    if (dash == std::string::npos) {
        return false;
    }
    const std::string first = text.substr(0, dash);
    const std::string last = text.substr(dash + 1);
    const long a = strtol(first.c_str(), &end, 10);
    if (first.empty() || *end != '\0') {
        return false;
    }
    const long b = strtol(last.c_str(), &end, 10);
    if (last.empty() || *end != '\0' || a > b || a < INT32_MIN || b > INT32_MAX) {
        return false;
    }
    selection.hasFrames = true;
    selection.firstFrame = static_cast<int>(a);
    selection.lastFrame = static_cast<int>(b);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{std::string("Re-runs captures of libfsc's log through the library, as the "
                             "camera pipeline did, and compares what it recomputes with what "
                             "the captures logged. Only lines tagged AppFSC or AlgoFSC count; "
                             "each process of a capture is replayed apart. - reads standard "
                             "input, and as an output writes standard output; gzip captures "
                             "are read directly. With no capture it replays the bundled "
                             "example.\n") +
                     kExitStatuses,
                 "fsc-replay"};
    fsc_tools::RunOptions options;
    std::string calibration;
    std::string checkFields;
    bool simulate = false;
    bool version = false;
    std::string simulationOutput;
    std::string formName = "stderr";
    std::string frames;

    app.add_option("captures", options.captures,
                   "Captures to replay (logs holding the library's lines), - for standard input")
        ->type_name("CAPTURE...");
    app.add_option("--csv", options.csv, "Write the per-query results as CSV")->type_name("FILE");
    app.add_option("--jsonl", options.jsonl,
                   "Write sessions, AF updates and queries as JSON Lines, one record a line")
        ->type_name("FILE");
    app.add_option("--json", options.json,
                   "Write the same records as one JSON document ({\"records\": [...]})")
        ->type_name("FILE");
    app.add_option("--plot", options.plot,
                   "Write an SVG picture: lens DAC and mean scale per frame, and the row "
                   "profile of the frames in which the lens moved")
        ->type_name("FILE.svg");
    app.add_option("--session", options.plotSelection.session,
                   "With --plot: draw only session N of each capture (default: the first 8)")
        ->type_name("N")
        ->check(CLI::Range(1, INT32_MAX));
    app.add_option("--frames", frames, "With --plot: draw only frames A to B (request numbers)")
        ->type_name("A-B");
    app.add_flag("--strict", options.strict,
                 "Fail (exit 3) on unreadable lines, lines not replayed and logged results not "
                 "reproduced");
    app.add_flag("-q,--quiet", options.quiet,
                 "Print only one summary line per capture and a total");
    app.add_option("--calibration", calibration,
                   "The calibration for lines no FSCInit of the capture precedes, and for the "
                   "missing lines of an incomplete one: eight values as in --check-calibration")
        ->type_name("A,B,C,D,E,F,G,H");
    auto* check = app.add_option("--check-calibration", checkFields,
                                 "Check eight calibration values with the library: "
                                 "macro_to_inf_ratio,max_cropped_ratio (1/10000, or plain "
                                 "ratios like 1.05),dac_Inf,dac_Macro,af_table_start,"
                                 "af_table_end,readout_time_mus,af_time_mus")
                      ->type_name("A,B,C,D,E,F,G,H");
    auto* simulateFlag =
        app.add_flag("--simulate", simulate,
                     "Run the built-in focus pull through the library with the debug switch on "
                     "and write the capture it produces (to stdout, or to --output and then "
                     "replay it)");
    app.add_option("-o,--output", simulationOutput, "With --simulate: the capture file to write")
        ->type_name("FILE")
        ->needs(simulateFlag);
    app.add_option("--form", formName,
                   "With --simulate: line form of the capture, stderr (the host stand-in's), "
                   "threadtime or brief (logcat)")
        ->needs(simulateFlag)
        ->check(CLI::IsMember({"stderr", "threadtime", "brief"}));
    app.add_flag("--version", version, "Print the tool's version and the library's (feature 9)");
    check->excludes(simulateFlag);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return standardOutputStatus(status == 0 ? kExitOk : kExitError);
    }
    options.toolVersion = FSC_REPLAY_VERSION;

    if (version) {
        printf("fsc-replay %s, library version %s (FSC_FEATURE_GET_VERSION)\n", FSC_REPLAY_VERSION,
               libraryVersion().c_str());
        return standardOutputStatus(kExitOk);
    }
    // An option given with an empty name is an error, never a silent default.
    for (const char* option : {"--csv", "--jsonl", "--json", "--plot", "--output"}) {
        const CLI::Option* given = app.get_option(option);
        if (given->count() > 0 && given->as<std::string>().empty()) {
            fprintf(stderr, "fsc-replay: %s: empty file name\n", option);
            return kExitError;
        }
    }
    if (!options.plot.empty() && options.plot != "-" &&
        !fsc_tools::plot::isPlotName(options.plot)) {
        fprintf(stderr, "fsc-replay: %s\n", fsc_tools::plot::plotNameRefusal(options.plot).c_str());
        return kExitError;
    }
    for (const std::string& capture : options.captures) {
        if (capture.empty()) {
            fprintf(stderr, "fsc-replay: empty capture name\n");
            return kExitError;
        }
    }
    // Standard input is read once: a second "-" would replay nothing and report it missing.
    if (std::count(options.captures.begin(), options.captures.end(), "-") > 1) {
        fprintf(stderr, "fsc-replay: - (standard input) can be given only once\n");
        return kExitError;
    }
    if (app.get_option("--frames")->count() > 0 && !readFrames(frames, options.plotSelection)) {
        fprintf(stderr, "fsc-replay: --frames takes A-B, two frame numbers with A <= B\n");
        return kExitError;
    }

    if (check->count() > 0) {
        FSC_INIT_STRUCT init;
        if (!readCalibration("--check-calibration", checkFields, init)) {
            return kExitError;
        }
        return standardOutputStatus(checkCalibrationCommand(init));
    }
    if (app.get_option("--calibration")->count() > 0) {
        if (!readCalibration("--calibration", calibration, options.read.fallback)) {
            return kExitError;
        }
        options.read.hasFallback = true;
    }
    if (simulate) {
        fsc_tools::LineForm form = fsc_tools::LineForm::kHostStderr;
        fsc_tools::parseLineForm(formName, form);
        const std::string text = fsc_tools::simulateFocusPull(form);
        if (simulationOutput.empty() || simulationOutput == "-") {
            fwrite(text.data(), 1, text.size(), stdout);
            return standardOutputStatus(kExitOk);
        }
        // Written as every output is: under a temporary name, renamed when complete.
        fsc_tools::OutputFile file;
        bool written = file.open(simulationOutput);
        if (written) {
            fwrite(text.data(), 1, text.size(), file.stream());
            written = file.finish() && file.publish();  // finish names a failed write
        }
        if (!written) {
            fprintf(stderr, "fsc-replay: %s\n", file.error().c_str());
            return kExitError;
        }
        fprintf(stderr, "fsc-replay: focus-pull capture written to %s\n",
                fsc_tools::terminalText(simulationOutput).c_str());
        options.captures = {simulationOutput};
    }
    if (options.captures.empty()) {
        options.captures = {bundledExample()};
        fprintf(stderr, "fsc-replay: no capture given: replaying the bundled example %s\n",
                fsc_tools::terminalText(options.captures[0]).c_str());
    }
    options.progress = !options.quiet && isatty(STDERR_FILENO) != 0;
    return standardOutputStatus(fsc_tools::runReplay(options));
}
