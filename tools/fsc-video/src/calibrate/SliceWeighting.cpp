// SPDX-License-Identifier: Apache-2.0
// The rows a slice's measurement stands for (see SliceWeighting.h).
#include "calibrate/SliceWeighting.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace fsc_video {
namespace {

// The magnification's change from the top row to the bottom one in the resampled references:
// some ten times a pull's change across a frame, so that a slice's shift of a tenth of its
// height reads well above the estimator's floor, and still a small zoom.
constexpr double kGradient = 0.02;
constexpr double kHalf = 0.5;
constexpr double kMiddle = 0.5;
constexpr int kZooms = 5;           // zooms the positions are found at
constexpr double kSameZoom = 1e-4;  // a range narrower than this is one zoom

}  // namespace

cv::Mat magnifiedByRow(const cv::Mat& picture, double zoom, double gradient) {
    const int rows = picture.rows;
    const int cols = picture.cols;
    const double cx = cols * kHalf;
    const double cy = rows * kHalf;
    cv::Mat mapX(rows, cols, CV_32F);
    cv::Mat mapY(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y) {
        const double m = zoom * (1.0 + gradient * (y + kHalf - cy) / rows);
        for (int x = 0; x < cols; ++x) {
            // Pixel centres: the output's (x + 0.5, y + 0.5) shows the scene at its position over
            // m about the centre.
            mapX.at<float>(y, x) = static_cast<float>(cx + (x + kHalf - cx) / m - kHalf);
            mapY.at<float>(y, x) = static_cast<float>(cy + (y + kHalf - cy) / m - kHalf);
        }
    }
    cv::Mat out;
    cv::remap(picture, out, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_REFLECT);
    return out;
}

SlicePositions SlicePositionTable::at(double zoom) const {
    if (zooms.empty()) {
        return {};
    }
    size_t k = 0;
    while (k + 2 < zooms.size() && zoom > zooms[k + 1]) {
        ++k;
    }
    if (zooms.size() == 1 || zoom <= zooms.front()) {
        return positions.front();
    }
    if (zoom >= zooms.back()) {
        return positions.back();
    }
    const double share = (zoom - zooms[k]) / (zooms[k + 1] - zooms[k]);
    SlicePositions p(positions[k].size());
    for (size_t b = 0; b < p.size(); ++b) {
        p[b] = positions[k][b] + (positions[k + 1][b] - positions[k][b]) * share;
    }
    return p;
}

SlicePositionTable sliceReadingPositions(const MagnificationEstimator& estimator,
                                         const cv::Mat& reference,
                                         const std::vector<BandRows>& slices, double lowest,
                                         double highest) {
    SlicePositionTable table;
    const int zooms = highest - lowest < kSameZoom ? 1 : kZooms;
    std::vector<cv::Mat> pictures;
    for (int z = 0; z < zooms; ++z) {
        const double zoom =
            zooms == 1 ? (lowest + highest) * kHalf : lowest + (highest - lowest) * z / (zooms - 1);
        table.zooms.push_back(zoom);
        pictures.push_back(magnifiedByRow(reference, zoom, kGradient));
        pictures.push_back(magnifiedByRow(reference, zoom, -kGradient));
    }
    const std::vector<RowBandMagnification> readings =
        estimateFramesInRowBands(estimator, pictures, slices);
    const double rows = reference.rows;
    for (int z = 0; z < zooms; ++z) {
        SlicePositions positions(slices.size(), kMiddle);
        for (size_t b = 0; b < slices.size(); ++b) {
            // Each reading is zoom (1 + gradient (y - H / 2) / H) at the row position y it
            // stands for; the difference of the two takes out what the resampling does to both
            // alike.
            const double up = readings[2 * z].scale[b];
            const double down = readings[2 * z + 1].scale[b];
            if (!std::isfinite(up) || !std::isfinite(down) || slices[b].count <= 0) {
                continue;
            }
            const double y = rows * kHalf + (up - down) * rows / (2.0 * kGradient * table.zooms[z]);
            const double within = (y - slices[b].first) / slices[b].count;
            positions[b] = std::min(1.0, std::max(0.0, within));
        }
        table.positions.push_back(positions);
    }
    return table;
}

}  // namespace fsc_video
