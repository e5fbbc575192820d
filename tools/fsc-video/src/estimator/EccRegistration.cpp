// SPDX-License-Identifier: Apache-2.0
// Affine ECC in strips of rows (see EccRegistration.h).
//
// Every sum is taken in the order and the precision of OpenCV's: the Jacobian's blocks are
// not contiguous in its matrix, so cv::Mat::dot and cv::norm take them a row at a time, each
// row's figure from zero, added in double row after row; a strip's rows give those same
// figures. The warp of a strip is the frame's warp with the strip's first row folded into its
// translation, in double, so that each of its pixels samples where the whole band's does.
#include "estimator/EccRegistration.h"

#include <math.h>

#include <algorithm>
#include <array>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace fsc_video {
namespace {

constexpr int kParameters = 6;  // affine: the four of the matrix and the translation
// Rows of a strip: each thread that makes strips holds eleven float rows of the template's
// width per strip row (1.4 MB at 4096 columns).
constexpr int kStripRows = 8;
constexpr int kProducts = kParameters * (kParameters - 1) / 2;
// The iterations and the smallest gain when the criteria leave them unsaid.
constexpr int kDefaultIterations = 200;
constexpr double kNoEpsilon = -1.0;
// The smoothed mask keeps a pixel whose neighbourhood is at least 95 % valid.
constexpr double kMaskKeep = 0.5 / 0.95;
constexpr float kGradientTap = 0.5f;  // central difference
constexpr int kLinear = cv::INTER_LINEAR + cv::WARP_INVERSE_MAP;
constexpr int kNearest = cv::INTER_NEAREST + cv::WARP_INVERSE_MAP;
const char* const kNotANumber = "NaN encountered.";
const char* const kMinimised =
    "The algorithm stopped before its convergence. The correlation is going to be minimized. "
    "Images may be uncorrelated or non-overlapped";

cv::Mat rowOf(const float* values, int count) {
    return cv::Mat(1, count, CV_32F, const_cast<float*>(values));
}

double rowDot(const float* a, const float* b, int count) {
    return rowOf(a, count).dot(rowOf(b, count));
}

double rowSquares(const float* a, int count) {
    return cv::norm(rowOf(a, count), cv::NORM_L2SQR);
}

// The Jacobian of the warped image with respect to the six parameters, a strip of template
// rows at a time, and the buffers it is made in.
class JacobianStrips {
  public:
    explicit JacobianStrips(int columns)
        : columns_(columns),
          gradientX_(kStripRows, columns, CV_32F),
          gradientY_(kStripRows, columns, CV_32F),
          x_(kStripRows, columns, CV_32F),
          y_(kStripRows, columns, CV_32F),
          jacobian_(kStripRows, columns * kParameters, CV_32F),
          error_(kStripRows, columns, CV_32F) {
        for (int r = 0; r < kStripRows; ++r) {
            float* row = x_.ptr<float>(r);
            for (int c = 0; c < columns; ++c) {
                row[c] = static_cast<float>(c);
            }
        }
    }

    // The Jacobian of template rows [first, first + count), count at most kStripRows.
    void make(const EccImage& image, const cv::Mat& warp, int first, int count) {
        cv::Matx23d shifted;
        for (int r = 0; r < 2; ++r) {
            const double a = warp.at<float>(r, 0);
            const double b = warp.at<float>(r, 1);
            shifted(r, 0) = a;
            shifted(r, 1) = b;
            shifted(r, 2) = b * first + static_cast<double>(warp.at<float>(r, 2));
        }
        const cv::Size size(columns_, count);
        cv::Mat gx = gradientX_.rowRange(0, count);
        cv::Mat gy = gradientY_.rowRange(0, count);
        cv::warpAffine(image.gradientX, gx, shifted, size, kLinear);
        cv::warpAffine(image.gradientY, gy, shifted, size, kLinear);
        const cv::Mat x = x_.rowRange(0, count);
        cv::Mat y = y_.rowRange(0, count);
        for (int r = 0; r < count; ++r) {
            y.row(r).setTo(static_cast<float>(first + r));
        }
        cv::Mat j = jacobian_.rowRange(0, count);
        const int w = columns_;
        j.colRange(0, w) = gx.mul(x);
        j.colRange(w, 2 * w) = gy.mul(x);
        j.colRange(2 * w, 3 * w) = gx.mul(y);
        j.colRange(3 * w, 4 * w) = gy.mul(y);
        gx.copyTo(j.colRange(4 * w, 5 * w));
        gy.copyTo(j.colRange(5 * w, 6 * w));
    }

