// SPDX-License-Identifier: Apache-2.0
// ECC registration with a prepared reference (see EccRegistration.h).
//
// The six affine parameters are taken in cv::findTransformECC's order, p = (a00, a10, a01,
// a11, tx, ty), so that the Jacobian of the warped image at a band pixel (x, y) is
// (gx x, gy x, gx y, gy y, gx, gy), g the reference's gradient there. Every sum of a step is a
// sum over the band's pixels of products of gx, gy, the image, the band and powers of x and y
// up to two: each row gathers its sums over x, and multiplies them by its y once.
#include "estimator/EccRegistration.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "Progress.h"
#include "pool/WorkerPool.h"

namespace fsc_video {
namespace {

constexpr int kParameters = 6;
constexpr float kHalfDifference = 0.5f;  // central difference: (f(x + 1) - f(x - 1)) / 2
constexpr int kRowsPerWarp = 16;         // band rows warped at once
constexpr double kHalfPixel = 0.5;
constexpr int kSampleChannels = 3;  // image, gx, gy
constexpr int kLanes = 4;           // pixels of a row summed side by side in float

// Per parameter: which gradient it multiplies (0 gx, 1 gy), and the powers of x and y.
constexpr int kGradientOf[kParameters] = {0, 1, 0, 1, 0, 1};
constexpr int kXPowerOf[kParameters] = {1, 1, 0, 0, 0, 0};
constexpr int kYPowerOf[kParameters] = {0, 0, 1, 1, 0, 0};
constexpr int kPowers = 3;  // 0, 1, 2

// The values the projections take: the warped image, the band, and one (the Jacobian's sum).
enum Value { kImage = 0, kBand = 1, kOne = 2, kValues = 3 };

// The sums of one step over the pixels that count. The image and the band enter less a
// constant each (their means before the step), which keeps the float sums of a row from
// cancelling; the means and the projections are taken about the step's own means after.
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

// One row of the band as a step sees it: per pixel the reference's image and gradients
// interpolated where the warp takes it, and the band's value, all zero where the pixel does
// not count; and the column's x and x squared.
struct RowSamples {
    std::vector<float> image, gx, gy, band, x, xx;
    explicit RowSamples(int columns)
        : image(columns), gx(columns), gy(columns), band(columns), x(columns), xx(columns) {
        for (int c = 0; c < columns; ++c) {
            x[c] = static_cast<float>(c);
            xx[c] = static_cast<float>(c) * static_cast<float>(c);
        }
    }
};

// Whether band pixel (x, y) counts: its nearest reference pixel lies inside, as OpenCV's mask
// warps take it.
bool counts(const cv::Matx23d& w, double x, double y, cv::Size reference) {
    const double u = w(0, 0) * x + w(0, 1) * y + w(0, 2);
    const double v = w(1, 0) * x + w(1, 1) * y + w(1, 2);
    return u >= -kHalfPixel && u < reference.width - kHalfPixel && v >= -kHalfPixel &&
           v < reference.height - kHalfPixel;
}

// Fills `row` from row `r` of `warped` (the reference's samples warped onto the band's rows)
// and band row `y` (values `band`), less `imageShift` and `bandShift`; returns how many of its
// pixels count. Those of a row are one run of columns, the warp being affine.
int sampleRow(const cv::Mat& warped, int r, const float* band, double y, const cv::Matx23d& w,
              cv::Size reference, float imageShift, float bandShift, RowSamples& row) {
    const int columns = static_cast<int>(row.x.size());
    int first = 0;
    int end = columns;
    while (first < end && !counts(w, first, y, reference)) {
        ++first;
    }
    while (end > first && !counts(w, end - 1, y, reference)) {
        --end;
    }
    const float* samples = warped.ptr<float>(r);
    for (int c = 0; c < columns; ++c) {
        const bool in = c >= first && c < end;
        row.image[c] = in ? samples[kSampleChannels * c] - imageShift : 0.0f;
        row.gx[c] = in ? samples[kSampleChannels * c + 1] : 0.0f;
        row.gy[c] = in ? samples[kSampleChannels * c + 2] : 0.0f;
        row.band[c] = in ? band[c] - bandShift : 0.0f;
    }
    return end - first;
}

// Per term, the sum over the row of what term(at, sums) adds to sums[term], `at` reading a
// row buffer at the pixels taken: four pixels side by side in float (OpenCV's universal
// vectors), then the pixels left over one by one, each lane's sum added in double.
template <int kTerms, typename Term>
void laneSums(int columns, Term term, double (&sums)[kTerms]) {
    cv::v_float32x4 lanes[kTerms];
    for (int k = 0; k < kTerms; ++k) {
        lanes[k] = cv::v_setzero_f32();
    }
    int x = 0;
    for (; x + kLanes <= columns; x += kLanes) {
        term([x](const float* p) { return cv::v_load(p + x); }, lanes);
    }
    float rest[kTerms] = {};
    for (; x < columns; ++x) {
        term([x](const float* p) { return p[x]; }, rest);
    }
    for (int k = 0; k < kTerms; ++k) {
        sums[k] = static_cast<double>(cv::v_reduce_sum(lanes[k])) + rest[k];
    }
}

// One row's sums over x, multiplied by the row's y into `sums`.
void gatherRow(const RowSamples& row, int count, double y, StepSums& sums) {
    const int columns = static_cast<int>(row.x.size());
    const float* i = row.image.data();
    const float* t = row.band.data();
    const float* g[2] = {row.gx.data(), row.gy.data()};
    const float* x = row.x.data();
    const float* xx = row.xx.data();
    double plain[5];
    laneSums<5>(
        columns,
        [&](auto at, auto* v) {
            const auto ic = at(i);
            const auto tc = at(t);
            v[0] += ic;
            v[1] += tc;
            v[2] += ic * ic;
            v[3] += tc * tc;
            v[4] += ic * tc;
        },
        plain);
    sums.count += count;
    sums.image += plain[0];
    sums.band += plain[1];
    sums.imageSquares += plain[2];
    sums.bandSquares += plain[3];
    sums.products += plain[4];
    const double yPowers[kPowers] = {1.0, y, y * y};
    for (int p = 0; p < 3; ++p) {
        const float* a = g[p == 2 ? 1 : 0];
        const float* b = g[p == 0 ? 0 : 1];
        double h[kPowers];
        laneSums<kPowers>(
            columns,
            [&](auto at, auto* v) {
                const auto pair = at(a) * at(b);
                v[0] += pair;
                v[1] += pair * at(x);
                v[2] += pair * at(xx);
            },
            h);
        for (int xp = 0; xp < kPowers; ++xp) {
            for (int yp = 0; xp + yp < kPowers; ++yp) {
                sums.hessian[p][xp][yp] += h[xp] * yPowers[yp];
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        const float* gk = g[k];
        double q[2 * kValues];
        laneSums<2 * kValues>(
            columns,
            [&](auto at, auto* v) {
                const auto gc = at(gk);
                const auto xc = at(x);
                const auto gi = gc * at(i);
                const auto gt = gc * at(t);
                v[0] += gi;
                v[1] += gi * xc;
                v[2] += gt;
                v[3] += gt * xc;
                v[4] += gc;
                v[5] += gc * xc;
            },
            q);
        for (int value = 0; value < kValues; ++value) {
            for (int xp = 0; xp < 2; ++xp) {
                for (int yp = 0; xp + yp < 2; ++yp) {
                    sums.projection[k][value][xp][yp] += q[2 * value + xp] * yPowers[yp];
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
    cv::Mat smoothed;
    smooth(image, smoothed, filterSize);
    const cv::Matx13f difference(-kHalfDifference, 0.0f, kHalfDifference);
    cv::Mat gx;
    cv::Mat gy;
    cv::filter2D(smoothed, gx, -1, difference);
    cv::filter2D(smoothed, gy, -1, difference.t());
    cv::merge(std::vector<cv::Mat>{smoothed, gx, gy}, r.samples);
    r.imageMean = cv::mean(smoothed)[0];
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
    RowSamples row(smoothed.cols);
    cv::Mat warped;
    // The values' shifts: the band's mean, and the reference's, then the last step's mean.
    float bandShift = static_cast<float>(cv::mean(smoothed)[0]);
    float imageShift = static_cast<float>(reference.imageMean);
    for (int step = 1; step <= iterations && fabs(rho - lastRho) >= epsilon; ++step) {
        // A cancelled command's registration on a worker ends at its next step, not at the
        // end of the frame (a frame of 4K takes most of a second).
        if (jobAbandoned()) {
            throw CommandCancelled();
        }
        StepSums s;
        // The reference's samples warped onto a few rows of the band at a time, bilinearly at
        // 1/32 pixel with zero beyond the reference (OpenCV's warp, as ECC's own takes it).
        for (int y0 = 0; y0 < smoothed.rows; y0 += kRowsPerWarp) {
            const int rows = std::min(kRowsPerWarp, smoothed.rows - y0);
            cv::Matx23d blockWarp = warp;
            blockWarp(0, 2) += warp(0, 1) * y0;
            blockWarp(1, 2) += warp(1, 1) * y0;
            cv::warpAffine(reference.samples, warped, cv::Mat(blockWarp),
                           cv::Size(smoothed.cols, rows), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_CONSTANT, cv::Scalar::all(0));
            for (int r = 0; r < rows; ++r) {
                const int y = y0 + r;
                const int count = sampleRow(warped, r, smoothed.ptr<float>(y), y, warp,
                                            reference.samples.size(), imageShift, bandShift, row);
                gatherRow(row, count, y, s);
            }
        }
        if (s.count < 1.0) {
            CV_Error(cv::Error::StsNoConv, "the band falls outside the reference");
        }
        const double imageMean = s.image / s.count;
        const double bandMean = s.band / s.count;
        imageShift += static_cast<float>(imageMean);
        bandShift += static_cast<float>(bandMean);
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
