// `fsc-video compensate` (see CompensateCommand.h).
#include "CompensateCommand.h"

#include <stdio.h>

#include "ExitStatus.h"

namespace fsc_video {

int runCompensate(const CompensateOptions& /*options*/) {
    fprintf(stderr, "fsc-video: compensate is not available in this build\n");
    return kExitUsage;
}

}  // namespace fsc_video
