// SPDX-License-Identifier: Apache-2.0
// Side-by-side frame composition (see SideBySide.h).
#include "report/SideBySide.h"

#include <stdio.h>

#include <opencv2/imgproc.hpp>

#include "Format.h"
#include "Units.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;
constexpr int kTextMargin = 8;                // pixels
constexpr double kLineHeightPerScale = 36.0;  // pixels of one text line at font scale 1
const cv::Scalar kTextColour(40, 230, 255);
const cv::Scalar kShadowColour(0, 0, 0);

void label(cv::Mat& image, const std::string& text, int line, double fontScale) {
    const int lineHeight = static_cast<int>(kLineHeightPerScale * fontScale);
    const cv::Point at(kTextMargin, kTextMargin + lineHeight * (line + 1));
    // The shadow goes first, thicker and one pixel down and right, so that the coloured text lies
    // on top of it and stays legible on bright frames.
    cv::putText(image, text, at + cv::Point(1, 1), cv::FONT_HERSHEY_SIMPLEX, fontScale,
                kShadowColour, 2, cv::LINE_AA);
    cv::putText(image, text, at, cv::FONT_HERSHEY_SIMPLEX, fontScale, kTextColour, 1, cv::LINE_AA);
}

// A scale of 1.0123 reads as +12300 ppm; the fixed width keeps the figures from shifting between
// frames.
std::string ppmText(const char* band, double scale) {
    return fsc_tools::formatted("%s %+8.0f ppm", band, (scale - 1.0) * kPpm);
}

}  // namespace

cv::Mat sideBySide(const std::array<Panel, kPanelCount>& panels, int frameIndex, double scale,
                   double fontScale) {
    std::array<cv::Mat, kPanelCount> scaled;
    for (int p = 0; p < kPanelCount; ++p) {
        cv::Mat colour;
        // hconcat needs the same type in every panel, so grey frames become BGR.
        if (panels[p].frame.channels() == 1) {
            cv::cvtColor(panels[p].frame, colour, cv::COLOR_GRAY2BGR);
        } else {
            colour = panels[p].frame;
        }
        // The labels are drawn on this resized copy, not on the caller's frame, whose pixels
        // `colour` may share.
        cv::resize(colour, scaled[p], cv::Size(), scale, scale, cv::INTER_AREA);
        label(scaled[p], panels[p].label + "  frame " + std::to_string(frameIndex), 0, fontScale);
        label(scaled[p], ppmText("top   ", panels[p].measured[kTopBand]), 1, fontScale);
        label(scaled[p], ppmText("middle", panels[p].measured[kMiddleBand]), 2, fontScale);
        label(scaled[p], ppmText("bottom", panels[p].measured[kBottomBand]), 3, fontScale);
    }
    cv::Mat out;
    cv::hconcat(scaled.data(), kPanelCount, out);
    return out;
}

}  // namespace fsc_video
