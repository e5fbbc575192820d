// Hand-written SVG: three panels per session on one frame axis (the first two) and one row axis
// (the third). Times inside a frame use the library's own time base: a move at percent p of
// frame n stands at n + p/100, and a move lasts af_time_mus over the frame time span.
#include "SvgPlot.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fsc_tools {
namespace {

constexpr double kScaleUnit = 1000000.0;               // feature-4 scales are in millionths
constexpr double kPercent = 100.0;                     // percent of the frame time span
constexpr int kSliceCount = FSC_SCALE_LIST_COUNT - 1;  // the scale list has 18 row slices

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
    double map(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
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
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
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

    void polyline(const std::vector<std::pair<double, double>>& points, const std::string& colour,
                  const std::string& extra = "") {
        if (points.empty()) {
            return;
        }
        svg_ << "<polyline fill=\"none\" stroke=\"" << colour << "\" " << extra << " points=\"";
        for (const auto& point : points) {
            svg_ << number(x_.map(point.first), 2) << ',' << number(y_.map(point.second), 2) << ' ';
        }
        svg_ << "\"/>\n";
    }

    void dots(const std::vector<std::pair<double, double>>& points, const std::string& colour) {
        for (const auto& point : points) {
            svg_ << "<circle cx=\"" << number(x_.map(point.first), 2) << "\" cy=\""
                 << number(y_.map(point.second), 2) << "\" r=\"2.5\" fill=\"" << colour << "\"/>\n";
        }
    }

    // A horizontal reference line with its label at the right end, inside the plot.
    void reference(double value, const std::string& label) {
        const double py = y_.map(value);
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

void plotSession(std::ostringstream& svg, double top, const SessionResult& result) {
    const Session& session = *result.session;
    const FSC_INIT_STRUCT& c = session.init;
    svg << "<text x=\"" << kLeft << "\" y=\"" << top + 20 << "\" class=\"heading\">Session "
        << session.number << ", FSCInit at line " << session.calibrationLine << "</text>\n";
    svg << "<text x=\"" << kLeft << "\" y=\"" << top + 40 << "\" class=\"label\">"
        << "macro_to_inf_ratio " << c.macro_to_inf_ratio << ", max_cropped_ratio "
        << c.max_cropped_ratio << " (1/10000); dac_Inf " << c.dac_Inf << ", dac_Macro "
        << c.dac_Macro << ", AF table " << c.af_table_start << " to " << c.af_table_end
        << "; readout " << c.readout_time_mus << " us, lens move " << c.af_time_mus
        << " us</text>\n";
    top += kSessionTitle + 20;

    // Frame axis over every update and query of the session.
    double firstFrame = 0.0;
    double lastFrame = 1.0;
    bool any = false;
    auto cover = [&](double frame) {
        firstFrame = any ? std::min(firstFrame, frame) : frame;
        lastFrame = any ? std::max(lastFrame, frame + 1.0) : frame + 1.0;
        any = true;
    };
    for (const AfUpdateResult& u : result.afUpdates) {
        cover(u.update.requestFrameNum);
    }
    for (const QueryResult& q : result.queries) {
        cover(q.frame.requestFrameNum);
    }
    std::map<int, int> exposureOfFrame;  // µs, from the frame's queries
    for (const QueryResult& q : result.queries) {
        exposureOfFrame.emplace(q.frame.requestFrameNum, q.frame.exposureTime_mus);
    }
    const int defaultExposure =
        result.queries.empty() ? 0 : result.queries.front().frame.exposureTime_mus;

    // Lens DAC over time: from the DAC in force, each move ramps to its target, held in the AF
    // table as the model holds it.
    std::vector<std::pair<double, double>> lens;
    std::vector<std::pair<double, double>> moves;
    double dac = c.dac_Inf;
    lens.emplace_back(firstFrame, dac);
    for (const AfUpdateResult& u : result.afUpdates) {
        const auto found = exposureOfFrame.find(u.update.requestFrameNum);
        const double exposure = found != exposureOfFrame.end() ? found->second : defaultExposure;
        const double span = c.readout_time_mus + exposure;
        const double duration = span > 0.0 ? c.af_time_mus / span : 0.0;
        const double start =
            u.update.requestFrameNum + u.update.rollingShutterPercentage / kPercent;
        const double target = std::max<double>(
            c.af_table_start, std::min<double>(c.af_table_end, u.update.targetDAC));
        lens.emplace_back(start, dac);
        lens.emplace_back(start + duration, target);
        moves.emplace_back(start, dac);
        dac = target;
    }
    lens.emplace_back(std::max(lastFrame, lens.back().first), dac);

    double dacLo = std::min(c.dac_Inf, c.dac_Macro);
    double dacHi = std::max(c.dac_Inf, c.dac_Macro);
    for (const auto& point : lens) {
        dacLo = std::min(dacLo, point.second);
        dacHi = std::max(dacHi, point.second);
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
    lensPanel.dots(moves, "#1f5fbf");
    lensPanel.legend(0, "#1f5fbf", "lens DAC", false);
    lensPanel.legend(1, "#888888", "calibration", true);
    top += kPanelHeight + kPanelGap;

    // Mean scale per frame (the last query of each frame) and the maximum scale in force.
    std::map<int, const QueryResult*> lastQuery;
    for (const QueryResult& q : result.queries) {
        lastQuery[q.frame.requestFrameNum] = &q;
    }
    std::vector<std::pair<double, double>> mean;
    std::vector<std::pair<double, double>> maximum;
    double scaleLo = 1.0;
    double scaleHi = 1.0;
    for (const auto& entry : lastQuery) {
        const double middle = entry.first + 0.5;
        const double value = entry.second->meanScale;
        const double cap = entry.second->maxScale;
        if (std::isfinite(value)) {
            mean.emplace_back(middle, value);
            scaleLo = std::min(scaleLo, value);
            scaleHi = std::max(scaleHi, value);
        }
        if (std::isfinite(cap)) {
            maximum.emplace_back(middle, cap);
            scaleLo = std::min(scaleLo, cap);
            scaleHi = std::max(scaleHi, cap);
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
    std::vector<int> movedFrames;
    for (const AfUpdateResult& u : result.afUpdates) {
        if (lastQuery.count(u.update.requestFrameNum) != 0 &&
            std::find(movedFrames.begin(), movedFrames.end(), u.update.requestFrameNum) ==
                movedFrames.end()) {
            movedFrames.push_back(u.update.requestFrameNum);
        }
    }
    std::sort(movedFrames.begin(), movedFrames.end());
    double rowLo = 0.0;
    double rowHi = 1.0;
    double profileLo = 1.0;
    double profileHi = 1.0;
    std::vector<std::vector<std::pair<double, double>>> profiles;
    std::vector<std::vector<std::pair<double, double>>> deviations;
    double deviationLo = 0.0;
    double deviationHi = 0.0;
    for (size_t i = 0; i < movedFrames.size(); ++i) {
        const QueryResult& q = *lastQuery[movedFrames[i]];
        std::vector<std::pair<double, double>> profile;
        std::vector<std::pair<double, double>> deviation;
        for (int b = 0; b < FSC_SCALE_LIST_COUNT; ++b) {
            const double row = q.frame.y_sensor_crop +
                               static_cast<double>(b) * q.frame.h_sensor_crop / kSliceCount;
            const double scale = q.scaleList.scaleList[b] / kScaleUnit;
            const double offset = scale - static_cast<double>(q.meanScale);
            profile.emplace_back(row, scale);
            deviation.emplace_back(row, offset * kScaleUnit);
            const bool first = i == 0 && b == 0;
            rowLo = first ? row : std::min(rowLo, row);
            rowHi = first ? row : std::max(rowHi, row);
            profileLo = std::min(profileLo, scale);
            profileHi = std::max(profileHi, scale);
            deviationLo = std::min(deviationLo, offset * kScaleUnit);
            deviationHi = std::max(deviationHi, offset * kScaleUnit);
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
            const std::string label = "frame " + std::to_string(movedFrames[i]);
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

bool writeSvgPlot(const std::string& path, const std::string& title, const ReplayResult& replay,
                  std::string& error) {
    const double height =
        50 + sessionHeight() * static_cast<double>(std::max<size_t>(replay.sessions.size(), 1));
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
    for (const SessionResult& session : replay.sessions) {
        plotSession(svg, top, session);
        top += sessionHeight();
    }
    svg << "</svg>\n";

    std::ofstream file(path, std::ios::binary);
    file << svg.str();
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace fsc_tools