    // Block p of row r of the last strip made.
    const float* block(int r, int p) const { return jacobian_.ptr<float>(r) + p * columns_; }

    cv::Mat error(int count) { return error_.rowRange(0, count); }

  private:
    int columns_;
    cv::Mat gradientX_;
    cv::Mat gradientY_;
    cv::Mat x_;
    cv::Mat y_;
    cv::Mat jacobian_;
    cv::Mat error_;
};

// Runs strip(jacobian, first, count) for every strip of a template of `rows` rows on the cores,
// each core with buffers of its own, the Jacobian of the strip's rows made in them.
template <typename Strip>
void onEveryStrip(const EccImage& image, const cv::Mat& warp, int rows, int columns, Strip strip) {
    const int strips = (rows + kStripRows - 1) / kStripRows;
    cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
        JacobianStrips jacobian(columns);
        for (int s = range.start; s < range.end; ++s) {
            const int first = s * kStripRows;
            const int count = std::min(kStripRows, rows - first);
            jacobian.make(image, warp, first, count);
            strip(jacobian, first, count);
        }
    });
}

using Sums = std::array<double, kParameters>;

// One row's figures: its squares and products of the Jacobian's blocks, and their products
// with the warped image and the template (with the error, on the second pass, in `image`).
struct RowSums {
    Sums squares{};
    std::array<double, kProducts> products{};
    Sums image{};
    Sums templated{};

    void add(const RowSums& row) {
        for (int p = 0; p < kParameters; ++p) {
            squares[p] += row.squares[p];
            image[p] += row.image[p];
            templated[p] += row.templated[p];
        }
        for (int k = 0; k < kProducts; ++k) {
            products[k] += row.products[k];
        }
    }
};

cv::Mat column(const Sums& sums) {
    cv::Mat m(kParameters, 1, CV_32F);
    for (int p = 0; p < kParameters; ++p) {
        m.at<float>(p) = static_cast<float>(sums[p]);
    }
    return m;
}

// The parameters' order in the Jacobian's blocks, mapped to the 2x3 warp.
constexpr int kWarpOfParameter[kParameters] = {0, 3, 1, 4, 2, 5};

}  // namespace

EccImage prepareEccImage(const cv::Mat& image, const cv::Mat& mask, int filterSize) {
    const cv::Size filter(filterSize, filterSize);
    EccImage prepared;
    if (mask.empty()) {
        prepared.valid = cv::Mat::ones(image.size(), CV_8U);
    } else {
        cv::threshold(mask, prepared.valid, 0, 1, cv::THRESH_BINARY);
    }
    cv::Mat validFloat;
    prepared.valid.convertTo(validFloat, CV_32F);
    cv::GaussianBlur(validFloat, validFloat, filter, 0, 0);
    validFloat *= kMaskKeep;
    validFloat.convertTo(prepared.valid, prepared.valid.type());
    prepared.valid.convertTo(validFloat, validFloat.type());
    image.convertTo(prepared.smoothed, CV_32F);
    cv::GaussianBlur(prepared.smoothed, prepared.smoothed, filter, 0, 0);
    const cv::Matx13f dx(-kGradientTap, 0.0f, kGradientTap);
    cv::filter2D(prepared.smoothed, prepared.gradientX, -1, dx);
    cv::filter2D(prepared.smoothed, prepared.gradientY, -1, dx.t());
    prepared.gradientX = prepared.gradientX.mul(validFloat);
    prepared.gradientY = prepared.gradientY.mul(validFloat);
    return prepared;
}

