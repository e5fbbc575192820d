// SPDX-License-Identifier: Apache-2.0
// The commands of fsc-video on the command line, each declared in a file of its own beside the
// others (cli/): its options, and what runs when it is the command given.
#ifndef FSC_VIDEO_CLI_COMMAND_LINES_H
#define FSC_VIDEO_CLI_COMMAND_LINES_H

#include <CLI/CLI.hpp>
#include <vector>

#include "cli/CommandOptions.h"

namespace fsc_video {

Command addSimulate(CLI::App& app);
Command addCompensate(CLI::App& app);
Command addCalibrate(CLI::App& app);
Command addMeasure(CLI::App& app);
Command addReport(CLI::App& app);
Command addPair(CLI::App& app);

// Every command of the tool, in the order its --help lists them.
std::vector<Command> addCommands(CLI::App& app);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CLI_COMMAND_LINES_H
