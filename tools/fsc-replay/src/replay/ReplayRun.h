// SPDX-License-Identifier: Apache-2.0
// One run of fsc-replay over its captures: each read once, line by line, replayed as it is
// read, its results handed to the outputs at once; the capture is read ahead and the outputs
// written on threads of their own (ReadAheadInput.h, SinkThread.h), the replay through the
// library stays on the calling thread. The outputs are given their names only when the whole
// run has been written.
//
// Exit statuses (their meanings in ExitStatusTable.cpp), the first that applies: 6, 7; then,
// over the captures, 2, 4, 3; 0 otherwise.
#ifndef FSC_REPLAY_REPLAY_RUN_H
#define FSC_REPLAY_REPLAY_RUN_H

#include <string>
#include <vector>

#include "capture/Capture.h"
#include "common/SharedExitStatus.h"
#include "replay/ExitStatusTable.h"
#include "replay/SvgPlot.h"

namespace fsc_replay {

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
    fsc_capture::ReadOptions read;
    std::string toolVersion;
};

int runReplay(const RunOptions& options);

}  // namespace fsc_replay

#endif  // FSC_REPLAY_REPLAY_RUN_H
