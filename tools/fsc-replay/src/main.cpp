// fsc-replay: re-runs a capture of the library's log offline through libfsc.so, prints what it
// recomputes for every query, checks what the capture logged, and plots the session.
//
// Exit status: 0 done; 1 the capture or an output file cannot be opened, or bad arguments;
// 2 the capture holds no calibration lines; 3 with --strict, unreadable lines or results that
// were not reproduced, and for --check-calibration, a calibration that degenerates.
#include <fsc/NUVFSC.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CalibrationCheck.h"
#include "Capture.h"
#include "LibraryLog.h"
#include "Replay.h"
#include "ResultFiles.h"
#include "Simulation.h"
#include "SvgPlot.h"
#include "TextReport.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitInput = 1;
constexpr int kExitNoCalibration = 2;
constexpr int kExitCheckFailed = 3;

constexpr const char* kExampleName = "focus-pull.log";
constexpr size_t kCalibrationFieldCount = 8;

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

int checkCalibrationCommand(const std::vector<int>& fields) {
    if (fields.size() != kCalibrationFieldCount) {
        fprintf(stderr,
                "fsc-replay: --check-calibration takes eight integers, got %zu: "
                "macro_to_inf_ratio,max_cropped_ratio,dac_Inf,dac_Macro,af_table_start,"
                "af_table_end,readout_time_mus,af_time_mus\n",
                fields.size());
        return kExitInput;
    }
    FSC_INIT_STRUCT init = {fields[0], fields[1], fields[2], fields[3],
                            fields[4], fields[5], fields[6], fields[7]};
    const std::vector<std::string> warnings =
        fsc_tools::checkCalibration(fsc_tools::modelCalibration(init));
    float maxScale = 0.0f;
    {
        // The maximum scale as the library gives it for this calibration; its lines stay quiet.
        fsc_tools::LibraryLog quiet;
        NUVFSC* fsc = NUVFSC::createInstance();
        fsc->FSCInit(&init);
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale);
        fsc->destroyInstance();
    }
    printf(
        "calibration: macro_to_inf_ratio %d, max_cropped_ratio %d, dac_Inf %d, dac_Macro %d, "
        "af_table_start %d, af_table_end %d, readout_time_mus %d, af_time_mus %d\n",
        init.macro_to_inf_ratio, init.max_cropped_ratio, init.dac_Inf, init.dac_Macro,
        init.af_table_start, init.af_table_end, init.readout_time_mus, init.af_time_mus);
    printf("maximum scale (feature 7): %f\n", static_cast<double>(maxScale));
    for (const std::string& warning : warnings) {
        printf("warning: %s\n", warning.c_str());
    }
    if (warnings.empty()) {
        printf("calibration is sound\n");
        return kExitOk;
    }
    return kExitCheckFailed;
}

struct Outputs {
    std::string csv;
    std::string json;
    std::string plot;
    bool strict = false;
};

