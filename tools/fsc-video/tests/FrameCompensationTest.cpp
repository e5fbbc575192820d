// SPDX-License-Identifier: Apache-2.0
// The geometry of the warp and the crop against closed forms worked out by hand. Frames are
// ramps (each pixel holds its own column or row), which bilinear resampling reproduces
// exactly, so every output pixel shows the source coordinate it was taken from.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "compensate/FrameCompensation.h"
#include "pairing/QueriedFrames.h"

namespace {

constexpr int kWidth = 321;  // odd sizes: the centre falls on a pixel, (160, 180)
constexpr int kHeight = 361;
// Pixels: OpenCV's bilinear resampling places its samples on a grid of 1/32 pixel, so an
// output pixel shows its source coordinate to within half of that.
constexpr double kTolerance = 1.0 / 64.0 + 1e-4;

cv::Mat ramp(bool columns) {
    cv::Mat image(kHeight, kWidth, CV_32FC1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.at<float>(y, x) = static_cast<float>(columns ? x : y);
        }
    }
    return image;
}

// Scales growing linearly from 1.0 at the top edge by 2000 millionths per boundary to 1.036 at
// the bottom edge, so that scale = 1 + 0.036 u / H with u = row + 0.5; maxScale 1.05.
fsc_video::QueriedFrame linearFrame() {
    fsc_video::QueriedFrame q;
    for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
        q.scaleList.scaleList[i] = 1000000 + 2000 * i;
    }
    q.maxScale = 1.05f;
    q.frame = {0, 10000, kWidth, kHeight, 0, 0, kWidth, kHeight, kWidth, kHeight};
    q.hasGeometry = true;
    return q;
}

TEST(FrameCompensation, WarpTakesEachOutputRowFromTheSourceRowWhoseScaleItUndoes) {
    // Output row y shows the height the scene has at maxScale M; the source row rho holds it
    // when rho - c = s(rho) / M * (y - c). With s = 1 + k u / H and u = rho + 0.5 this is
    // linear in u: u = (c + 0.5 + (y - c) / M) / (1 - k (y - c) / (H M)). The output row's
    // own scale s(y) instead of s(rho) would be off by up to 0.14 rows here.
    const fsc_video::QueriedFrame q = linearFrame();
    const double m = static_cast<double>(q.maxScale);
    const double k = 0.036;
    const double cy = (kHeight - 1) * 0.5;
    const double cx = (kWidth - 1) * 0.5;
    cv::Mat columns;
    cv::Mat rows;
    fsc_video::warpFrame(ramp(true), q, columns);
    fsc_video::warpFrame(ramp(false), q, rows);
    for (int y : {0, 1, 90, 180, 270, kHeight - 1}) {
        const double u = (cy + 0.5 + (y - cy) / m) / (1.0 - k * (y - cy) / (kHeight * m));
        const double factor = (1.0 + k * u / kHeight) / m;
        const fsc_video::RowSource source = fsc_video::warpRowSource(q, kHeight, y);
        // The solver's four fixed-point steps leave under a millionth of a row.
        EXPECT_NEAR(source.row, u - 0.5, 1e-5) << "row " << y;
        EXPECT_NEAR(source.factor, factor, 1e-9) << "row " << y;
        EXPECT_NEAR(rows.at<float>(y, 0), u - 0.5, kTolerance) << "row " << y;
        EXPECT_NEAR(rows.at<float>(y, kWidth - 1), u - 0.5, kTolerance) << "row " << y;
        for (int x : {0, 40, 160, kWidth - 1}) {
            EXPECT_NEAR(columns.at<float>(y, x), cx + factor * (x - cx), kTolerance)
                << "row " << y << ", column " << x;
        }
    }
}

TEST(FrameCompensation, CropScalesTheInputCropRectangleBackToTheFullFrame) {
    // Input crop rectangle left 10.5, top 4.25, 300 x 340.5 pixels, in 1/256 pixel. Output
    // pixel x (centre x + 0.5 in edge coordinates) comes from left + (x + 0.5) * 300 / 321 in
    // edge coordinates, half a pixel less in pixel-index coordinates.
    fsc_video::QueriedFrame q = linearFrame();
    q.crop.inputCropLeft = 2688;
    q.crop.inputCropTop = 1088;
    q.crop.inputCropWidth = 76800;
    q.crop.inputCropHeight = 87168;
    cv::Mat columns;
    cv::Mat rows;
    fsc_video::cropFrame(ramp(true), q, columns);
    fsc_video::cropFrame(ramp(false), q, rows);
    for (int i : {0, 100, 320}) {
        EXPECT_NEAR(columns.at<float>(7, i), 10.5 + (i + 0.5) * 300.0 / kWidth - 0.5, kTolerance);
        EXPECT_NEAR(rows.at<float>(i, 7), 4.25 + (i + 0.5) * 340.5 / kHeight - 0.5, kTolerance);
    }
}

}  // namespace
