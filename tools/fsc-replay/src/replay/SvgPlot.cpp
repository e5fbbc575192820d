// SPDX-License-Identifier: Apache-2.0
// The sink behind --plot: it follows each chosen session's AF updates and queries, keeps what
// SessionPlot.h draws of them, and at the end of the run writes one figure of all sessions.
#include "replay/SvgPlot.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/Units.h"
#include "common/plot/Figure.h"
#include "replay/SessionPlot.h"

namespace fsc_replay {
namespace {

constexpr size_t kMaxSessions = 8;  // sessions drawn without --session
constexpr size_t kRecentMoves = 8;  // frames with a move that a later query may still show

}  // namespace

PlotSink::PlotSink(FILE* out, const PlotSelection& selection) : out_(out), selection_(selection) {}

PlotSink::~PlotSink() = default;

void PlotSink::captureStarted(int /*index*/, const std::string& path) {
    // Kept for the headings of the sessions that follow, so a capture's start has to arrive before
    // its sessions.
    capturePath_ = path;
    titles_.push_back(path);
}

// Both ends of the range are included, and without a range every frame counts.
bool PlotSink::inFrames(int frame) const {
    return !selection_.hasFrames ||
           (frame >= selection_.firstFrame && frame <= selection_.lastFrame);
}

void PlotSink::sessionStarted(const fsc_capture::SessionResult& result) {
    const fsc_capture::Session& s = *result.session;
    // With a session number selected, only sessions of that number are drawn and the limit of
    // eight does not apply. Otherwise the first eight are drawn and the rest counted for the note
    // under the figure.
    const bool chosen =
        selection_.session > 0 ? s.number == selection_.session : sessions_.size() < kMaxSessions;
    if (!chosen) {
        if (selection_.session <= 0) {
            ++leftOut_;
        }
        return;
    }
    auto plot = std::make_unique<PlotSession>();
    plot->heading = capturePath_ + ": session " + std::to_string(s.number) +
                    (s.pid == fsc_capture::kNoPid ? "" : " (pid " + std::to_string(s.pid) + ")") +
                    ", FSCInit at line " + std::to_string(s.calibrationLine);
    plot->c = s.init;
    // The lens is taken to stand at infinity focus until the first AF update.
    plot->dac = s.init.dac_Inf;
    // Sessions are followed by address, so a session must stay in one place from its start to its
    // end. The map only points to the plot, which sessions_ owns.
    open_[&s] = plot.get();
    sessions_.push_back(std::move(plot));
}

void PlotSink::afUpdateReplayed(const fsc_capture::SessionResult& session,
                                const fsc_capture::AfUpdateResult& u) {
    const auto found = open_.find(session.session);
    if (found == open_.end()) {
        return;
    }
    PlotSession& p = *found->second;
    const FSC_INIT_STRUCT& c = p.c;
    // The exposure is that of the last query, or 0 before the first. With a readout of 20000 us,
    // an exposure of 10000 us and a lens move of 3000 us, the move lasts 3000 / 30000 = 0.1 frame.
    const double span = static_cast<double>(c.readout_time_mus) + p.exposure;
    const double duration = span > 0.0 ? c.af_time_mus / span : 0.0;
    const double start =
        u.update.requestFrameNum + u.update.rollingShutterPercentage / fsc_common::kPercent;
    // For a table from 100 to 900, a target of 950 becomes 900.
    const double target =
        std::max<double>(c.af_table_start, std::min<double>(c.af_table_end, u.update.targetDAC));
    if (inFrames(u.update.requestFrameNum)) {
        p.moves.add(Move{start, p.dac, start + duration, target});
        p.cover(u.update.requestFrameNum);
        // Several moves in one frame take a single entry, so the list holds the last eight
        // distinct frames, and the oldest goes first.
        if (std::find(p.recentMoves.begin(), p.recentMoves.end(), u.update.requestFrameNum) ==
            p.recentMoves.end()) {
            p.recentMoves.push_back(u.update.requestFrameNum);
            if (p.recentMoves.size() > kRecentMoves) {
                p.recentMoves.erase(p.recentMoves.begin());
            }
        }
    }
    // Updated for frames outside the selection too, so that the first move drawn starts from the
    // DAC code really in force.
    p.dac = target;
}

void PlotSink::queryReplayed(const fsc_capture::SessionResult& session,
                             const fsc_capture::QueryResult& q) {
    const auto found = open_.find(session.session);
    if (found == open_.end()) {
        return;
    }
    PlotSession& p = *found->second;
    // Set before the frame check, because the duration of later moves depends on it even when this
    // frame is not drawn.
    p.exposure = q.frame.exposureTime_mus;
    const int frame = q.frame.requestFrameNum;
    if (!inFrames(frame)) {
        return;
    }
    p.cover(frame);
    const FramePoint point{frame, q.meanScale, q.maxScale};
    // A repeated query of a frame replaces its point, so the last one stands. The check for an
    // empty list matters for frame 0: lastPointFrame also starts at 0, and replacing in an empty
    // list would lose the point.
    if (!p.frames.kept().empty() && p.lastPointFrame == frame) {
        p.frames.replaceLast(point);
    } else {
        p.frames.add(point);
        p.lastPointFrame = frame;
    }
    // Only a frame whose move has already been seen gets a row profile, so the AF update must
    // arrive before the query.
    if (std::find(p.recentMoves.begin(), p.recentMoves.end(), frame) != p.recentMoves.end()) {
        Profile profile;
        profile.frame = frame;
        profile.y = q.frame.y_sensor_crop;
        profile.height = q.frame.h_sensor_crop;
        profile.meanScale = q.meanScale;
        std::copy(q.scaleList.scaleList, q.scaleList.scaleList + FSC_SCALE_LIST_COUNT,
                  profile.list);
        if (!p.profiles.kept().empty() && p.lastProfileFrame == frame) {
            p.profiles.replaceLast(profile);
        } else {
            p.profiles.add(profile);
            p.lastProfileFrame = frame;
        }
    }
}

void PlotSink::sessionFinished(const fsc_capture::SessionResult& session) {
    // Only the link by address goes, since a later session may get the same address. The plot
    // stays in sessions_ until the figure is drawn.
    open_.erase(session.session);
}

void PlotSink::runFinished(const RunSummary& /*summary*/) {
    if (selection_.session > 0 && sessions_.empty()) {
        // Not an error of the run, but a picture with nothing in it must not pass unnoticed.
        fsc_common::reportWarning(fsc_common::formatted(
            "--plot: no capture has a session %d; nothing drawn", selection_.session));
    }
    std::string title;
    for (size_t i = 0; i < titles_.size(); ++i) {
        title += (i > 0 ? ", " : "") + titles_[i];
    }
    fsc_common::plot::Figure figure(kSessionLayout);
    figure.text("fsc-replay: " + title, fsc_common::plot::TextKind::kTitle);
    for (const auto& session : sessions_) {
        drawSession(figure, *session);
    }
    // The count rises only when no session was selected, so the note never appears beside a chosen
    // one.
    if (leftOut_ > 0) {
        figure.text(
            std::to_string(leftOut_) + " further sessions not drawn; --session N draws one of them",
            fsc_common::plot::TextKind::kNote);
    }
    // The whole picture is built in memory and written once, so nothing reaches out_ before the
    // run's end.
    const std::string text = figure.svg();
    fwrite(text.data(), 1, text.size(), out_);
}

}  // namespace fsc_replay
