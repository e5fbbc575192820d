// SPDX-License-Identifier: Apache-2.0
// One run of fsc-replay over its captures: each read once, line by line, replayed as it is
// read, its results handed to the outputs at once; the outputs are given their names only
// when the whole run has been written.
//
// Exit statuses, the highest that applies: 1 a capture cannot be read or an output cannot be
// written (or the command line is wrong); 2 a capture holds no complete calibration; 3 with
// --strict, a capture with unreadable or misplaced lines, lines not replayed, logged results
// not reproduced, debug overrides not followed or unexpected result codes; 0 otherwise.
#ifndef FSC_REPLAY_REPLAY_RUN_H
#define FSC_REPLAY_REPLAY_RUN_H

#include <string>
#include <vector>

#include "Capture.h"
#include "SvgPlot.h"

namespace fsc_tools {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitNoCalibration = 2;
constexpr int kExitCheckFailed = 3;

struct RunOptions {
    std::vector<std::string> captures;  // "-" is standard input
    std::string csv;                    // empty: not written; "-" is standard output
    std::string jsonl;
    std::string json;
    std::string plot;
    PlotSelection plotSelection;
    bool strict = false;
    bool quiet = false;     // summary lines only
    bool progress = false;  // a progress line on stderr for large captures
    ReadOptions read;
    std::string toolVersion;
};

int runReplay(const RunOptions& options);

}  // namespace fsc_tools

#endif  // FSC_REPLAY_REPLAY_RUN_H
