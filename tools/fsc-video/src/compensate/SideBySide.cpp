// SPDX-License-Identifier: Apache-2.0
// Side-by-side frame composition (see SideBySide.h).
#include "compensate/SideBySide.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "common/Format.h"
#include "common/Units.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;
// Composes one output picture from several panels: each frame is scaled into its own copy, brought
// to BGR, written on, and joined to the others from left to right. The three-panel form only
// builds the text lines and passes them to the general one. Text is drawn after scaling, so its
// size depends on the font scale alone, and the constants here tie spacing, margin and stroke to
// that scale.
constexpr double kTextMarginPerScale = 16.0;  // pixels of margin at font scale 1
constexpr double kLineHeightPerScale = 36.0;  // pixels of one text line at font scale 1
constexpr double kStrokePerScale = 2.0;       // pixels of a letter's stroke at font scale 1
const cv::Scalar kTextColour(40, 230, 255);
const cv::Scalar kShadowColour(0, 0, 0);

void label(cv::Mat& image, const std::string& text, int line, double fontScale) {
    const int lineHeight = static_cast<int>(kLineHeightPerScale * fontScale);
    // The minimums here and below keep margin, stroke and shadow visible at small font scales. At
    // 0.5 the line height is 18, the margin 8, the stroke 1 and the shadow 1.
    const int margin = std::max(2, static_cast<int>(kTextMarginPerScale * fontScale));
    const int stroke = std::max(1, static_cast<int>(std::lround(kStrokePerScale * fontScale)));
    const int shadow = std::max(1, stroke / 2);
    const cv::Point at(margin, margin + lineHeight * (line + 1));
    // The shadow goes first, offset and one pixel thicker, so the coloured letters drawn over it
    // stay legible on bright pictures.
    cv::putText(image, text, at + cv::Point(shadow, shadow), cv::FONT_HERSHEY_SIMPLEX, fontScale,
                kShadowColour, stroke + 1, cv::LINE_AA);
    cv::putText(image, text, at, cv::FONT_HERSHEY_SIMPLEX, fontScale, kTextColour, stroke,
                cv::LINE_AA);
}

// The deviation from 1 is shown with its sign: a ratio of 1.00125 reads +1250 ppm.
std::string ppmText(const char* band, double scale) {
    return fsc_common::formatted("%s %+8.0f ppm", band, (scale - 1.0) * kPpm);
}

}  // namespace

// Inverse of the line height used in `label`: 18 pixels give 0.5.
double fontScaleForLineHeight(double pixels) {
    return pixels / kLineHeightPerScale;
}

cv::Mat scaledPanel(const cv::Mat& frame, double scale) {
    if (scale == 1.0) {
        // A cv::Mat copy shares its pixels, so without the clone the text would be drawn into the
        // caller's frame.
        return frame.clone();
    }
    cv::Mat scaled;
    cv::resize(frame, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    return scaled;
}

cv::Mat panelsSideBySide(const std::vector<TextPanel>& panels, double scale, double fontScale) {
    std::vector<cv::Mat> scaled(panels.size());
    for (size_t p = 0; p < panels.size(); ++p) {
        const cv::Mat small = scaledPanel(panels[p].frame, scale);
        // Grey panels become BGR before the text, which needs colour, and because hconcat accepts
        // only matrices of one type.
        if (small.channels() == 1) {
            cv::cvtColor(small, scaled[p], cv::COLOR_GRAY2BGR);
        } else {
            scaled[p] = small;
        }
        for (size_t line = 0; line < panels[p].lines.size(); ++line) {
            label(scaled[p], panels[p].lines[line], static_cast<int>(line), fontScale);
        }
    }
    cv::Mat out;
    // hconcat also needs equal heights, so the panels' frames must have the same number of rows
    // after scaling.
    cv::hconcat(scaled, out);
    return out;
}

cv::Mat sideBySide(const std::array<Panel, kPanelCount>& panels, int frameIndex, double scale,
                   double fontScale) {
    std::vector<TextPanel> text;
    for (const Panel& panel : panels) {
        // Copies only the matrix header; the pixels are copied later, in `scaledPanel`.
        text.push_back(TextPanel{panel.frame,
                                 {panel.label + "  frame " + std::to_string(frameIndex),
                                  ppmText("top   ", panel.measured[kTopBand]),
                                  ppmText("middle", panel.measured[kMiddleBand]),
                                  ppmText("bottom", panel.measured[kBottomBand])}});
    }
    return panelsSideBySide(text, scale, fontScale);
}

}  // namespace fsc_video
