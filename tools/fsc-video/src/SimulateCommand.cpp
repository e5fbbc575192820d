// `fsc-video simulate` (see SimulateCommand.h).
#include "SimulateCommand.h"

#include <stdio.h>

#include "ExitStatus.h"

namespace fsc_video {

int runSimulate(const SimulateOptions& /*options*/) {
    fprintf(stderr, "fsc-video: simulate is not available in this build\n");
    return kExitUsage;
}

}  // namespace fsc_video
