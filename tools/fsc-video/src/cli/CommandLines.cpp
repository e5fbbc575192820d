// SPDX-License-Identifier: Apache-2.0
// Every command of fsc-video on one command line (see CommandLines.h).
#include "cli/CommandLines.h"

namespace fsc_video {

std::vector<Command> addCommands(CLI::App& app) {
    return {addSimulate(app), addCompensate(app), addCalibrate(app),
            addMeasure(app),  addReport(app),     addPair(app)};
}

}  // namespace fsc_video
