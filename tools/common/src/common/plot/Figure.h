// SPDX-License-Identifier: Apache-2.0
// The one plot writer of the tools: a figure of text blocks and panels laid out top to bottom
// on one width. A panel has an x and a y axis with round ticks and titles (a value's unit in
// its axis title), series drawn as lines or dots, horizontal reference lines, a legend in the
// right margin and a note for a panel with nothing to show. Whatever a panel draws of its data
// is clipped to it; a value that is not a finite number breaks its line there; a stretch of
// a line with one point shows as a dot; text that is too long for its place is wrapped.
#ifndef FSC_TOOLS_PLOT_FIGURE_H
#define FSC_TOOLS_PLOT_FIGURE_H

#include <string>
#include <vector>

#include "common/plot/SvgDocument.h"
#include "common/plot/Ticks.h"

namespace fsc_common {
namespace plot {

struct Point {
    double x;
    double y;
};

enum class Mark { kLine, kDots, kLineAndDots };

struct Series {
    std::string label;  // its legend entry; "" for none
    Stroke stroke;
    Mark mark = Mark::kLine;
    std::vector<Point> points;
};

// A horizontal line across the panel at a value of the y axis, its label at the right end.
struct Reference {
    double value;
    std::string label;
    Stroke stroke;
};

struct Axis {
    Scale scale;
    std::string title;  // with the unit: "residual (ppm)"
};

struct LegendEntry {
    std::string label;
    Stroke stroke;
    Mark mark = Mark::kLine;
};

// What a legend shows: its caption says what is drawn when that is not everything (every 2nd
// frame), or which entries are named when it names not all.
struct Legend {
    std::string caption;
    std::vector<LegendEntry> entries;
};

struct Panel {
    std::string title;
    Axis x;
    Axis y;
    std::vector<Series> series;
    std::vector<Reference> references;
    // With no entries, the legend lists the series that have a label, in order.
    Legend legend;
    std::string note;  // written across the middle: why the panel is empty
};

struct Layout {
    double width = 900.0;
    double left = 90.0;          // room for the y axis's tick labels and title
    double right = 170.0;        // room for the legend
    double panelHeight = 260.0;  // the plotting area of one panel
};

// Where a panel's plotting area lies in the document (user units) and the value ranges of its
// axes there, so that a page showing the figure can map a value to its place (a cursor, a
// click on a frame).
struct PanelPlace {
    double left, top, width, height;
    double xLo, xHi;  // the x axis's range, left to right
    double yLo, yHi;  // the y axis's range, bottom to top
};

// Legend entries to name among `count` drawn (the first, every `every`-th, and the last) so
// that no more than `room` are named.
size_t legendStride(size_t count, size_t room);

class Figure {
  public:
    explicit Figure(const Layout& layout);

    // A block of text from the left edge of the panels to the figure's right edge, wrapped.
    void text(const std::string& text, TextKind kind);
    void space(double height);
    void panel(const Panel& panel);

    // How many legend entries of one line fit beside a panel under `caption`.
    size_t legendRoom(const std::string& caption) const;

    std::string svg() const;

    // The panels drawn so far, in order.
    const std::vector<PanelPlace>& places() const { return places_; }

  private:
    struct Box {
        double left, top, width, height;
        double right() const { return left + width; }
        double bottom() const { return top + height; }
    };

    void plottingArea(const Panel& panel, const Box& box);
    double axes(const Axis& x, const Axis& y, const Box& box);
    double legend(const Legend& legend, double top);
    double captionWidth() const;
    void drawSeries(const Series& series, const Axis& x, const Axis& y, const Box& box);

    Layout layout_;
    SvgDocument document_;
    double cursor_ = 0.0;  // top of what comes next
    std::vector<PanelPlace> places_;
};

}  // namespace plot
}  // namespace fsc_common

#endif  // FSC_TOOLS_PLOT_FIGURE_H
