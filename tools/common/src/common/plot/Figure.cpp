// SPDX-License-Identifier: Apache-2.0
// Layout of a figure (see Figure.h). A panel takes, from the top: its title, the plotting
// area, the x tick labels and the x axis title; the y tick labels and the y axis title, turned
// to read upwards, stand in the left margin; the legend in the right margin, as tall as it
// needs to be, the next panel starting below the taller of the two.
#include "common/plot/Figure.h"

#include <algorithm>
#include <cmath>

#include "common/plot/TextFit.h"

namespace fsc_common {
namespace plot {
namespace {

constexpr double kTopMargin = 12.0;
constexpr double kBottomMargin = 16.0;
constexpr double kEdge = 10.0;           // kept free at the figure's right edge
constexpr double kLineSpacing = 1.3;     // line height over font size
constexpr double kTitleGap = 6.0;        // between a panel's title and its plotting area
constexpr double kPanelGap = 28.0;       // below a panel's x axis title
constexpr double kTickLength = 6.0;      // room between an axis and its tick labels
constexpr double kXTickBaseline = 15.0;  // below the plotting area
constexpr double kXTitleTop = 20.0;      // below the plotting area
constexpr double kYTitleGap = 8.0;       // between the y tick labels and the y axis title
constexpr double kLegendIndent = 14.0;   // from the plotting area's right edge
constexpr double kLegendSample = 22.0;   // length of an entry's line sample
constexpr double kLegendRow = 16.0;
constexpr double kLegendStroke = 2.5;  // an entry's line sample is drawn at least this wide
constexpr double kDotRadius = 2.5;
constexpr double kLoneDotRadius = 3.0;  // a stretch of a line with one point

double lineHeight(TextKind kind) {
    return fontOf(kind).size * kLineSpacing;
}

std::vector<std::string> wrap(const std::string& text, TextKind kind, double width) {
    const TextFont font = fontOf(kind);
    return wrapText(text, font.size, font.bold, width);
}

double pixelOf(const Scale& scale, double value, double from, double to) {
    return from + (value - scale.lo) / (scale.hi - scale.lo) * (to - from);
}

}  // namespace

size_t legendStride(size_t count, size_t room) {
    if (count <= room) {
        return 1;
    }
    for (size_t stride = 2; stride < count; ++stride) {
        const size_t named = (count + stride - 1) / stride + ((count - 1) % stride != 0 ? 1 : 0);
        if (named <= room) {
            return stride;
        }
    }
    return std::max<size_t>(count - 1, 1);  // the first and the last
}

Figure::Figure(const Layout& layout) : layout_(layout), cursor_(kTopMargin) {}

void Figure::text(const std::string& text, TextKind kind) {
    const double size = fontOf(kind).size;
    for (const std::string& line : wrap(text, kind, layout_.width - layout_.left - kEdge)) {
        document_.text({layout_.left, cursor_ + size}, line, kind, Anchor::kStart);
        cursor_ += lineHeight(kind);
    }
}

void Figure::space(double height) {
    cursor_ += height;
}

size_t Figure::legendRoom(const std::string& caption) const {
    const double captionHeight =
        caption.empty()
            ? 0.0
            : lineHeight(TextKind::kNote) * wrap(caption, TextKind::kNote, captionWidth()).size();
    const double rows = (layout_.panelHeight - captionHeight) / kLegendRow;
    return rows >= 1.0 ? static_cast<size_t>(rows) : 1;
}

double Figure::captionWidth() const {
    return layout_.right - kLegendIndent - kEdge;
}

void Figure::panel(const Panel& panel) {
    if (!panel.title.empty()) {
        text(panel.title, TextKind::kHeading);
    }
    cursor_ += kTitleGap;
    const Box box{layout_.left, cursor_, layout_.width - layout_.left - layout_.right,
                  layout_.panelHeight};
    // A panel with nothing drawn on it shows no values on its axes, only why it is empty; a
    // series with values none of which is a number says so in its legend entry.
    bool anyPoint = false;
    bool anyFinite = false;
    std::vector<bool> finite;
    for (const Series& series : panel.series) {
        bool some = false;
        for (const Point& point : series.points) {
            some = some || (std::isfinite(point.x) && std::isfinite(point.y));
        }
        finite.push_back(some);
        anyPoint = anyPoint || !series.points.empty();
        anyFinite = anyFinite || some;
    }
    Panel shown = panel;
    if (!anyFinite && panel.references.empty()) {
        shown.x.scale.ticks.clear();
        shown.y.scale.ticks.clear();
    }
    if (anyPoint && !anyFinite && shown.note.empty()) {
        shown.note = "no value of this panel is a finite number";
    }
    if (shown.legend.entries.empty()) {
        for (size_t i = 0; i < panel.series.size(); ++i) {
            const Series& series = panel.series[i];
            if (!series.label.empty()) {
                const bool none = !series.points.empty() && !finite[i];
                shown.legend.entries.push_back({series.label + (none ? " (no finite value)" : ""),
                                                series.stroke, series.mark});
            }
        }
    }
    places_.push_back({box.left, box.top, box.width, box.height, panel.x.scale.lo, panel.x.scale.hi,
                       panel.y.scale.lo, panel.y.scale.hi});
    plottingArea(shown, box);
    const double below = axes(shown.x, shown.y, box);
    cursor_ = std::max(below, legend(shown.legend, box.top)) + kPanelGap;
}

// The ground, the grid at the ticks, what the panel draws (clipped to it), its frame and its
// note.
void Figure::plottingArea(const Panel& panel, const Box& box) {
    const Axis& x = panel.x;
    const Axis& y = panel.y;
    document_.rect(box.left, box.top, box.width, box.height, "panel");
    for (double tick : x.scale.ticks) {
        const double px = pixelOf(x.scale, tick, box.left, box.right());
        document_.gridLine({px, box.top}, {px, box.bottom()});
    }
    for (double tick : y.scale.ticks) {
        const double py = pixelOf(y.scale, tick, box.bottom(), box.top);
        document_.gridLine({box.left, py}, {box.right(), py});
    }

    document_.beginClip(box.left, box.top, box.width, box.height);
    for (const Reference& reference : panel.references) {
        const double py = pixelOf(y.scale, reference.value, box.bottom(), box.top);
        if (std::isfinite(py)) {
            document_.line({box.left, py}, {box.right(), py}, reference.stroke);
        }
    }
    for (const Series& series : panel.series) {
        drawSeries(series, x, y, box);
    }
    // The reference lines' labels over the data, each on a halo of the panel's ground.
    for (const Reference& reference : panel.references) {
        const double py = pixelOf(y.scale, reference.value, box.bottom(), box.top);
        if (std::isfinite(py)) {
            document_.text({box.right() - 4.0, py - 4.0}, reference.label, TextKind::kLabel,
                           Anchor::kEnd);
        }
    }
    document_.endClip();
    document_.rect(box.left, box.top, box.width, box.height, "frame");

    if (panel.note.empty()) {
        return;
    }
    const std::vector<std::string> lines = wrap(panel.note, TextKind::kNote, box.width - kEdge);
    double noteY =
        box.top + 0.5 * box.height - 0.5 * lineHeight(TextKind::kNote) * (lines.size() - 1.0);
    for (const std::string& line : lines) {
        document_.text({box.left + 0.5 * box.width, noteY}, line, TextKind::kNote, Anchor::kMiddle);
        noteY += lineHeight(TextKind::kNote);
    }
}

// Tick labels on both axes, the y axis title beyond the widest of its labels, the x axis
// title below; returns the bottom of the x axis title.
double Figure::axes(const Axis& x, const Axis& y, const Box& box) {
    const TextFont tick = fontOf(TextKind::kTick);
    double labelWidth = 0.0;
    for (double value : y.scale.ticks) {
        const std::string label = y.scale.label(value);
        const double py = pixelOf(y.scale, value, box.bottom(), box.top);
        document_.text({box.left - kTickLength, py + 0.35 * tick.size}, label, TextKind::kTick,
                       Anchor::kEnd);
        labelWidth = std::max(labelWidth, textWidth(label, tick.size, tick.bold));
    }
    for (double value : x.scale.ticks) {
        document_.text(
            {pixelOf(x.scale, value, box.left, box.right()), box.bottom() + kXTickBaseline},
            x.scale.label(value), TextKind::kTick, Anchor::kMiddle);
    }
    const std::vector<std::string> yTitle = wrap(y.title, TextKind::kText, box.height);
    const double yTitleX = box.left - kTickLength - labelWidth - kYTitleGap;
    for (size_t i = 0; i < yTitle.size(); ++i) {
        const double lineX = yTitleX - lineHeight(TextKind::kText) * (yTitle.size() - 1 - i);
        document_.text({lineX, box.top + 0.5 * box.height}, yTitle[i], TextKind::kText,
                       Anchor::kMiddle, true);
    }
    double below = box.bottom() + kXTitleTop;
    for (const std::string& line : wrap(x.title, TextKind::kText, box.width)) {
        document_.text({box.left + 0.5 * box.width, below + fontOf(TextKind::kText).size}, line,
                       TextKind::kText, Anchor::kMiddle);
        below += lineHeight(TextKind::kText);
    }
    return below;
}

double Figure::legend(const Legend& legend, double top) {
    const double x = layout_.width - layout_.right + kLegendIndent;
    const double textX = x + kLegendSample + 6.0;
    const double textWidthLeft = layout_.width - kEdge - textX;
    double y = top;
    const double noteSize = fontOf(TextKind::kNote).size;
    for (const std::string& line : wrap(legend.caption, TextKind::kNote, captionWidth())) {
        if (legend.caption.empty()) {
            break;
        }
        document_.text({x, y + noteSize}, line, TextKind::kNote, Anchor::kStart);
        y += lineHeight(TextKind::kNote);
    }
    for (const LegendEntry& entry : legend.entries) {
        const double middle = y + 0.5 * kLegendRow;
        if (entry.mark != Mark::kDots) {
            Stroke sample = entry.stroke;
            sample.width = std::max(sample.width, kLegendStroke);
            document_.line({x, middle}, {x + kLegendSample, middle}, sample);
        }
        if (entry.mark != Mark::kLine) {
            document_.dot({x + 0.5 * kLegendSample, middle}, kLoneDotRadius, entry.stroke.colour);
        }
        for (const std::string& line : wrap(entry.label, TextKind::kTick, textWidthLeft)) {
            document_.text({textX, y + 0.5 * kLegendRow + 4.0}, line, TextKind::kTick,
                           Anchor::kStart);
            y += kLegendRow;
        }
    }
    return y;
}

// One polyline per stretch of points that map to finite pixels: a point that does not leaves
// a gap, and a stretch of one point is a dot, so a lone value still shows.
void Figure::drawSeries(const Series& series, const Axis& x, const Axis& y, const Box& box) {
    std::vector<Pixel> stretch;
    auto flush = [&]() {
        if (series.mark != Mark::kDots) {
            if (stretch.size() == 1) {
                document_.dot(stretch.front(), std::max(kLoneDotRadius, series.stroke.width * 1.5),
                              series.stroke.colour);
            } else if (stretch.size() > 1) {
                document_.polyline(stretch, series.stroke);
            }
        }
        if (series.mark != Mark::kLine) {
            for (const Pixel& pixel : stretch) {
                document_.dot(pixel, kDotRadius, series.stroke.colour);
            }
        }
        stretch.clear();
    };
    for (const Point& point : series.points) {
        const Pixel pixel{pixelOf(x.scale, point.x, box.left, box.right()),
                          pixelOf(y.scale, point.y, box.bottom(), box.top)};
        if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y)) {
            flush();
            continue;
        }
        stretch.push_back(pixel);
    }
    flush();
}

std::string Figure::svg() const {
    return document_.finish(layout_.width, cursor_ + kBottomMargin);
}

}  // namespace plot
}  // namespace fsc_common