double registerEcc(const cv::Mat& templateImage, const EccImage& image, cv::Mat& warp,
                   const cv::TermCriteria& criteria, int filterSize) {
    CV_Assert(warp.type() == CV_32F && warp.rows == 2 && warp.cols == 3);
    CV_Assert(templateImage.channels() == 1 && !image.smoothed.empty());
    const int rows = templateImage.rows;
    const int columns = templateImage.cols;
    cv::Mat templateFloat;
    templateImage.convertTo(templateFloat, CV_32F);
    cv::GaussianBlur(templateFloat, templateFloat, cv::Size(filterSize, filterSize), 0, 0);
    cv::Mat imageWarped(rows, columns, CV_32F);
    cv::Mat mask(rows, columns, CV_8U);
    cv::Mat templateZeroMean(rows, columns, CV_32F);
    std::vector<RowSums> rowSums(static_cast<size_t>(rows));
    const int iterations =
        (criteria.type & cv::TermCriteria::COUNT) ? criteria.maxCount : kDefaultIterations;
    const double epsilon = (criteria.type & cv::TermCriteria::EPS) ? criteria.epsilon : kNoEpsilon;
    double rho = -1.0;
    double lastRho = -epsilon;
    for (int i = 1; i <= iterations && fabs(rho - lastRho) >= epsilon; ++i) {
        cv::warpAffine(image.smoothed, imageWarped, warp, imageWarped.size(), kLinear);
        cv::warpAffine(image.valid, mask, warp, mask.size(), kNearest);
        cv::Scalar imageMean;
        cv::Scalar imageDeviation;
        cv::Scalar templateMean;
        cv::Scalar templateDeviation;
        cv::meanStdDev(imageWarped, imageMean, imageDeviation, mask);
        cv::meanStdDev(templateFloat, templateMean, templateDeviation, mask);
        cv::subtract(imageWarped, imageMean, imageWarped, mask);
        templateZeroMean.setTo(0);
        cv::subtract(templateFloat, templateMean, templateZeroMean, mask);
        const int valid = cv::countNonZero(mask);
        const double templateNorm = sqrt(valid * templateDeviation[0] * templateDeviation[0]);
        const double imageNorm = sqrt(valid * imageDeviation[0] * imageDeviation[0]);

        // Each row's figures on the cores, then added in row order as OpenCV adds them.
        onEveryStrip(
            image, warp, rows, columns, [&](JacobianStrips& jacobian, int first, int count) {
                for (int r = 0; r < count; ++r) {
                    const float* imageRow = imageWarped.ptr<float>(first + r);
                    const float* templateRow = templateZeroMean.ptr<float>(first + r);
                    RowSums& sums = rowSums[static_cast<size_t>(first + r)];
                    int k = 0;
                    for (int p = 0; p < kParameters; ++p) {
                        const float* block = jacobian.block(r, p);
                        sums.squares[p] = rowSquares(block, columns);
                        for (int q = p + 1; q < kParameters; ++q) {
                            sums.products[k++] = rowDot(block, jacobian.block(r, q), columns);
                        }
                        sums.image[p] = rowDot(imageRow, block, columns);
                        sums.templated[p] = rowDot(templateRow, block, columns);
                    }
                }
            });
        RowSums total{};
        for (const RowSums& sums : rowSums) {
            total.add(sums);
        }
        cv::Mat hessian(kParameters, kParameters, CV_32F);
        int k = 0;
        for (int p = 0; p < kParameters; ++p) {
            hessian.at<float>(p, p) = static_cast<float>(pow(sqrt(total.squares[p]), 2));
            for (int q = p + 1; q < kParameters; ++q) {
                hessian.at<float>(p, q) = static_cast<float>(total.products[k++]);
                hessian.at<float>(q, p) = hessian.at<float>(p, q);
            }
        }
        const cv::Mat hessianInverse = hessian.inv();
        const double correlation = templateZeroMean.dot(imageWarped);
        lastRho = rho;
        rho = correlation / (imageNorm * templateNorm);
        if (cvIsNaN(rho)) {
            CV_Error(cv::Error::StsNoConv, kNotANumber);
        }
        const cv::Mat imageProjection = column(total.image);
        const cv::Mat templateProjection = column(total.templated);
        const cv::Mat imageProjectionHessian = hessianInverse * imageProjection;
        const double lambdaN =
            (imageNorm * imageNorm) - imageProjection.dot(imageProjectionHessian);
        const double lambdaD = correlation - templateProjection.dot(imageProjectionHessian);
        if (lambdaD <= 0.0) {
            CV_Error(cv::Error::StsNoConv, kMinimised);
        }
        const double lambda = lambdaN / lambdaD;

        onEveryStrip(image, warp, rows, columns,
                     [&](JacobianStrips& jacobian, int first, int count) {
                         cv::Mat error = jacobian.error(count);
                         error = lambda * templateZeroMean.rowRange(first, first + count) -
                                 imageWarped.rowRange(first, first + count);
                         for (int r = 0; r < count; ++r) {
                             for (int p = 0; p < kParameters; ++p) {
                                 rowSums[static_cast<size_t>(first + r)].image[p] =
                                     rowDot(error.ptr<float>(r), jacobian.block(r, p), columns);
                             }
                         }
                     });
        Sums errorSums{};
        for (const RowSums& sums : rowSums) {
            for (int p = 0; p < kParameters; ++p) {
                errorSums[p] += sums.image[p];
            }
        }
        const cv::Mat step = hessianInverse * column(errorSums);
        float* parameters = warp.ptr<float>();
        for (int p = 0; p < kParameters; ++p) {
            parameters[kWarpOfParameter[p]] += step.at<float>(p);
        }
    }
    return rho;
}

}  // namespace fsc_video
