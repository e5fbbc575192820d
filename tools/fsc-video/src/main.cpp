// fsc-video: simulate a focus pull, compensate a video with the library's answers, measure the
// breathing left. Each command lives in its own file; this one only reads the command line.
#include <CLI/CLI.hpp>

#include "CompensateCommand.h"
#include "ExitStatus.h"
#include "MeasureCommand.h"
#include "SimulateCommand.h"

int main(int argc, char** argv) {
    CLI::App app{"fsc-video: focus breathing shown and measured on pictures"};
    app.require_subcommand(1);

    fsc_video::SimulateOptions simulate;
    CLI::App* simulateCommand = app.add_subcommand("simulate", "render a focus pull");
    simulateCommand->add_option("-o", simulate.outputDir, "output directory")->required();

    fsc_video::CompensateOptions compensate;
    CLI::App* compensateCommand =
        app.add_subcommand("compensate", "compensate a video with a capture");
    compensateCommand->add_option("CAPTURE", compensate.capturePath)->required();
    compensateCommand->add_option("VIDEO", compensate.videoPath)->required();
    compensateCommand->add_option("-o", compensate.outputPath, "output video")->required();

    fsc_video::MeasureOptions measure;
    CLI::App* measureCommand = app.add_subcommand("measure", "measure the breathing of a video");
    measureCommand->add_option("VIDEO", measure.videoPath)->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? fsc_video::kExitOk : fsc_video::kExitUsage;
    }
    if (simulateCommand->parsed()) {
        return fsc_video::runSimulate(simulate);
    }
    if (compensateCommand->parsed()) {
        return fsc_video::runCompensate(compensate);
    }
    return fsc_video::runMeasure(measure);
}
