// SPDX-License-Identifier: Apache-2.0
// Coordinates are written with two decimals (a hundredth of a user unit, far below a screen
// pixel) and held within kFar of the origin: a value far outside every panel still draws its
// line towards the right place, and the panel's clip cuts it.
#include "common/plot/SvgDocument.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "common/Format.h"
#include "common/TextEscape.h"

namespace fsc_common {
namespace plot {
namespace {

// With two decimals, this bound keeps a written coordinate between -1000000.00 and 1000000.00.
constexpr double kFar = 1e6;  // user units

// A coordinate: two decimals, bounded, 0 for none.
std::string coordinate(double value) {
    // The finite test comes before the clamp because a NaN compares false in std::max and would
    // come out as -kFar. As written, NaN and both infinities give 0.00, while 2500000 gives
    // 1000000.00.
    return fixed(std::isfinite(value) ? std::min(kFar, std::max(-kFar, value)) : 0.0, 2);
}

// Widths and dash lengths are short decimals written as given ("1.6", "6,4").
std::string width(double value) {
    // %g drops trailing zeros, so 12.0 is written "12" and 1.5 stays "1.5"; a width that is not
    // finite becomes 1.
    return formatted("%g", std::isfinite(value) ? value : 1.0);
}

std::string strokeAttributes(const Stroke& stroke) {
    // SVG fills a polyline in black unless told otherwise, hence the explicit fill of none.
    std::string out = "fill=\"none\" stroke=\"" + xmlText(stroke.colour) + "\" stroke-width=\"" +
                      width(stroke.width) + "\"";
    if (!stroke.dash.empty()) {
        out += " stroke-dasharray=\"" + xmlText(stroke.dash) + "\"";
    }
    return out;
}

// These names must match the class selectors that fontRules and finish write, or the text loses
// its size or colour.
const char* className(TextKind kind) {
    switch (kind) {
        case TextKind::kTitle:
            return "title";
        case TextKind::kHeading:
            return "heading";
        case TextKind::kTick:
            return "tick";
        case TextKind::kNote:
            return "note";
        case TextKind::kLabel:
            return "label";
        case TextKind::kText:
        default:
            return "text";
    }
}

const char* anchorName(Anchor anchor) {
    switch (anchor) {
        case Anchor::kMiddle:
            return "middle";
        case Anchor::kEnd:
            return "end";
        case Anchor::kStart:
        default:
            return "start";
    }
}

// The style sheet's font sizes, from fontOf, which the text layout measures with.
std::string fontRules() {
    std::string rules;
    // A new kind has to join this list as well as className and fontOf; the loop writes rules only
    // for the kinds named here.
    for (TextKind kind : {TextKind::kTitle, TextKind::kHeading, TextKind::kText, TextKind::kTick,
                          TextKind::kNote, TextKind::kLabel}) {
        const TextFont font = fontOf(kind);
        // A heading yields ".heading { font-size: 14px; font-weight: bold; }".
        rules += std::string(".") + className(kind) + " { font-size: " + width(font.size) + "px;" +
                 (font.bold ? " font-weight: bold;" : "") + " }\n";
    }
    return rules;
}

}  // namespace

// Figure wraps text and spaces lines by these sizes, and fontRules puts the same ones in the style
// sheet, so a change here moves measuring and drawing together.
TextFont fontOf(TextKind kind) {
    switch (kind) {
        case TextKind::kTitle:
            return {17.0, true};
        case TextKind::kHeading:
            return {14.0, true};
        case TextKind::kTick:
        case TextKind::kNote:
        case TextKind::kLabel:
            return {11.0, false};
        case TextKind::kText:
        default:
            return {12.0, false};
    }
}

void SvgDocument::rect(double x, double y, double w, double h, const std::string& style) {
    // A negative width or height is invalid in SVG, so a box whose margins exceed the figure's
    // width is written with width 0.00.
    body_ += "<rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" width=\"" +
             coordinate(std::max(0.0, w)) + "\" height=\"" + coordinate(std::max(0.0, h)) +
             "\" class=\"" + xmlText(style) + "\"/>\n";
}

void SvgDocument::line(Pixel from, Pixel to, const Stroke& stroke) {
    body_ += "<line x1=\"" + coordinate(from.x) + "\" y1=\"" + coordinate(from.y) + "\" x2=\"" +
             coordinate(to.x) + "\" y2=\"" + coordinate(to.y) + "\" " + strokeAttributes(stroke) +
             "/>\n";
}

void SvgDocument::gridLine(Pixel from, Pixel to) {
    body_ += "<line x1=\"" + coordinate(from.x) + "\" y1=\"" + coordinate(from.y) + "\" x2=\"" +
             coordinate(to.x) + "\" y2=\"" + coordinate(to.y) + "\" class=\"grid\"/>\n";
}

void SvgDocument::polyline(const std::vector<Pixel>& points, const Stroke& stroke) {
    body_ += "<polyline " + strokeAttributes(stroke) + " points=\"";
    for (size_t i = 0; i < points.size(); ++i) {
        // Pairs are parted by a space, as in "10.00,20.00 30.00,40.00". A point that is not finite
        // would be drawn at 0.00, which is why Figure::drawSeries splits its stretches first.
        body_ += (i > 0 ? " " : "") + coordinate(points[i].x) + "," + coordinate(points[i].y);
    }
    body_ += "\"/>\n";
}

void SvgDocument::dot(Pixel at, double radius, const std::string& colour) {
    body_ += "<circle cx=\"" + coordinate(at.x) + "\" cy=\"" + coordinate(at.y) + "\" r=\"" +
             width(radius) + "\" fill=\"" + xmlText(colour) + "\"/>\n";
}

void SvgDocument::text(Pixel at, std::string_view text, TextKind kind, Anchor anchor,
                       bool rotated) {
    body_ += "<text x=\"" + coordinate(at.x) + "\" y=\"" + coordinate(at.y) + "\" class=\"" +
             className(kind) + "\" text-anchor=\"" + anchorName(anchor) + "\"";
    if (rotated) {
        // The turn is about the text's own anchor point; without that centre it would swing around
        // the document's origin.
        body_ += " transform=\"rotate(-90 " + coordinate(at.x) + " " + coordinate(at.y) + ")\"";
    }
    body_ += ">" + xmlText(text) + "</text>\n";
}

void SvgDocument::beginClip(double x, double y, double w, double h) {
    // Counting up before use gives panel1, panel2 and so on, so each clip path has its own id for
    // its group to refer to.
    const std::string id = "panel" + std::to_string(++clips_);
    // The group stays open, so each call needs its endClip before finish, or the document is not
    // well-formed.
    body_ += "<clipPath id=\"" + id + "\"><rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) +
             "\" width=\"" + coordinate(std::max(0.0, w)) + "\" height=\"" +
             coordinate(std::max(0.0, h)) + "\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
}

void SvgDocument::endClip() {
    body_ += "</g>\n";
}

std::string SvgDocument::finish(double w, double h) const {
    const std::string size = "width=\"" + coordinate(w) + "\" height=\"" + coordinate(h) + "\"";
    // Later elements paint over earlier ones, so the white ground precedes the body. Nothing is
    // stored here, so drawing may go on and finish be called again.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" " +
           size + " viewBox=\"0 0 " + coordinate(w) + " " + coordinate(h) +
           "\">\n"
           "<style>\n"
           "text { font-family: DejaVu Sans, Verdana, sans-serif; fill: #222; }\n" +
           fontRules() + ".note { fill: #555; }\n" +
           ".label { fill: #555; stroke: #fcfcfc; stroke-width: 3px; paint-order: stroke; }\n" +
           ".panel { fill: #fcfcfc; stroke: none; }\n"
           ".frame { fill: none; stroke: #444; stroke-width: 1; }\n"
           ".grid { stroke: #e2e2e2; stroke-width: 1; }\n"
           "</style>\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" +
           body_ + "</svg>\n";
}

}  // namespace plot
}  // namespace fsc_common