int replayCommand(const std::string& path, const Outputs& outputs) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        fprintf(stderr, "fsc-replay: cannot open capture %s: it is a directory\n", path.c_str());
        return kExitInput;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "fsc-replay: cannot open capture %s: %s\n", path.c_str(), strerror(errno));
        return kExitInput;
    }
    const fsc_tools::Capture capture = fsc_tools::readCapture(file);
    if (capture.sessions.empty()) {
        fprintf(stderr,
                "fsc-replay: %s: no calibration lines found (%d lines read, %d of the library, "
                "%zu unparseable); a capture must include the three lines FSCInit writes, "
                "\"algo (...) macro_to_inf_ratio(...) max_cropped_ratio(...)\", "
                "\"dac_Inf(...) ...\" and \"readout_time_mus(...) af_time_mus(...)\"\n",
                path.c_str(), capture.lineCount, capture.libraryLines, capture.unparseable.size());
        return kExitNoCalibration;
    }
    const fsc_tools::ReplayResult replay = fsc_tools::replayCapture(capture);
    fsc_tools::printReport(stdout, path, capture, replay);

    std::string error;
    if (!outputs.csv.empty() && !fsc_tools::writeCsv(outputs.csv, replay, error)) {
        fprintf(stderr, "fsc-replay: %s\n", error.c_str());
        return kExitInput;
    }
    if (!outputs.json.empty() &&
        !fsc_tools::writeJson(outputs.json, path, capture, replay, error)) {
        fprintf(stderr, "fsc-replay: %s\n", error.c_str());
        return kExitInput;
    }
    if (!outputs.plot.empty()) {
        if (!fsc_tools::writeSvgPlot(outputs.plot, path, replay, error)) {
            fprintf(stderr, "fsc-replay: %s\n", error.c_str());
            return kExitInput;
        }
        printf("plot written to %s\n", outputs.plot.c_str());
    }

    if (outputs.strict) {
        const int notReproduced = replay.loggedResults - replay.reproducedResults;
        const int notFollowed = replay.overrideUpdates - replay.followedOverrides;
        if (!capture.unparseable.empty() || !capture.problems.empty() || notReproduced > 0 ||
            notFollowed > 0 || replay.failures > 0) {
            fprintf(stderr,
                    "fsc-replay: --strict: %zu unparseable lines, %zu lines out of place, %d "
                    "logged results not reproduced, %d AF updates whose debug overrides "
                    "differ, %d unexpected result codes\n",
                    capture.unparseable.size(), capture.problems.size(), notReproduced, notFollowed,
                    replay.failures);
            return kExitCheckFailed;
        }
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Re-runs a capture of libfsc's log through the library, as the camera pipeline did, "
        "and compares what it recomputes with what the capture logged.\n"
        "With no capture it replays the bundled example.\n"
        "Exit status: 0 done, 1 cannot open a file or bad arguments, 2 no calibration in the "
        "capture, 3 --strict found a problem or --check-calibration a degenerate calibration.",
        "fsc-replay"};
    std::string capturePath;
    Outputs outputs;
    std::vector<int> calibration;
    bool simulate = false;
    std::string simulationOutput;
    std::string formName = "stderr";

    app.add_option("capture", capturePath, "Capture to replay (a log of the library's lines)");
    app.add_option("--csv", outputs.csv, "Write the per-query results as CSV")->type_name("FILE");
    app.add_option("--json", outputs.json, "Write the sessions and per-query results as JSON")
        ->type_name("FILE");
    app.add_option("--plot", outputs.plot,
                   "Write an SVG picture: lens DAC and mean scale per frame, and the row "
                   "profile of the frames in which the lens moved")
        ->type_name("FILE.svg");
    app.add_flag("--strict", outputs.strict,
                 "Fail (exit 3) on unparseable lines and on logged results not reproduced");
    auto* check = app.add_option("--check-calibration", calibration,
                                 "Check eight calibration integers: macro_to_inf_ratio,"
                                 "max_cropped_ratio,dac_Inf,dac_Macro,af_table_start,"
                                 "af_table_end,readout_time_mus,af_time_mus")
                      ->delimiter(',')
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
    check->excludes(simulateFlag);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kExitOk : kExitInput;
    }

    if (!calibration.empty()) {
        return checkCalibrationCommand(calibration);
    }
    if (simulate) {
        fsc_tools::LineForm form = fsc_tools::LineForm::kHostStderr;
        fsc_tools::parseLineForm(formName, form);
        const std::string text = fsc_tools::simulateFocusPull(form);
        if (simulationOutput.empty()) {
            fwrite(text.data(), 1, text.size(), stdout);
            return kExitOk;
        }
        std::ofstream file(simulationOutput, std::ios::binary);
        file << text;
        file.close();
        if (!file) {
            fprintf(stderr, "fsc-replay: cannot write %s\n", simulationOutput.c_str());
            return kExitInput;
        }
        printf("focus-pull capture written to %s\n", simulationOutput.c_str());
        capturePath = simulationOutput;
    }
    if (capturePath.empty()) {
        capturePath = bundledExample();
        printf("no capture given: replaying the bundled example %s\n", capturePath.c_str());
    }
    return replayCommand(capturePath, outputs);
}
