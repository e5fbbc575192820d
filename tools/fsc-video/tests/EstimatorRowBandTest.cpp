// SPDX-License-Identifier: Apache-2.0
// The estimator in row bands of the caller's choosing: the rows of the library's 18 slices
// worked out by hand, and a frame whose rows the renderer magnified along a ramp (a lens
// moving during the readout) measured in each slice's band against the mean of its rows'
// factors, with the floor of every band measured as for the three bands.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/Units.h"
#include "estimator/MagnificationEstimator.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"

namespace {

using fsc_common::kPpm;
constexpr int kSlices = 18;  // the library's slices: 19 boundary scales

TEST(EstimatorRowBands, SliceBandsTileTheFrameBetweenTheLibrarysBoundaries) {
    struct Case {
        const char* what;
        int height;
        int band;
        int first;
        int count;
    };
    const Case cases[] = {
        // 1080 / 18 = 60 rows a band.
        {"1080p, first band", 1080, 0, 0, 60},
        {"1080p, last band", 1080, 17, 1020, 60},
        // 720 / 18 = 40.
        {"720p, band 9", 720, 9, 360, 40},
        // 721 rows: band 9 from 9 x 721 / 18 = 360.5 -> 360 to 10 x 721 / 18 = 400.6 -> 400;
        // band 17 from 680.9 -> 680 to 721: 41 rows.
        {"odd 721, band 9", 721, 9, 360, 40},
        {"odd 721, last band", 721, 17, 680, 41},
        // Fewer rows than bands: at least one row each.
        {"10 rows, band 3", 10, 3, 1, 1},
    };
    for (const Case& c : cases) {
        const fsc_video::BandRows rows = fsc_video::sliceBandRows(c.band, kSlices, c.height);
        EXPECT_EQ(rows.first, c.first) << c.what;
        EXPECT_EQ(rows.count, c.count) << c.what;
    }
}

TEST(EstimatorRowBands, EachSliceBandMeasuresTheMeanOfItsRowsOnARamp) {
    // Rows magnified from 1.0 at the top to 1.01 at the bottom, linearly in the row (as a lens
    // moving through the readout of a frame of the pull makes them): band k's rows have the
    // mean factor of its middle row position. The size of the pull the timing fit measures,
    // 40 rows a band.
    const cv::Size size(1280, 720);
    const fsc_video::Scene scene = fsc_video::makeChart(size);
    const cv::Mat reference = fsc_video::renderStill(scene, 1.0, 1.0, 11);
    std::vector<double> rows(size.height);
    for (int r = 0; r < size.height; ++r) {
        rows[r] = 1.0 + 0.01 * r / (size.height - 1);
    }
    const cv::Mat frame = fsc_video::renderFrame(scene, rows, 1.0, 12);
    const fsc_video::MagnificationEstimator estimator(reference);
    const std::vector<fsc_video::BandRows> bands = fsc_video::sliceBands(kSlices, size.height);
    const fsc_video::RowBandMagnification m = estimator.estimateRowBands(frame, bands);
    ASSERT_TRUE(m.converged) << m.failure;
    ASSERT_EQ(m.scale.size(), bands.size());
    const std::vector<double> floor =
        fsc_video::rowBandNoiseFloor(estimator, reference, bands, 1.0, fsc_video::kFloorCopies);
    for (size_t b = 0; b < bands.size(); ++b) {
        const double middleRow = bands[b].first + (bands[b].count - 1) / 2.0;
        const double expected = 1.0 + 0.01 * middleRow / (size.height - 1);
        // Within 150 ppm: the estimator's 50 ppm on a uniform zoom, and twice as much again
        // for the 555 ppm spread inside a band of 40 rows, which an affine model follows only
        // on average, and on fewer rows than the three bands have. The floor, with noise of
        // the frame's own sigma, is far below.
        EXPECT_NEAR(m.scale[b], expected, 150.0 / kPpm) << "band " << b;
        EXPECT_FALSE(std::isnan(floor[b])) << "band " << b;
        EXPECT_LT(floor[b], 50.0) << "band " << b;
    }
}

}  // namespace
