// Per-query results for scripts: a CSV table with one row per query, and a JSON document with
// the sessions, their calibrations, warnings, AF updates and queries.
#ifndef FSC_REPLAY_RESULT_FILES_H
#define FSC_REPLAY_RESULT_FILES_H

#include <string>

#include "Capture.h"
#include "Replay.h"

namespace fsc_tools {

// Each returns false with `error` set when the file cannot be written.
bool writeCsv(const std::string& path, const ReplayResult& replay, std::string& error);
bool writeJson(const std::string& path, const std::string& capturePath, const Capture& capture,
               const ReplayResult& replay, std::string& error);

}  // namespace fsc_tools

#endif  // FSC_REPLAY_RESULT_FILES_H
