// SPDX-License-Identifier: Apache-2.0
// What one session keeps for its picture, and the picture drawn from it: the lens DAC over the
// frames, the mean scale per frame, and the scale down the rows of each frame in which the
// lens moved. What a session keeps is bounded: each series at most kMaxPoints points, the row
// profiles at most kMaxProfiles frames; beyond, every second one goes, and the legends say so.
#ifndef FSC_REPLAY_SESSION_PLOT_H
#define FSC_REPLAY_SESSION_PLOT_H

#include <fsc/NUVFSC.h>
#include <stddef.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/plot/Figure.h"

namespace fsc_replay {

constexpr size_t kMaxPoints = 2000;  // per series of a session
constexpr size_t kMaxProfiles = 48;  // row profiles of a session

// Keeps at most kLimit entries: beyond, every second one goes and the stride doubles, so the
// kept entries stay evenly spread over the whole session.
template <typename T, size_t kLimit>
class Thinned {
  public:
    void add(const T& entry) {
        if (seen_++ % stride_ == 0) {
            kept_.push_back(entry);
            if (kept_.size() > kLimit) {
                size_t out = 0;
                for (size_t i = 0; i < kept_.size(); i += 2) {
                    kept_[out++] = kept_[i];
                }
                kept_.resize(out);
                stride_ *= 2;
            }
        }
    }
    // Replaces the entry added last, when it was kept.
    void replaceLast(const T& entry) {
        if (!kept_.empty() && (seen_ - 1) % stride_ == 0) {
            kept_.back() = entry;
        }
    }
    const std::vector<T>& kept() const { return kept_; }
    size_t stride() const { return stride_; }
    size_t seen() const { return seen_; }

  private:
    std::vector<T> kept_;
    size_t seen_ = 0;
    size_t stride_ = 1;
};

struct Move {
    double start;   // frame time: frame + percent / 100
    double from;    // DAC code before the move
    double end;     // frame time the move ends
    double target;  // DAC code, clamped into the AF table as the model holds it
};

struct FramePoint {
    int frame;
    double meanScale;
    double maxScale;
};

struct Profile {
    int frame;
    int y;       // y_sensor_crop
    int height;  // h_sensor_crop
    double meanScale;
    int list[FSC_SCALE_LIST_COUNT];
};

struct PlotSession {
    std::string heading;
    FSC_INIT_STRUCT c = {};
    double dac = 0.0;  // lens DAC in force
    int exposure = 0;  // µs, of the last query: the frame time span of the moves that follow
    Thinned<Move, kMaxPoints> moves;
    Thinned<FramePoint, kMaxPoints> frames;
    Thinned<Profile, kMaxProfiles> profiles;
    std::vector<int> recentMoves;
    int lastPointFrame = 0;    // frame of the last kept frame point, which a repeat replaces
    int lastProfileFrame = 0;  // frame of the last kept row profile, likewise
    double firstFrame = 0.0;
    double lastFrame = 0.0;
    bool any = false;

    void cover(double frame) {
        firstFrame = any ? std::min(firstFrame, frame) : frame;
        lastFrame = any ? std::max(lastFrame, frame + 1.0) : frame + 1.0;
        any = true;
    }
};

// The layout every session of a replay's picture is drawn on: 1100 wide, the panels 230 high
// between a left margin of 90 and a legend 200 wide.
constexpr fsc_common::plot::Layout kSessionLayout{1100.0, 90.0, 200.0, 230.0};

// The session's heading, its calibration and its four panels.
void drawSession(fsc_common::plot::Figure& figure, const PlotSession& session);

}  // namespace fsc_replay

#endif  // FSC_REPLAY_SESSION_PLOT_H
