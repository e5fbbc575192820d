// SPDX-License-Identifier: Apache-2.0
// One picture of a replay, per session: the lens DAC over the frames, the mean scale per frame,
// and the scale down the rows of each frame in which the lens moved (SessionPlot.h). The sink
// keeps only what it draws, thinned for long sessions, and writes the picture when the run ends.
#ifndef FSC_REPLAY_SVG_PLOT_H
#define FSC_REPLAY_SVG_PLOT_H

#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "replay/ReportSink.h"

namespace fsc_replay {

struct PlotSelection {
    int session = 0;  // draw only this session of each capture; 0: the first few
    bool hasFrames = false;
    int firstFrame = 0;  // request numbers, both included
    int lastFrame = 0;
};

struct PlotSession;

class PlotSink : public ReportSink {
  public:
    PlotSink(FILE* out, const PlotSelection& selection);
    ~PlotSink() override;

    void captureStarted(int index, const std::string& path) override;
    void sessionStarted(const fsc_capture::SessionResult& session) override;
    void afUpdateReplayed(const fsc_capture::SessionResult& session,
                          const fsc_capture::AfUpdateResult& update) override;
    void queryReplayed(const fsc_capture::SessionResult& session,
                       const fsc_capture::QueryResult& query) override;
    void sessionFinished(const fsc_capture::SessionResult& session) override;
    void runFinished(const RunSummary& summary) override;

  private:
    bool inFrames(int frame) const;

    FILE* out_;
    PlotSelection selection_;
    std::string capturePath_;
    std::vector<std::string> titles_;
    std::vector<std::unique_ptr<PlotSession>> sessions_;
    std::map<const fsc_capture::Session*, PlotSession*> open_;
    size_t leftOut_ = 0;
};

}  // namespace fsc_replay

#endif  // FSC_REPLAY_SVG_PLOT_H
