// SPDX-License-Identifier: Apache-2.0
// The elements of an SVG document, written as text. Every piece of text is escaped for XML on
// the way in (markup characters, control characters, bytes that are not UTF-8), and every
// coordinate is written as a bounded, finite number, so whatever the data, the document stays
// well-formed and holds no "nan" or "inf".
#ifndef FSC_TOOLS_PLOT_SVG_DOCUMENT_H
#define FSC_TOOLS_PLOT_SVG_DOCUMENT_H

#include <string>
#include <string_view>
#include <vector>

namespace fsc_common {
namespace plot {

struct Pixel {
    double x;
    double y;
};

// How a line is stroked: a colour, a width and a dash pattern ("" for a solid line).
struct Stroke {
    std::string colour = "#222222";
    double width = 1.5;
    std::string dash;
};

// The text kinds of the plots, each one class of the document's style sheet. A label is a
// note written over data, on a halo that keeps it readable.
enum class TextKind { kTitle, kHeading, kText, kTick, kNote, kLabel };

struct TextFont {
    double size;
    bool bold;
};
TextFont fontOf(TextKind kind);

enum class Anchor { kStart, kMiddle, kEnd };

class SvgDocument {
  public:
    void rect(double x, double y, double width, double height, const std::string& style);
    void line(Pixel from, Pixel to, const Stroke& stroke);
    void gridLine(Pixel from, Pixel to);
    void polyline(const std::vector<Pixel>& points, const Stroke& stroke);
    void dot(Pixel at, double radius, const std::string& colour);
    // One line of text with its baseline at `at`; `rotated` turns it a quarter left, to read
    // upwards along a y axis.
    void text(Pixel at, std::string_view text, TextKind kind, Anchor anchor, bool rotated = false);

    // Everything drawn between beginClip and endClip is cut to the rectangle.
    void beginClip(double x, double y, double width, double height);
    void endClip();

    // The whole document, `width` by `height` user units, on a white ground.
    std::string finish(double width, double height) const;

  private:
    std::string body_;
    int clips_ = 0;
};

}  // namespace plot
}  // namespace fsc_common

#endif  // FSC_TOOLS_PLOT_SVG_DOCUMENT_H
