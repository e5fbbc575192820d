// SPDX-License-Identifier: Apache-2.0
// Warp and crop of one frame (see FrameCompensation.h).
#include "compensate/FrameCompensation.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "Units.h"

namespace fsc_video {
namespace {

using fsc_tools::kScaleUnit;
using fsc_tools::kSubPixelFactor;
constexpr double kHalf = 0.5;
constexpr int kSliceCount = FSC_SCALE_LIST_COUNT - 1;  // 18 row slices between 19 boundaries
// Fixed-point steps for the source row: each step shrinks the error by the change of scale
// across the distance moved (below 1/10 even for a fast move), so four leave none to see.
constexpr int kRowIterations = 4;

}  // namespace

double rowScale(const QueriedFrame& queried, int height, double row) {
    const double fraction = (row + kHalf) / height;
    const double position = std::clamp(fraction * kSliceCount, 0.0, double{kSliceCount});
    const int lower = std::min(static_cast<int>(position), kSliceCount - 1);
    const double weight = position - lower;
    const double a = queried.scaleList.scaleList[lower];
    const double b = queried.scaleList.scaleList[lower + 1];
    return (a + (b - a) * weight) / kScaleUnit;
}

RowSource warpRowSource(const QueriedFrame& queried, int height, int y) {
    const double centre = (height - 1) * kHalf;
    const double maxScale = queried.maxScale;
    RowSource source;
    source.row = y;
    for (int i = 0; i < kRowIterations; ++i) {
        source.factor = rowScale(queried, height, source.row) / maxScale;
        source.row = centre + source.factor * (y - centre);
    }
    source.factor = rowScale(queried, height, source.row) / maxScale;
    return source;
}

void buildWarpMaps(const QueriedFrame& queried, cv::Size size, WarpMaps& maps) {
    maps.x.create(size, CV_32FC1);
    maps.y.create(size, CV_32FC1);
    const float centreX = static_cast<float>((size.width - 1) * kHalf);
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const RowSource source = warpRowSource(queried, size.height, y);
            const float factor = static_cast<float>(source.factor);
            const float offset = centreX - factor * centreX;
            float* mapX = maps.x.ptr<float>(y);
            float* mapY = maps.y.ptr<float>(y);
            const float row = static_cast<float>(source.row);
            for (int x = 0; x < size.width; ++x) {
                mapX[x] = offset + factor * static_cast<float>(x);
                mapY[x] = row;
            }
        }
    });
}

void warpFrame(const cv::Mat& in, const QueriedFrame& queried, WarpMaps& maps, cv::Mat& out) {
    buildWarpMaps(queried, in.size(), maps);
    cv::remap(in, out, maps.x, maps.y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

void cropFrame(const cv::Mat& in, const QueriedFrame& queried, cv::Mat& out) {
    // Output pixel centre x + 0.5 (edge coordinates) comes from left + (x + 0.5) * width / W
    // of the input; half a pixel back gives pixel-index coordinates.
    const FSC_CROP_RESULT_STRUCT& crop = queried.crop;
    const double left = crop.inputCropLeft / kSubPixelFactor;
    const double top = crop.inputCropTop / kSubPixelFactor;
    const double sx = crop.inputCropWidth / kSubPixelFactor / in.cols;
    const double sy = crop.inputCropHeight / kSubPixelFactor / in.rows;
    const cv::Matx23d map(sx, 0.0, left + kHalf * sx - kHalf, 0.0, sy, top + kHalf * sy - kHalf);
    cv::warpAffine(in, out, map, in.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
}

}  // namespace fsc_video
