// SPDX-License-Identifier: Apache-2.0
// The registration in strips against OpenCV's own cv::findTransformECC, which holds the whole
// Jacobian: on the rendered chart at a known zoom, the whole frame and a band of it, with the
// fine and the coarse pre-smoothing, and from a start some pixels off, both must end on the same
// warp and the same correlation, bit for bit.
#include <gtest/gtest.h>
#include <string.h>

#include <opencv2/video/tracking.hpp>

#include "estimator/EccRegistration.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"

namespace {

TEST(EccRegistration, EndsOnOpenCvsWarpAndCorrelationBitForBit) {
    const fsc_video::Scene scene = fsc_video::makeChart(cv::Size(640, 360));
    cv::Mat reference;
    fsc_video::renderStill(scene, 1.0, 1.0, 3).convertTo(reference, CV_32F);
    cv::Mat frame;
    fsc_video::renderStill(scene, 1.015, 1.0, 4).convertTo(frame, CV_32F);
    const cv::Mat mask = cv::Mat::ones(reference.size(), CV_8U);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 8, 1e-9);
    for (int filter : {1, 5}) {
        const fsc_video::EccImage image = fsc_video::prepareEccImage(reference, mask, filter);
        for (int first : {0, 150}) {
            const int rows = first == 0 ? frame.rows : 72;
            const cv::Mat band = frame.rowRange(first, first + rows);
            cv::Mat opencv = (cv::Mat_<float>(2, 3) << 0.99f, 0.0f, 2.5f, 0.0f, 0.99f,
                              static_cast<float>(first) + 1.5f);
            cv::Mat strips = opencv.clone();
            const double expected = cv::findTransformECC(band, reference, opencv, cv::MOTION_AFFINE,
                                                         criteria, mask, filter);
            const double got = fsc_video::registerEcc(band, image, strips, criteria, filter);
            EXPECT_EQ(got, expected) << "filter " << filter << ", rows from " << first;
            EXPECT_EQ(memcmp(strips.data, opencv.data, 6 * sizeof(float)), 0)
                << "filter " << filter << ", rows from " << first << ": " << strips << " against "
                << opencv;
            EXPECT_NEAR(opencv.at<float>(0, 0), 1.0 / 1.015, 1e-3);  // it did register
        }
    }
}

}  // namespace
