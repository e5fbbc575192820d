// `fsc-video measure` (see MeasureCommand.h).
#include "MeasureCommand.h"

#include <stdio.h>

#include "ExitStatus.h"

namespace fsc_video {

int runMeasure(const MeasureOptions& /*options*/) {
    fprintf(stderr, "fsc-video: measure is not available in this build\n");
    return kExitUsage;
}

}  // namespace fsc_video
