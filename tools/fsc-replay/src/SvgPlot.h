// One picture of a replay, per session: the lens DAC over the frames, the mean scale per frame,
// and the scale down the rows of each frame in which the lens moved.
#ifndef FSC_REPLAY_SVG_PLOT_H
#define FSC_REPLAY_SVG_PLOT_H

#include <string>

#include "Replay.h"

namespace fsc_tools {

// Returns false with `error` set when the file cannot be written.
bool writeSvgPlot(const std::string& path, const std::string& title, const ReplayResult& replay,
                  std::string& error);

}  // namespace fsc_tools

#endif  // FSC_REPLAY_SVG_PLOT_H
