// SPDX-License-Identifier: Apache-2.0
// ECC registration with a prepared reference (see EccRegistration.h).
//
// The six affine parameters are taken in cv::findTransformECC's order, p = (a00, a10, a01,
// a11, tx, ty), so that the Jacobian of the warped image at a band pixel (x, y) is
// (gx x, gy x, gx y, gy y, gx, gy), g the reference's gradient there. Every sum of a step is a
// sum over the band's pixels of products of gx, gy, the image, the band and powers of x and y
// up to two: each row gathers its sums over x, and multiplies them by its y once.
#include "measure/estimator/EccRegistration.h"

#include <math.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace fsc_video {
namespace {

constexpr int kParameters = 6;
constexpr float kHalfDifference = 0.5f;
constexpr double kSubpixelSteps = 32.0;  // interpolation positions per pixel
constexpr double kHalfPixel = 0.5;       // central difference: (f(x + 1) - f(x - 1)) / 2

// Per parameter: which gradient it multiplies (0 gx, 1 gy), and the powers of x and y.
constexpr int kGradientOf[kParameters] = {0, 1, 0, 1, 0, 1};
constexpr int kXPowerOf[kParameters] = {1, 1, 0, 0, 0, 0};
constexpr int kYPowerOf[kParameters] = {0, 0, 1, 1, 0, 0};
constexpr int kPowers = 3;  // 0, 1, 2

// The values the projections take: the warped image, the band, and one (the Jacobian's sum).
enum Value { kImage = 0, kBand = 1, kOne = 2, kValues = 3 };

// The sums of one step over the pixels that count.
struct StepSums {
    double count = 0.0;
    double image = 0.0;
    double band = 0.0;
    double imageSquares = 0.0;
    double bandSquares = 0.0;
    double products = 0.0;
    // [gradient pair: gx gx, gx gy, gy gy][power of x][power of y]
    double hessian[3][kPowers][kPowers] = {};
    // [gradient][value][power of x][power of y]
    double projection[2][kValues][2][2] = {};
};

// One row of the band: its sums over x, multiplied by the row's y into `sums`.
void gatherRow(const float* band, int columns, double y, const cv::Matx23d& w,
               const EccReference& r, StepSums& sums) {
    const int lastColumn = r.image.cols - 1;
    const int lastRow = r.image.rows - 1;
    const double u0 = w(0, 1) * y + w(0, 2);
    const double v0 = w(1, 1) * y + w(1, 2);
    double count = 0.0;
    double image = 0.0;
    double bandSum = 0.0;
    double imageSquares = 0.0;
    double bandSquares = 0.0;
    double products = 0.0;
    double h[3][kPowers] = {};
    double q[2][kValues][2] = {};
    for (int column = 0; column < columns; ++column) {
        const double x = column;
        const double u = u0 + w(0, 0) * x;
        const double v = v0 + w(1, 0) * x;
        // A pixel counts where its nearest reference pixel lies inside, as OpenCV's mask warps;
        // a bilinear neighbour outside takes zero, as OpenCV's constant border gives.
        if (!(u >= -kHalfPixel && u < lastColumn + kHalfPixel && v >= -kHalfPixel &&
              v < lastRow + kHalfPixel)) {
            continue;
        }
        const int left = static_cast<int>(std::floor(u));
        const int top = static_cast<int>(std::floor(v));
        // Interpolated at the nearest 1/32 pixel, as OpenCV's warps interpolate.
        const double fx = std::round((u - left) * kSubpixelSteps) / kSubpixelSteps;
        const double fy = std::round((v - top) * kSubpixelSteps) / kSubpixelSteps;
        const double w00 = (1.0 - fx) * (1.0 - fy);
        const double w01 = fx * (1.0 - fy);
        const double w10 = (1.0 - fx) * fy;
        const double w11 = fx * fy;
        const bool inside = left >= 0 && top >= 0 && left < lastColumn && top < lastRow;
        auto at = [&](const cv::Mat& m) {
            if (inside) {
                const float* upper = m.ptr<float>(top);
                const float* lower = m.ptr<float>(top + 1);
                return w00 * upper[left] + w01 * upper[left + 1] + w10 * lower[left] +
                       w11 * lower[left + 1];
            }
            auto pixel = [&](int row, int column) {
                return row >= 0 && row <= lastRow && column >= 0 && column <= lastColumn
                           ? static_cast<double>(m.ptr<float>(row)[column])
                           : 0.0;
            };
            return w00 * pixel(top, left) + w01 * pixel(top, left + 1) +
                   w10 * pixel(top + 1, left) + w11 * pixel(top + 1, left + 1);
        };
        const double i = at(r.image);
        const double g[2] = {at(r.gradientX), at(r.gradientY)};
        const double t = band[column];
        count += 1.0;
        image += i;
        bandSum += t;
        imageSquares += i * i;
        bandSquares += t * t;
        products += i * t;
        const double pairs[3] = {g[0] * g[0], g[0] * g[1], g[1] * g[1]};
        for (int p = 0; p < 3; ++p) {
            h[p][0] += pairs[p];
            h[p][1] += pairs[p] * x;
            h[p][2] += pairs[p] * x * x;
        }
        for (int k = 0; k < 2; ++k) {
            const double values[kValues] = {g[k] * i, g[k] * t, g[k]};
            for (int value = 0; value < kValues; ++value) {
                q[k][value][0] += values[value];
                q[k][value][1] += values[value] * x;
            }
        }
    }
    sums.count += count;
    sums.image += image;
    sums.band += bandSum;
    sums.imageSquares += imageSquares;
    sums.bandSquares += bandSquares;
    sums.products += products;
    const double yPowers[kPowers] = {1.0, y, y * y};
    for (int p = 0; p < 3; ++p) {
        for (int xp = 0; xp < kPowers; ++xp) {
            for (int yp = 0; xp + yp < kPowers; ++yp) {
                sums.hessian[p][xp][yp] += h[p][xp] * yPowers[yp];
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int value = 0; value < kValues; ++value) {
            for (int xp = 0; xp < 2; ++xp) {
                for (int yp = 0; xp + yp < 2; ++yp) {
                    sums.projection[k][value][xp][yp] += q[k][value][xp] * yPowers[yp];
                }
            }
        }
    }
}

// The Jacobian's projection of one value, per parameter.
cv::Vec<double, kParameters> projected(const StepSums& s, Value value) {
    cv::Vec<double, kParameters> out;
    for (int k = 0; k < kParameters; ++k) {
        out[k] = s.projection[kGradientOf[k]][value][kXPowerOf[k]][kYPowerOf[k]];
    }
    return out;
}

void smooth(const cv::Mat& in, cv::Mat& out, int filterSize) {
    if (filterSize > 1) {
        cv::GaussianBlur(in, out, cv::Size(filterSize, filterSize), 0, 0);
    } else {
        out = in;
    }
}

}  // namespace

EccReference prepareEccReference(const cv::Mat& image, int filterSize) {
    EccReference r;
    r.filterSize = filterSize;
    smooth(image, r.image, filterSize);
    const cv::Matx13f difference(-kHalfDifference, 0.0f, kHalfDifference);
    cv::filter2D(r.image, r.gradientX, -1, difference);
    cv::filter2D(r.image, r.gradientY, -1, difference.t());
    return r;
}

double registerEcc(const cv::Mat& band, const EccReference& reference, cv::Matx23d& warp,
                   int iterations, double epsilon) {
    // The band smoothed on its own, its edge rows reflected rather than the frame's rows
    // beyond it taken in.
    cv::Mat smoothed;
    smooth(reference.filterSize > 1 ? band.clone() : band, smoothed, reference.filterSize);
    double rho = -1.0;
    double lastRho = -epsilon;
    for (int step = 1; step <= iterations && fabs(rho - lastRho) >= epsilon; ++step) {
        StepSums s;
        for (int y = 0; y < smoothed.rows; ++y) {
            gatherRow(smoothed.ptr<float>(y), smoothed.cols, y, warp, reference, s);
        }
        if (s.count < 1.0) {
            CV_Error(cv::Error::StsNoConv, "the band falls outside the reference");
        }
        const double imageMean = s.image / s.count;
        const double bandMean = s.band / s.count;
        const double imageNorm = sqrt(fmax(s.imageSquares - s.count * imageMean * imageMean, 0.0));
        const double bandNorm = sqrt(fmax(s.bandSquares - s.count * bandMean * bandMean, 0.0));
        const double correlation = s.products - s.count * imageMean * bandMean;
        cv::Matx<double, kParameters, kParameters> hessian;
        for (int k = 0; k < kParameters; ++k) {
            for (int l = 0; l < kParameters; ++l) {
                hessian(k, l) = s.hessian[kGradientOf[k] + kGradientOf[l]]
                                         [kXPowerOf[k] + kXPowerOf[l]][kYPowerOf[k] + kYPowerOf[l]];
            }
        }
        const cv::Vec<double, kParameters> jacobianSum = projected(s, kOne);
        const cv::Vec<double, kParameters> imageProjection =
            projected(s, kImage) - imageMean * jacobianSum;
        const cv::Vec<double, kParameters> bandProjection =
            projected(s, kBand) - bandMean * jacobianSum;
        const cv::Matx<double, kParameters, kParameters> inverse = hessian.inv();
        lastRho = rho;
        rho = correlation / (imageNorm * bandNorm);
        if (cvIsNaN(rho)) {
            CV_Error(cv::Error::StsNoConv, "NaN encountered.");
        }
        const cv::Vec<double, kParameters> imageProjectionHessian = inverse * imageProjection;
        const double lambdaN = imageNorm * imageNorm - imageProjection.dot(imageProjectionHessian);
        const double lambdaD = correlation - bandProjection.dot(imageProjectionHessian);
        if (lambdaD <= 0.0) {
            CV_Error(cv::Error::StsNoConv,
                     "The algorithm stopped before its convergence. The correlation is going to "
                     "be minimized. Images may be uncorrelated or non-overlapped");
        }
        const double lambda = lambdaN / lambdaD;
        const cv::Vec<double, kParameters> delta =
            inverse * (lambda * bandProjection - imageProjection);
        warp(0, 0) += delta[0];
        warp(1, 0) += delta[1];
        warp(0, 1) += delta[2];
        warp(1, 1) += delta[3];
        warp(0, 2) += delta[4];
        warp(1, 2) += delta[5];
    }
    return rho;
}

}  // namespace fsc_video
