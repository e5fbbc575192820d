// SPDX-License-Identifier: Apache-2.0
// Warp and crop of one frame (see FrameCompensation.h).
#include "compensate/FrameCompensation.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "common/Units.h"

namespace fsc_video {
namespace {

using fsc_common::kScaleUnit;
using fsc_common::kSubPixelFactor;
constexpr double kHalf = 0.5;
constexpr int kSliceCount = FSC_SCALE_LIST_COUNT - 1;  // 18 row slices between 19 boundaries
// Fixed-point steps for the source row: each step shrinks the error by the change of scale
// across the distance moved (below 1/10 even for a fast move), so four leave none to see.
constexpr int kRowIterations = 4;
// Output rows warped from one pair of band maps: 2 x 4 bytes per pixel, 120 KB at 1920 columns,
// enough rows that a band's cv::remap call costs little beside its pixels, and few enough that
// the maps of every OpenCV thread at once stay small (15 threads: 3.7 MB at 3840 columns; 16
// rows took twice that, and warped no faster on fsc-video-bench).
constexpr int kWarpBandRows = 8;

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

RowSource warpRowSourceAt(const QueriedFrame& queried, int height, double y) {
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

RowSource warpRowSource(const QueriedFrame& queried, int height, int y) {
    return warpRowSourceAt(queried, height, y);
}

namespace {

// A plane's pixel-index coordinate along one axis and the input image's: input = origin +
// (plane + 0.5) * step - 0.5, step the input pixels per plane pixel. The whole input at its
// own size is the identity, kept exact.
struct Axis {
    double origin = 0.0;
    double step = 1.0;
    bool identity = true;
    double toInput(double plane) const {
        return identity ? plane : origin + (plane + kHalf) * step - kHalf;
    }
    double toPlane(double input) const {
        return identity ? input : (input + kHalf - origin) / step - kHalf;
    }
};

void axesOf(const FrameGeometry& geometry, cv::Size size, Axis& x, Axis& y) {
    const bool whole =
        geometry.shown == cv::Rect2d(0.0, 0.0, geometry.input.width, geometry.input.height) &&
        size == geometry.input;
    x = Axis{geometry.shown.x, geometry.shown.width / size.width, whole};
    y = Axis{geometry.shown.y, geometry.shown.height / size.height, whole};
}

}  // namespace

void buildWarpMaps(const QueriedFrame& queried, const FrameGeometry& geometry, cv::Size size,
                   cv::Range rows, WarpMaps& maps) {
    maps.x.create(rows.size(), size.width, CV_32FC1);
    maps.y.create(rows.size(), size.width, CV_32FC1);
    Axis axisX;
    Axis axisY;
    axesOf(geometry, size, axisX, axisY);
    const double inputCentreX = (geometry.input.width - 1) * kHalf;
    const float centreX = static_cast<float>((size.width - 1) * kHalf);
    for (int y = rows.start; y < rows.end; ++y) {
        const RowSource source = warpRowSourceAt(queried, geometry.input.height, axisY.toInput(y));
        const float factor = static_cast<float>(source.factor);
        // Column x samples input column cx + factor * (u - cx) of its input column u,
        // back in plane columns: a straight line in x of slope `factor`.
        const float offset =
            axisX.identity
                ? centreX - factor * centreX
                : static_cast<float>(axisX.toPlane(
                      inputCentreX + source.factor * (axisX.toInput(0.0) - inputCentreX)));
        float* mapX = maps.x.ptr<float>(y - rows.start);
        float* mapY = maps.y.ptr<float>(y - rows.start);
        const float row = static_cast<float>(axisY.toPlane(source.row));
        for (int x = 0; x < size.width; ++x) {
            mapX[x] = offset + factor * static_cast<float>(x);
            mapY[x] = row;
        }
    }
}

void warpPlane(const cv::Mat& in, const QueriedFrame& queried, const FrameGeometry& geometry,
               cv::Mat& out) {
    out.create(in.size(), in.type());
    CV_Assert(out.data != in.data);
    const int bands = (in.rows + kWarpBandRows - 1) / kWarpBandRows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        WarpMaps maps;
        for (int band = range.start; band < range.end; ++band) {
            const cv::Range rows(band * kWarpBandRows,
                                 std::min(in.rows, (band + 1) * kWarpBandRows));
            buildWarpMaps(queried, geometry, in.size(), rows, maps);
            // Each output pixel is interpolated from its own map entry: a band's rows come out
            // as those of the whole plane's maps would give them.
            cv::Mat target = out.rowRange(rows);
            cv::remap(in, target, maps.x, maps.y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        }
    });
}

void warpFrame(const cv::Mat& in, const QueriedFrame& queried, cv::Mat& out) {
    warpPlane(in, queried, wholeInput(in.size()), out);
}

void cropPlane(const cv::Mat& in, const QueriedFrame& queried, const FrameGeometry& geometry,
               cv::Mat& out) {
    // Output pixel centre x + 0.5 (edge coordinates) comes from left + (x + 0.5) * width / W
    // of the input; half a pixel back gives pixel-index coordinates.
    const FSC_CROP_RESULT_STRUCT& crop = queried.crop;
    const double left = crop.inputCropLeft / kSubPixelFactor;
    const double top = crop.inputCropTop / kSubPixelFactor;
    Axis axisX;
    Axis axisY;
    axesOf(geometry, in.size(), axisX, axisY);
    cv::Matx23d map;
    if (axisX.identity) {
        const double sx = crop.inputCropWidth / kSubPixelFactor / in.cols;
        const double sy = crop.inputCropHeight / kSubPixelFactor / in.rows;
        map = cv::Matx23d(sx, 0.0, left + kHalf * sx - kHalf, 0.0, sy, top + kHalf * sy - kHalf);
    } else {
        // Plane column x shows input column u; the crop samples input column
        // left + (u + 0.5) * kx - 0.5 there, kx the crop's width over the input's; back in
        // plane columns that is a straight line in x of slope kx (rows likewise).
        const double kx = crop.inputCropWidth / kSubPixelFactor / geometry.input.width;
        const double ky = crop.inputCropHeight / kSubPixelFactor / geometry.input.height;
        const double x0 = axisX.toPlane(left + (axisX.toInput(0.0) + kHalf) * kx - kHalf);
        const double y0 = axisY.toPlane(top + (axisY.toInput(0.0) + kHalf) * ky - kHalf);
        map = cv::Matx23d(kx, 0.0, x0, 0.0, ky, y0);
    }
    cv::warpAffine(in, out, map, in.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
}

void cropFrame(const cv::Mat& in, const QueriedFrame& queried, cv::Mat& out) {
    cropPlane(in, queried, wholeInput(in.size()), out);
}

}  // namespace fsc_video
