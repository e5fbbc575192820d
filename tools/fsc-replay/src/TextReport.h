// The report a person reads: per session the calibration, its warnings, one table row per
// query and what was reproduced; then the capture's line counts and unreadable lines.
#ifndef FSC_REPLAY_TEXT_REPORT_H
#define FSC_REPLAY_TEXT_REPORT_H

#include <stdio.h>

#include <string>

#include "Capture.h"
#include "Replay.h"

namespace fsc_tools {

const char* queryName(QueryKind kind);

void printReport(FILE* out, const std::string& capturePath, const Capture& capture,
                 const ReplayResult& replay);

}  // namespace fsc_tools

#endif  // FSC_REPLAY_TEXT_REPORT_H
