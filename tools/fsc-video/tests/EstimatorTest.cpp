// SPDX-License-Identifier: Apache-2.0
// The magnification estimator against zooms it did not make: still frames of the built-in
// chart rendered by the renderer at a known magnification (its own supersampled resampling,
// independent of the registration), and a picture without texture, which it must refuse.
#include <gtest/gtest.h>
#include <math.h>

#include "Units.h"
#include "measure/estimator/MagnificationEstimator.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"

namespace {

using fsc_tools::kPpm;

TEST(Estimator, RecoversAKnownZoomWithinFiftyMillionthsInEveryBand) {
    // The default frame size and noise of simulate; 1.02 is the zoom the estimator's goal
    // names, 0.99375 the scale of af_table_start against dac_Inf (a frame smaller than the
    // reference, its edges showing scene the reference lacks).
    const fsc_video::Scene scene = fsc_video::makeChart(cv::Size(1280, 720));
    const cv::Mat reference = fsc_video::renderStill(scene, 1.0, 1.0, 11);
    const fsc_video::MagnificationEstimator estimator(reference);
    for (double zoom : {1.02, 0.99375}) {
        const fsc_video::Magnification m =
            estimator.estimate(fsc_video::renderStill(scene, zoom, 1.0, 12));
        ASSERT_TRUE(m.converged) << m.failure;
        for (int b = 0; b < fsc_video::kBandCount; ++b) {
            EXPECT_NEAR(m.scale[b], zoom, zoom * 50.0 / kPpm)
                << fsc_video::kBandNames[b] << " band, zoom " << zoom;
        }
    }
}

TEST(Estimator, RefusesAPictureWithoutTexture) {
    const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(128));
    const fsc_video::MagnificationEstimator estimator(flat);
    const fsc_video::Magnification m = estimator.estimate(flat);
    EXPECT_FALSE(m.converged);
    EXPECT_FALSE(m.failure.empty());
}

}  // namespace
