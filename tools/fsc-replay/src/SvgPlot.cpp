// SPDX-License-Identifier: Apache-2.0
// Hand-written SVG: panels per session on one frame axis (the first two) and one row axis
// (the others). Times inside a frame use the library's own time base: a move at percent p of
// frame n stands at n + p/100, and a move lasts af_time_mus over the frame time span.
//
// What a session keeps for its picture is bounded: each series keeps at most kMaxPoints points
// and, when it grows beyond, keeps every second one (its stride doubles); likewise the row
// profiles, at most kMaxProfiles frames. A value that is not a finite number leaves a gap in
// its line, so no coordinate of the document is "nan" or "inf".
#include "SvgPlot.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TextEscape.h"
#include "Units.h"

namespace fsc_tools {
namespace {

constexpr int kSliceCount = FSC_SCALE_LIST_COUNT - 1;  // the scale list has 18 row slices
constexpr size_t kMaxPoints = 2000;                    // per series of a session
constexpr size_t kMaxProfiles = 48;                    // row profiles of a session
constexpr size_t kMaxSessions = 8;                     // sessions drawn without --session

constexpr double kWidth = 1100.0;
constexpr double kLeft = 90.0;    // room for the value axis labels
constexpr double kRight = 190.0;  // room for the legend
constexpr double kPanelHeight = 230.0;
constexpr double kPanelGap = 80.0;  // title and axis labels between panels
constexpr double kSessionTitle = 60.0;
constexpr size_t kMaxLegendEntries = 16;
constexpr int kMaxTicks = 50;  // bounds the tick loops where a step is lost in rounding

struct Axis {
    double lo, hi;    // data range
    double from, to;  // pixel range
    double map(double v) const {
        return hi > lo ? from + (v - lo) / (hi - lo) * (to - from) : 0.5 * (from + to);
    }
};

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double tickStep(double lo, double hi, int count) {
    const double raw = (hi - lo) / count;
    if (!(raw > 0.0) || !std::isfinite(raw)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * power >= raw * (1.0 - 1e-9)) {
            return multiple * power;
        }
    }
    return 10.0 * power;
}

// Widens a range to whole ticks, and a range of no width to one around its value.
void padRange(double& lo, double& hi, double minimumWidth) {
    constexpr double kMargin = 0.05;  // of the range, kept free above and below the data
    if (!(hi - lo >= minimumWidth)) {
        const double middle = 0.5 * (lo + hi);
        lo = middle - 0.5 * minimumWidth;
        hi = middle + 0.5 * minimumWidth;
    }
    const double margin = kMargin * (hi - lo);
    lo -= margin;
    hi += margin;
    const double step = tickStep(lo, hi, 5);
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
}

std::string escape(const std::string& text) {
    return xmlText(text);
}

std::string number(double value, int decimals = 1) {
    char text[32];
    snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

int decimalsFor(double step) {
    int decimals = 0;
    while (decimals < 6 && step * std::pow(10.0, decimals) < 0.999) {
        ++decimals;
    }
    return decimals;
}

// A colour from blue (first) to orange (last) for the i-th of n frames.
std::string frameColour(size_t i, size_t n) {
    const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    const double hue = 230.0 - 205.0 * t;
    return "hsl(" + number(hue, 0) + ",75%,45%)";
}

class Panel {
  public:
    Panel(std::ostringstream& svg, double top, const Axis& x, const Axis& y)
        : svg_(svg), top_(top), x_(x), y_(y) {}

    void frame(const std::string& title, const std::string& xLabel, const std::string& yLabel) {
        svg_ << "<text x=\"" << kLeft << "\" y=\"" << top_ - 12 << "\" class=\"title\">"
             << escape(title) << "</text>\n";
        svg_ << "<rect x=\"" << x_.from << "\" y=\"" << top_ << "\" width=\"" << x_.to - x_.from
             << "\" height=\"" << kPanelHeight << "\" class=\"plot\"/>\n";
        const double xStep = tickStep(x_.lo, x_.hi, 10);
        int ticks = 0;
        for (double v = std::ceil(x_.lo / xStep) * xStep; v <= x_.hi + 1e-9 && ticks < kMaxTicks;
             v += xStep, ++ticks) {
            const double px = x_.map(v);
            svg_ << "<line x1=\"" << px << "\" y1=\"" << top_ << "\" x2=\"" << px << "\" y2=\""
                 << top_ + kPanelHeight << "\" class=\"grid\"/>\n";
            svg_ << "<text x=\"" << px << "\" y=\"" << top_ + kPanelHeight + 16
                 << "\" class=\"tick\" text-anchor=\"middle\">" << number(v, decimalsFor(xStep))
                 << "</text>\n";
        }
        const double yStep = tickStep(y_.lo, y_.hi, 5);
        ticks = 0;
        for (double v = std::ceil(y_.lo / yStep - 1e-9) * yStep;
             v <= y_.hi + yStep * 1e-6 && ticks < kMaxTicks; v += yStep, ++ticks) {
            const double py = y_.map(v);
            svg_ << "<line x1=\"" << x_.from << "\" y1=\"" << py << "\" x2=\"" << x_.to
                 << "\" y2=\"" << py << "\" class=\"grid\"/>\n";
            svg_ << "<text x=\"" << x_.from - 6 << "\" y=\"" << py + 4
                 << "\" class=\"tick\" text-anchor=\"end\">" << number(v, decimalsFor(yStep))
                 << "</text>\n";
        }
        svg_ << "<text x=\"" << 0.5 * (x_.from + x_.to) << "\" y=\"" << top_ + kPanelHeight + 36
             << "\" class=\"label\" text-anchor=\"middle\">" << escape(xLabel) << "</text>\n";
        const double middle = top_ + 0.5 * kPanelHeight;
        svg_ << "<text x=\"22\" y=\"" << middle << "\" class=\"label\" text-anchor=\"middle\" "
             << "transform=\"rotate(-90 22 " << middle << ")\">" << escape(yLabel) << "</text>\n";
    }

    // One polyline per run of finite points: a point that is not finite leaves a gap.
    void polyline(const std::vector<std::pair<double, double>>& points, const std::string& colour,
                  const std::string& extra = "") {
        bool open = false;
        for (const auto& point : points) {
            const double px = x_.map(point.first);
            const double py = y_.map(point.second);
            if (!std::isfinite(px) || !std::isfinite(py)) {
                if (open) {
                    svg_ << "\"/>\n";
                    open = false;
                }
                continue;
            }
            if (!open) {
                svg_ << "<polyline fill=\"none\" stroke=\"" << colour << "\" " << extra
                     << " points=\"";
                open = true;
            }
            svg_ << number(px, 2) << ',' << number(py, 2) << ' ';
        }
        if (open) {
            svg_ << "\"/>\n";
        }
    }

    void dots(const std::vector<std::pair<double, double>>& points, const std::string& colour) {
        for (const auto& point : points) {
            const double px = x_.map(point.first);
            const double py = y_.map(point.second);
            if (std::isfinite(px) && std::isfinite(py)) {
                svg_ << "<circle cx=\"" << number(px, 2) << "\" cy=\"" << number(py, 2)
                     << "\" r=\"2.5\" fill=\"" << colour << "\"/>\n";
            }
        }
    }

    // A horizontal reference line with its label at the right end, inside the plot.
    void reference(double value, const std::string& label) {
        const double py = y_.map(value);
        if (!std::isfinite(py)) {
            return;
        }
        svg_ << "<line x1=\"" << x_.from << "\" y1=\"" << py << "\" x2=\"" << x_.to << "\" y2=\""
             << py << "\" class=\"reference\"/>\n";
        svg_ << "<text x=\"" << x_.to - 4 << "\" y=\"" << py - 4
             << "\" class=\"note\" text-anchor=\"end\">" << escape(label) << "</text>\n";
    }

    void legend(size_t row, const std::string& colour, const std::string& label, bool dashed) {
        const double lx = x_.to + 16;
        const double ly = top_ + 10 + 16 * static_cast<double>(row);
        svg_ << "<line x1=\"" << lx << "\" y1=\"" << ly << "\" x2=\"" << lx + 22 << "\" y2=\"" << ly
             << "\" stroke=\"" << colour << "\" stroke-width=\"2.5\""
             << (dashed ? " stroke-dasharray=\"5,3\"" : "") << "/>\n";
        svg_ << "<text x=\"" << lx + 28 << "\" y=\"" << ly + 4 << "\" class=\"tick\">"
             << escape(label) << "</text>\n";
    }

  private:
    std::ostringstream& svg_;
    double top_;
    Axis x_;
    Axis y_;
};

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

constexpr size_t kRecentMoves = 8;  // frames with a move that a later query may still show

}  // namespace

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

namespace {

void plotSession(std::ostringstream& svg, double top, const PlotSession& p) {
    const FSC_INIT_STRUCT& c = p.c;
    svg << "<text x=\"" << kLeft << "\" y=\"" << top + 20 << "\" class=\"heading\">"
        << escape(p.heading) << "</text>\n";
    svg << "<text x=\"" << kLeft << "\" y=\"" << top + 40 << "\" class=\"label\">"
        << "macro_to_inf_ratio " << c.macro_to_inf_ratio << ", max_cropped_ratio "
        << c.max_cropped_ratio << " (1/10000); dac_Inf " << c.dac_Inf << ", dac_Macro "
        << c.dac_Macro << ", AF table " << c.af_table_start << " to " << c.af_table_end
        << "; readout " << c.readout_time_mus << " us, lens move " << c.af_time_mus << " us";
    const size_t stride = std::max(p.moves.stride(), p.frames.stride());
    if (stride > 1) {
        svg << "; every " << stride << "th point drawn";
    }
    svg << "</text>\n";
    top += kSessionTitle + 20;

    const double firstFrame = p.any ? p.firstFrame : 0.0;
    const double lastFrame = p.any ? p.lastFrame : 1.0;

    // Lens DAC over time: from the DAC in force, each move ramps to its target.
    std::vector<std::pair<double, double>> lens;
    std::vector<std::pair<double, double>> moveDots;
    const std::vector<Move>& moves = p.moves.kept();
    lens.emplace_back(firstFrame, moves.empty() ? p.dac : moves.front().from);
    for (const Move& m : moves) {
        lens.emplace_back(m.start, m.from);
        lens.emplace_back(m.end, m.target);
        moveDots.emplace_back(m.start, m.from);
    }
    lens.emplace_back(std::max(lastFrame, lens.back().first), p.dac);

    double dacLo = std::min(c.dac_Inf, c.dac_Macro);
    double dacHi = std::max(c.dac_Inf, c.dac_Macro);
    for (const auto& point : lens) {
        if (std::isfinite(point.second)) {
            dacLo = std::min(dacLo, point.second);
            dacHi = std::max(dacHi, point.second);
        }
    }
    padRange(dacLo, dacHi, 10.0);
    const Axis frameAxis{firstFrame, lastFrame, kLeft, kWidth - kRight};

    Panel lensPanel(svg, top, frameAxis, Axis{dacLo, dacHi, top + kPanelHeight, top});
    lensPanel.frame("Lens position: the DAC code the AF updates move to",
                    "frame (request number; a move at percent p of frame n is drawn at n + p/100)",
                    "lens DAC code");
    lensPanel.reference(c.dac_Inf, "infinity focus (dac_Inf)");
    lensPanel.reference(c.dac_Macro, "macro focus (dac_Macro)");
    lensPanel.polyline(lens, "#1f5fbf", "stroke-width=\"2\"");
    lensPanel.dots(moveDots, "#1f5fbf");
    lensPanel.legend(0, "#1f5fbf", "lens DAC", false);
    lensPanel.legend(1, "#888888", "calibration", true);
    top += kPanelHeight + kPanelGap;

    // Mean scale per frame (the last query of each frame) and the maximum scale in force.
    std::vector<std::pair<double, double>> mean;
    std::vector<std::pair<double, double>> maximum;
    double scaleLo = 1.0;
    double scaleHi = 1.0;
    for (const FramePoint& f : p.frames.kept()) {
        const double middle = f.frame + 0.5;
        mean.emplace_back(middle, f.meanScale);
        maximum.emplace_back(middle, f.maxScale);
        for (double value : {f.meanScale, f.maxScale}) {
            if (std::isfinite(value)) {
                scaleLo = std::min(scaleLo, value);
                scaleHi = std::max(scaleHi, value);
            }
        }
    }
    padRange(scaleLo, scaleHi, 0.01);
    Panel scalePanel(svg, top, frameAxis, Axis{scaleLo, scaleHi, top + kPanelHeight, top});
    scalePanel.frame("Mean scale of each frame (feature 5) and the crop target (feature 7)",
                     "frame (request number; each frame's value drawn at its middle)",
                     "image scale");
    scalePanel.polyline(maximum, "#c0392b", "stroke-width=\"1.5\" stroke-dasharray=\"6,4\"");
    scalePanel.polyline(mean, "#1e8449", "stroke-width=\"2\"");
    scalePanel.dots(mean, "#1e8449");
    scalePanel.legend(0, "#1e8449", "mean scale", false);
    scalePanel.legend(1, "#c0392b", "maximum scale", true);
    top += kPanelHeight + kPanelGap;

    // Scale profile down the rows of each frame with a lens move: its last query's 19
    // boundary scales, at the sensor-output rows of the crop window's slice boundaries; then
    // the same less the frame's mean scale, since the moves change the scale far more between
    // frames than down the rows of one.
    const std::vector<Profile>& kept = p.profiles.kept();
    double rowLo = 0.0;
    double rowHi = 1.0;
    double profileLo = 1.0;
    double profileHi = 1.0;
    double deviationLo = 0.0;
    double deviationHi = 0.0;
    std::vector<std::vector<std::pair<double, double>>> profiles;
    std::vector<std::vector<std::pair<double, double>>> deviations;
    bool firstRow = true;
    for (const Profile& q : kept) {
        std::vector<std::pair<double, double>> profile;
        std::vector<std::pair<double, double>> deviation;
        for (int b = 0; b < FSC_SCALE_LIST_COUNT; ++b) {
            const double row = q.y + static_cast<double>(b) * q.height / kSliceCount;
            const double scale = q.list[b] / kScaleUnit;
            const double offset = (scale - q.meanScale) * kScaleUnit;
            profile.emplace_back(row, scale);
            deviation.emplace_back(row, offset);
            if (std::isfinite(row)) {
                rowLo = firstRow ? row : std::min(rowLo, row);
                rowHi = firstRow ? row : std::max(rowHi, row);
                firstRow = false;
            }
            profileLo = std::min(profileLo, scale);
            profileHi = std::max(profileHi, scale);
            if (std::isfinite(offset)) {
                deviationLo = std::min(deviationLo, offset);
                deviationHi = std::max(deviationHi, offset);
            }
        }
        profiles.push_back(profile);
        deviations.push_back(deviation);
    }
    if (!(rowHi > rowLo)) {
        rowHi = rowLo + 1.0;
    }
    padRange(profileLo, profileHi, 0.01);
    padRange(deviationLo, deviationHi, 100.0);
    const Axis rowAxis{rowLo, rowHi, kLeft, kWidth - kRight};
    Panel profilePanel(svg, top, rowAxis, Axis{profileLo, profileHi, top + kPanelHeight, top});
    profilePanel.frame(
        "Scale down the rows of each frame in which the lens moved (feature 4, 19 slice "
        "boundaries)",
        "sensor-output row (top of the crop window at the left)", "image scale");
    top += kPanelHeight + kPanelGap;
    Panel deviationPanel(svg, top, rowAxis,
                         Axis{deviationLo, deviationHi, top + kPanelHeight, top});
    deviationPanel.frame(
        "The same profiles, minus each frame's mean scale: the rolling-shutter effect of the "
        "moves",
        "sensor-output row (top of the crop window at the left)",
        "scale - mean scale (millionths)");
    if (profiles.empty()) {
        for (double panelTop : {top - kPanelHeight - kPanelGap, top}) {
            svg << "<text x=\"" << 0.5 * (kLeft + kWidth - kRight) << "\" y=\""
                << panelTop + 0.5 * kPanelHeight << "\" class=\"note\" text-anchor=\"middle\">"
                << "no frame with a lens move has a query</text>\n";
        }
    }
    // With many frames the legend names an even selection of them, the first and last always.
    const size_t shownEvery = (profiles.size() + kMaxLegendEntries - 1) / kMaxLegendEntries;
    size_t legendRow = 0;
    for (size_t i = 0; i < profiles.size(); ++i) {
        const std::string colour = frameColour(i, profiles.size());
        profilePanel.polyline(profiles[i], colour, "stroke-width=\"1.6\"");
        deviationPanel.polyline(deviations[i], colour, "stroke-width=\"1.6\"");
        if (i % std::max<size_t>(shownEvery, 1) == 0 || i + 1 == profiles.size()) {
            const std::string label = "frame " + std::to_string(kept[i].frame);
            profilePanel.legend(legendRow, colour, label, false);
            deviationPanel.legend(legendRow, colour, label, false);
            ++legendRow;
        }
    }
}

double sessionHeight() {
    return kSessionTitle + 20 + 4 * (kPanelHeight + kPanelGap);
}

}  // namespace

PlotSink::PlotSink(FILE* out, const PlotSelection& selection) : out_(out), selection_(selection) {}

PlotSink::~PlotSink() = default;

void PlotSink::captureStarted(int /*index*/, const std::string& path) {
    capturePath_ = path;
    titles_.push_back(path);
}

bool PlotSink::inFrames(int frame) const {
    return !selection_.hasFrames ||
           (frame >= selection_.firstFrame && frame <= selection_.lastFrame);
}

void PlotSink::sessionStarted(const SessionResult& result) {
    const Session& s = *result.session;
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
                    (s.pid == kNoPid ? "" : " (pid " + std::to_string(s.pid) + ")") +
                    ", FSCInit at line " + std::to_string(s.calibrationLine);
    plot->c = s.init;
    plot->dac = s.init.dac_Inf;
    open_[&s] = plot.get();
    sessions_.push_back(std::move(plot));
}

void PlotSink::afUpdateReplayed(const SessionResult& session, const AfUpdateResult& u) {
    const auto found = open_.find(session.session);
    if (found == open_.end()) {
        return;
    }
    PlotSession& p = *found->second;
    const FSC_INIT_STRUCT& c = p.c;
    const double span = static_cast<double>(c.readout_time_mus) + p.exposure;
    const double duration = span > 0.0 ? c.af_time_mus / span : 0.0;
    const double start = u.update.requestFrameNum + u.update.rollingShutterPercentage / kPercent;
    const double target =
        std::max<double>(c.af_table_start, std::min<double>(c.af_table_end, u.update.targetDAC));
    if (inFrames(u.update.requestFrameNum)) {
        p.moves.add(Move{start, p.dac, start + duration, target});
        p.cover(u.update.requestFrameNum);
        if (std::find(p.recentMoves.begin(), p.recentMoves.end(), u.update.requestFrameNum) ==
            p.recentMoves.end()) {
            p.recentMoves.push_back(u.update.requestFrameNum);
            if (p.recentMoves.size() > kRecentMoves) {
                p.recentMoves.erase(p.recentMoves.begin());
            }
        }
    }
    p.dac = target;
}

void PlotSink::queryReplayed(const SessionResult& session, const QueryResult& q) {
    const auto found = open_.find(session.session);
    if (found == open_.end()) {
        return;
    }
    PlotSession& p = *found->second;
    p.exposure = q.frame.exposureTime_mus;
    const int frame = q.frame.requestFrameNum;
    if (!inFrames(frame)) {
        return;
    }
    p.cover(frame);
    const FramePoint point{frame, q.meanScale, q.maxScale};
    if (!p.frames.kept().empty() && p.lastPointFrame == frame) {
        p.frames.replaceLast(point);
    } else {
        p.frames.add(point);
        p.lastPointFrame = frame;
    }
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

void PlotSink::sessionFinished(const SessionResult& session) {
    open_.erase(session.session);
}

void PlotSink::runFinished(const RunSummary& /*summary*/) {
    if (selection_.session > 0 && sessions_.empty()) {
        // Not an error of the run, but a picture with nothing in it must not pass unnoticed.
        fprintf(stderr, "fsc-replay: --plot: no capture has a session %d; nothing drawn\n",
                selection_.session);
    }
    std::string title;
    for (size_t i = 0; i < titles_.size(); ++i) {
        title += (i > 0 ? ", " : "") + titles_[i];
    }
    const double height =
        50 + sessionHeight() * static_cast<double>(std::max<size_t>(sessions_.size(), 1)) +
        (leftOut_ > 0 ? 30 : 0);
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << height << "\" viewBox=\"0 0 " << kWidth << ' ' << height << "\">\n"
        << "<style>\n"
        << "text { font-family: DejaVu Sans, Arial, sans-serif; fill: #222; }\n"
        << ".heading { font-size: 17px; font-weight: bold; }\n"
        << ".title { font-size: 14px; font-weight: bold; }\n"
        << ".label { font-size: 12px; }\n"
        << ".tick { font-size: 11px; }\n"
        << ".note { font-size: 11px; fill: #555; }\n"
        << ".plot { fill: #fcfcfc; stroke: #444; stroke-width: 1; }\n"
        << ".grid { stroke: #e2e2e2; stroke-width: 1; }\n"
        << ".reference { stroke: #888; stroke-width: 1; stroke-dasharray: 5,3; }\n"
        << "</style>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kLeft << "\" y=\"30\" class=\"heading\">fsc-replay: " << escape(title)
        << "</text>\n";
    double top = 40;
    for (const auto& session : sessions_) {
        plotSession(svg, top, *session);
        top += sessionHeight();
    }
    if (leftOut_ > 0) {
        svg << "<text x=\"" << kLeft << "\" y=\"" << top + 20 << "\" class=\"note\">" << leftOut_
            << " further sessions not drawn; --session N draws one of them</text>\n";
    }
    svg << "</svg>\n";
    const std::string text = svg.str();
    fwrite(text.data(), 1, text.size(), out_);
}

}  // namespace fsc_tools
