// SPDX-License-Identifier: Apache-2.0
// Rendered frames against a known zoom: a scene of two small bright spots at known places,
// whose images must land where magnification about the frame's centre puts them, row by row,
// and where a shaking camera's pose moves them; and the sensor noise, seeded and of the
// asked-for spread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "simulate/render/Renderer.h"

namespace fsc_video {
namespace {

const cv::Size kFrame(64, 48);       // centre (32, 24), frame pixels
constexpr double kSpotSigma = 1.2;   // frame pixels
constexpr double kSpotPeak = 200.0;  // grey levels

struct Point {
    double x;
    double y;
};

// A dark scene with Gaussian spots centred at the given frame positions.
Scene spotScene(const std::vector<Point>& spots) {
    const int margin = sceneMargin(kFrame);
    cv::Mat fine((kFrame.height + 2 * margin) * kSupersample,
                 (kFrame.width + 2 * margin) * kSupersample, CV_32F);
    for (int fy = 0; fy < fine.rows; ++fy) {
        for (int fx = 0; fx < fine.cols; ++fx) {
            const double x = (fx + 0.5) / kSupersample - margin;  // frame pixels
            const double y = (fy + 0.5) / kSupersample - margin;
            double value = 0.0;
            for (const Point& spot : spots) {
                const double d2 = (x - spot.x) * (x - spot.x) + (y - spot.y) * (y - spot.y);
                value += kSpotPeak * std::exp(-d2 / (2.0 * kSpotSigma * kSpotSigma));
            }
            fine.at<float>(fy, fx) = static_cast<float>(value);
        }
    }
    return Scene(fine, kFrame, margin);
}

// Intensity centroid, in frame pixels, of the frame within `radius` of `near`.
Point centroid(const cv::Mat& frame, Point near, int radius) {
    double sum = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (int y = static_cast<int>(near.y) - radius; y <= static_cast<int>(near.y) + radius; ++y) {
        for (int x = static_cast<int>(near.x) - radius; x <= static_cast<int>(near.x) + radius;
             ++x) {
            const double v = frame.at<uint8_t>(y, x);
            sum += v;
            sx += v * (x + 0.5);
            sy += v * (y + 0.5);
        }
    }
    return Point{sx / sum, sy / sum};
}

TEST(RenderFrameTest, SpotsLandWhereMagnificationAboutTheCentrePutsThem) {
    struct Case {
        const char* what;
        Point spot;      // in the scene, frame pixels
        double topM;     // magnification of rows 0 to 23
        double bottomM;  // magnification of rows 24 to 47
        Point expected;  // centre + (spot - centre) x the magnification of its rows
    };
    const Case cases[] = {
        {"the scene as it is at 1.0", {44.0, 32.0}, 1.0, 1.0, {44.0, 32.0}},
        {"a still zoom of 1.5", {44.0, 32.0}, 1.5, 1.5, {50.0, 36.0}},
        {"a zoom below 1.0", {44.0, 32.0}, 0.9, 0.9, {42.8, 31.2}},
        // Rows differ: a spot in the lower rows takes only their magnification.
        {"lower rows at 1.25, upper at 1.0", {44.0, 36.0}, 1.0, 1.25, {47.0, 39.0}},
        {"upper rows at 1.0, lower at 1.25", {20.0, 10.0}, 1.0, 1.25, {20.0, 10.0}},
    };
    for (const Case& c : cases) {
        const Scene scene = spotScene({c.spot});
        std::vector<double> rows(kFrame.height, c.topM);
        std::fill(rows.begin() + kFrame.height / 2, rows.end(), c.bottomM);
        const cv::Mat frame = renderFrame(scene, rows, 0.0, 1);
        ASSERT_EQ(frame.type(), CV_8UC1);
        ASSERT_EQ(frame.size(), kFrame);
        const Point found = centroid(frame, c.expected, 7);
        EXPECT_NEAR(found.x, c.expected.x, 0.03) << c.what;
        EXPECT_NEAR(found.y, c.expected.y, 0.03) << c.what;
    }
}

TEST(RenderFrameTest, SpotsLandWhereTheCameraPoseMovesThem) {
    // A scene point s is seen at c + m (R(angle) (s - c) + (dx, dy)), c = (32, 24), every row
    // at one pose and magnification.
    struct Case {
        const char* what;
        Point spot;
        double m;
        CameraPose pose;
        Point expected;
    };
    const Case cases[] = {
        {"a shift at 1.0", {44.0, 32.0}, 1.0, {3.0, -2.0, 0.0}, {47.0, 30.0}},
        // c + 1.5 ((12, 8) + (2, 0)) = (32 + 21, 24 + 12).
        {"a shift magnified with the picture", {44.0, 32.0}, 1.5, {2.0, 0.0, 0.0}, {53.0, 36.0}},
        // 12 pixels right of the centre turned by 0.1 rad: (12 cos 0.1, 12 sin 0.1) =
        // (11.940050, 1.198001), downwards on the frame.
        {"a turn about the centre", {44.0, 24.0}, 1.0, {0.0, 0.0, 0.1}, {43.940050, 25.198001}},
        // Above the centre by 10, turned by -0.05 rad: (-10 sin 0.05, -10 cos 0.05) =
        // (-0.499792, -9.987503), then shifted by (1, 1) and magnified by 1.2:
        // (32 + 1.2 x 0.500208, 24 + 1.2 x -8.987503) = (32.600250, 13.214997).
        {"turned, shifted and magnified",
         {32.0, 14.0},
         1.2,
         {1.0, 1.0, -0.05},
         {32.600250, 13.214997}},
    };
    for (const Case& c : cases) {
        const Scene scene = spotScene({c.spot});
        const std::vector<double> rows(kFrame.height, c.m);
        const std::vector<CameraPose> poses(kFrame.height, c.pose);
        cv::Mat frame;
        renderNoiseless(scene, rows, poses).convertTo(frame, CV_8U);
        const Point found = centroid(frame, c.expected, 7);
        EXPECT_NEAR(found.x, c.expected.x, 0.03) << c.what;
        EXPECT_NEAR(found.y, c.expected.y, 0.03) << c.what;
    }
    // A pose at rest renders what the still camera renders, to the grey level.
    const Scene chart = makeChart(kFrame);
    const std::vector<double> rows(kFrame.height, 1.01);
    cv::Mat still;
    cv::Mat rest;
    renderNoiseless(chart, rows).convertTo(still, CV_8U);
    renderNoiseless(chart, rows, std::vector<CameraPose>(kFrame.height)).convertTo(rest, CV_8U);
    EXPECT_LE(cv::norm(still, rest, cv::NORM_INF), 1.0);
}

TEST(RenderFrameTest, NoiseIsSeededWithTheAskedSpread) {
    const Scene scene = makeChart(kFrame);
    const cv::Mat noiseless = renderNoiseless(scene, std::vector<double>(kFrame.height, 1.01));
    cv::Mat clean;
    noiseless.convertTo(clean, CV_8U);
    EXPECT_EQ(cv::norm(renderStill(scene, 1.01, 0.0, 1), clean, cv::NORM_INF), 0.0);
    const cv::Mat first = addSensorNoise(noiseless, 4.0, 7);
    EXPECT_EQ(cv::norm(first, renderStill(scene, 1.01, 4.0, 7), cv::NORM_INF), 0.0);
    // A frame of the lens at rest reuses the noiseless picture: noise must not build up in it.
    const cv::Mat second = addSensorNoise(noiseless, 4.0, 8);
    EXPECT_GT(cv::norm(first, second, cv::NORM_INF), 0.0);
    for (const cv::Mat& noisy : {first, second}) {
        cv::Mat difference;
        cv::subtract(noisy, clean, difference, cv::noArray(), CV_32F);
        cv::Scalar mean;
        cv::Scalar deviation;
        cv::meanStdDev(difference, mean, deviation);
        // 3072 samples: the spread is within a few percent of 4 (rounding to whole levels adds
        // about 1/6 to the variance); the chart keeps clear of 0 and 255, so nothing clips.
        EXPECT_NEAR(deviation[0], 4.0, 0.25);
        EXPECT_NEAR(mean[0], 0.0, 0.25);
    }
}

}  // namespace
}  // namespace fsc_video
