// SPDX-License-Identifier: Apache-2.0
// Band registration by ECC over an image pyramid (see MagnificationEstimator.h).
//
// Coordinates are OpenCV's pixel-index coordinates (pixel centres at integers). The warp of a
// band is kept in full-size frame coordinates, reference = A * p + t; one pyramid level halves
// every coordinate (cv::pyrDown's pixel i sits on pixel 2i of the level below), so a level
// sees the same A with t halved, plus the band's own row offset.
#include "estimator/MagnificationEstimator.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "ThreadBudget.h"
#include "common/Units.h"
#include "estimator/EccRegistration.h"
#include "pool/WorkerPool.h"

namespace fsc_video {

const char* const kBandNames[kBandCount] = {"top", "middle", "bottom", "whole"};

namespace {

// A band is a fifth of the frame height: thin enough to stand for its rows under a rolling
// shutter, tall enough for a precise registration.
constexpr int kBandHeightDivisor = 5;
// Pyramid: the whole frame is registered first on the coarse levels, down to a level no smaller
// than this; the bands then go from at most the quarter-size level (and no level on which a
// band is shorter than kMinBandRows) to full size.
constexpr int kMaxPyramidLevels = 5;
constexpr int kMinLevelColumns = 64;
constexpr int kMinLevelRows = 32;
constexpr int kFirstBandLevel = 2;
constexpr int kMinBandRows = 12;
// ECC: iterations per level and the smallest gain of the correlation coefficient that still
// counts as progress. The full-size level starts close to the answer: five steps settle it
// to within a millionth of scale, and each step costs most of the estimator's time.
constexpr int kCoarseIterations = 60;
constexpr int kFineIterations = 5;
constexpr double kCoarseEpsilon = 1e-5;
constexpr double kFineEpsilon = 1e-7;
// ECC's own pre-smoothing, pixels: on the coarse levels it widens the range from which ECC
// converges; on the full-size level the fine detail that carries the precision is kept.
constexpr int kCoarseFilterSize = 5;
constexpr int kFineFilterSize = 1;
constexpr double kHalf = 0.5;
using fsc_common::kPpm;

// Second-difference kernel whose response to white noise of sigma s has sigma 6 s, and the
// median of |x| for a unit Gaussian.
constexpr double kNoiseKernelGain = 6.0;
constexpr double kGaussianMedianAbs = 0.6744897501960817;
// A shaken twin: registered from at most this many pyramid levels; the border left out of its
// difference, a share of the smaller side, at least some pixels; the seed of the unit noise
// that measures the resampling's gain.
constexpr int kShakeLevels = 4;
constexpr int kShakeMarginDivisor = 20;
constexpr int kShakeMarginMin = 8;
constexpr uint64_t kShakeNoiseSeed = 7;

cv::Point2d imageCentre(cv::Size size) {
    return {(size.width - 1) * kHalf, (size.height - 1) * kHalf};
}

int pyramidLevels(cv::Size size) {
    int levels = 1;
    while (levels < kMaxPyramidLevels && (size.height >> levels) >= kMinLevelRows &&
           (size.width >> levels) >= kMinLevelColumns) {
        ++levels;
    }
    return levels;
}

// The coarsest level bands of `bandRows` rows start on.
int firstBandLevel(int bandRows, int levels) {
    int level = std::min(kFirstBandLevel, levels - 1);
    while (level > 0 && (bandRows >> level) < kMinBandRows) {
        --level;
    }
    return level;
}

std::vector<cv::Mat> buildPyramid(const cv::Mat& image, int levels) {
    std::vector<cv::Mat> pyramid(levels);
    image.convertTo(pyramid[0], CV_32F);
    for (int level = 1; level < levels; ++level) {
        cv::pyrDown(pyramid[level - 1], pyramid[level]);
    }
    return pyramid;
}

// Full-size warp reference = A p + t.
struct Warp {
    cv::Matx22d a;
    cv::Vec2d t;
};

// Magnification m about the image centre, seen from the frame: reference = c + (p - c) / m.
Warp warpForMagnification(double m, cv::Point2d centre) {
    const double inverse = 1.0 / m;
    return {cv::Matx22d(inverse, 0.0, 0.0, inverse),
            cv::Vec2d(centre.x * (1.0 - inverse), centre.y * (1.0 - inverse))};
}

// The warp as ECC sees it at `level` for a band whose rows start at `firstRow` of that level.
cv::Matx23d levelWarp(const Warp& warp, int level, int firstRow) {
    const double factor = 1.0 / static_cast<double>(1 << level);
    const cv::Vec2d offset = warp.a * cv::Vec2d(0.0, firstRow);
    cv::Matx23d m;
    for (int r = 0; r < 2; ++r) {
        m(r, 0) = warp.a(r, 0);
        m(r, 1) = warp.a(r, 1);
        m(r, 2) = offset[r] + warp.t[r] * factor;
    }
    return m;
}

Warp fullSizeWarp(const cv::Matx23d& m, int level, int firstRow) {
    Warp warp;
    warp.a = cv::Matx22d(m(0, 0), m(0, 1), m(1, 0), m(1, 1));
    const cv::Vec2d offset = warp.a * cv::Vec2d(0.0, firstRow);
    const double factor = static_cast<double>(1 << level);
    warp.t = cv::Vec2d((m(0, 2) - offset[0]) * factor, (m(1, 2) - offset[1]) * factor);
    return warp;
}

// Registers the rows of a frame against the whole reference from level `from` down to level
// `to`, starting at `warp`. A coarse level on which ECC gives up (its small images can lose
// the fine texture that carries the registration) leaves the warp as it was for the next
// level; on level `to` it throws cv::Exception if `lastMustConverge`.
Warp registerRows(const std::vector<cv::Mat>& framePyramid,
                  const std::vector<EccReference>& reference, BandRows rows, Warp warp, int from,
                  int to, bool lastMustConverge) {
    for (int level = from; level >= to; --level) {
        const int first = rows.first >> level;
        const int last = std::max(
            first + 1, std::min((rows.first + rows.count) >> level, framePyramid[level].rows));
        const cv::Mat band = framePyramid[level].rowRange(first, last);
        cv::Matx23d m = levelWarp(warp, level, first);
        const bool fine = level == 0;
        try {
            registerEcc(band, reference[level], m, fine ? kFineIterations : kCoarseIterations,
                        fine ? kFineEpsilon : kCoarseEpsilon);
        } catch (const cv::Exception& error) {
            if ((level == to && lastMustConverge) || ranOutOfMemory(error)) {
                throw;
            }
            continue;
        }
        warp = fullSizeWarp(m, level, first);
    }
    return warp;
}

}  // namespace

double largestDeviationPpm(const Magnification& m) {
    double largest = 0.0;
    for (double scale : m.scale) {
        largest = std::max(largest, fabs(scale - 1.0) * kPpm);
    }
    return largest;
}

bool ranOutOfMemory(const cv::Exception& error) {
    return error.code == cv::Error::StsNoMem;
}

BandRows bandRows(Band band, int height) {
    const int count = std::max(1, height / kBandHeightDivisor);
    switch (band) {
        case kTopBand:
            return {0, count};
        case kMiddleBand:
            return {(height - count) / 2, count};
        case kBottomBand:
            return {height - count, count};
        case kWholeFrame:
            break;
    }
    return {0, height};
}

MagnificationEstimator::MagnificationEstimator(const cv::Mat& reference) : size_(reference.size()) {
    // Each level smoothed as its registrations take it, with its gradients, once.
    const std::vector<cv::Mat> pyramid = buildPyramid(reference, pyramidLevels(reference.size()));
    for (size_t level = 0; level < pyramid.size(); ++level) {
        reference_.push_back(
            prepareEccReference(pyramid[level], level == 0 ? kFineFilterSize : kCoarseFilterSize));
    }
}

size_t MagnificationEstimator::registeringThreads() const {
    return registeringThreadsFor(size_);
}

size_t registeringThreadsFor(cv::Size size) {
    const double perThread = kFrameRegistrationBytesPerPixel * static_cast<double>(size.area());
    const double fitting = std::floor(static_cast<double>(kRegistrationsInFlightBytes) / perThread);
    return std::max<size_t>(1, std::min(coreCount(), static_cast<size_t>(std::min(fitting, 1e6))));
}

Magnification MagnificationEstimator::estimate(const cv::Mat& frame, BandSet bands) const {
    Magnification result;
    const int levels = static_cast<int>(reference_.size());
    const std::vector<cv::Mat> framePyramid = buildPyramid(frame, levels);
    const cv::Point2d centre = imageCentre(size_);
    const BandRows whole = bandRows(kWholeFrame, size_.height);
    const int bandLevel = firstBandLevel(size_.height / kBandHeightDivisor, levels);
    // The whole frame first, coarse levels only: a start for every band that is close enough
    // for ECC's small steps even when the frame is magnified by several percent.
    Warp coarse = warpForMagnification(1.0, centre);
    try {
        coarse =
            registerRows(framePyramid, reference_, whole, coarse, levels - 1, bandLevel + 1, false);
    } catch (const cv::Exception& error) {
        if (ranOutOfMemory(error)) {
            throw;
        }
        result.converged = false;
        result.failure = std::string("whole frame, coarse: ") + error.err;
        result.scale.fill(NAN);
        return result;
    }
    for (int b = 0; b < kBandCount; ++b) {
        if (bands == BandSet::kWholeFrameOnly && b != kWholeFrame) {
            result.scale[b] = NAN;
            continue;
        }
        const BandRows rows = bandRows(static_cast<Band>(b), size_.height);
        try {
            const Warp warp =
                registerRows(framePyramid, reference_, rows, coarse, bandLevel, 0, true);
            // The length of the first column: the horizontal scale of the frame's rows in the
            // reference, whatever small rotation the affine model also took up.
            const double horizontal = std::hypot(warp.a(0, 0), warp.a(1, 0));
            result.scale[b] = 1.0 / horizontal;
        } catch (const cv::Exception& error) {
            if (ranOutOfMemory(error)) {
                throw;
            }
            result.converged = false;
            result.scale[b] = NAN;
            if (result.failure.empty()) {
                result.failure = std::string(kBandNames[b]) + " band: " + error.err;
            }
        }
    }
    return result;
}

BandRows sliceBandRows(int k, int count, int height) {
    const long long first = static_cast<long long>(k) * height / count;
    const long long end = static_cast<long long>(k + 1) * height / count;
    return {static_cast<int>(first), std::max(1, static_cast<int>(end - first))};
}

std::vector<BandRows> sliceBands(int count, int height) {
    std::vector<BandRows> bands;
    for (int k = 0; k < count; ++k) {
        bands.push_back(sliceBandRows(k, count, height));
    }
    return bands;
}

RowBandMagnification MagnificationEstimator::estimateRowBands(
    const cv::Mat& frame, const std::vector<BandRows>& bands) const {
    RowBandMagnification result;
    result.scale.assign(bands.size(), NAN);
    const int levels = static_cast<int>(reference_.size());
    const std::vector<cv::Mat> framePyramid = buildPyramid(frame, levels);
    int thinnest = size_.height;
    for (const BandRows& rows : bands) {
        thinnest = std::min(thinnest, rows.count);
    }
    const int contextRows = std::max(1, size_.height / kBandHeightDivisor);
    const int contextLevel = firstBandLevel(contextRows, levels);
    const int bandLevel = std::min(contextLevel, firstBandLevel(thinnest, levels));
    // The whole frame's coarse start, as estimate() takes it, down to the level above the
    // context bands' first.
    Warp coarse = warpForMagnification(1.0, imageCentre(size_));
    try {
        coarse = registerRows(framePyramid, reference_, bandRows(kWholeFrame, size_.height), coarse,
                              levels - 1, contextLevel + 1, false);
    } catch (const cv::Exception& error) {
        if (ranOutOfMemory(error)) {
            throw;
        }
        result.converged = false;
        result.failure = std::string("whole frame, coarse: ") + error.err;
        return result;
    }
    for (size_t b = 0; b < bands.size(); ++b) {
        try {
            // A band thinner than a fifth of the frame first takes the warp of the fifth about
            // it on the coarser levels: its own few rows, magnified differently from the whole
            // frame's mean under a moving lens, would start too far off for ECC's fine steps.
            Warp start = coarse;
            const BandRows& rows = bands[b];
            if (rows.count < contextRows) {
                const int first =
                    std::min(std::max(0, rows.first + rows.count / 2 - contextRows / 2),
                             size_.height - contextRows);
                start = registerRows(framePyramid, reference_, {first, contextRows}, coarse,
                                     contextLevel, std::max(1, bandLevel), false);
            }
            const Warp warp =
                registerRows(framePyramid, reference_, rows, start, bandLevel, 0, true);
            result.scale[b] = 1.0 / std::hypot(warp.a(0, 0), warp.a(1, 0));
        } catch (const cv::Exception& error) {
            if (ranOutOfMemory(error)) {
                throw;
            }
            result.converged = false;
            if (result.failure.empty()) {
                result.failure = "row band " + std::to_string(b) + ": " + error.err;
            }
        }
    }
    return result;
}

namespace {

// Runs estimateOne(i) for every i below `count` on at most `maxThreads` workers. What a
// registration throws (memory that runs out inside OpenCV) is thrown again here, on the
// calling thread, where the command reports it; thrown on a worker it would end the tool.
template <typename EstimateOne>
void onEveryFrame(size_t count, size_t maxThreads, EstimateOne estimateOne) {
    WorkerPool pool(std::max<size_t>(1, std::min(count, maxThreads)));
    for (size_t i = 0; i < count; ++i) {
        pool.push([&estimateOne, i] { estimateOne(i); });
    }
    pool.wait();
}

// Copies of the reference with fresh Gaussian noise of `noiseSigma` grey levels, one per seed.
std::vector<cv::Mat> noisyCopies(const cv::Mat& reference, double noiseSigma, int copies) {
    std::vector<cv::Mat> noisy;
    for (int seed = 1; seed <= copies; ++seed) {
        cv::Mat noise(reference.size(), CV_32F);
        cv::RNG rng(static_cast<uint64_t>(seed));
        rng.fill(noise, cv::RNG::NORMAL, 0.0, noiseSigma);
        cv::Mat image;
        reference.convertTo(image, CV_32F);
        image += noise;
        image.convertTo(image, CV_8U);  // rounds and saturates like a sensor's output
        noisy.push_back(image);
    }
    return noisy;
}

}  // namespace

std::vector<Magnification> estimateFrames(const MagnificationEstimator& estimator,
                                          const std::vector<cv::Mat>& frames, size_t maxThreads,
                                          BandSet bands) {
    std::vector<Magnification> results(frames.size());
    onEveryFrame(frames.size(), std::min(maxThreads, estimator.registeringThreads()),
                 [&](size_t i) { results[i] = estimator.estimate(frames[i], bands); });
    return results;
}

std::vector<RowBandMagnification> estimateFramesInRowBands(const MagnificationEstimator& estimator,
                                                           const std::vector<cv::Mat>& frames,
                                                           const std::vector<BandRows>& bands,
                                                           size_t maxThreads) {
    std::vector<RowBandMagnification> results(frames.size());
    onEveryFrame(frames.size(), std::min(maxThreads, estimator.registeringThreads()),
                 [&](size_t i) { results[i] = estimator.estimateRowBands(frames[i], bands); });
    return results;
}

std::vector<double> rowBandNoiseFloor(const MagnificationEstimator& estimator,
                                      const cv::Mat& reference, const std::vector<BandRows>& bands,
                                      double noiseSigma, int copies) {
    std::vector<double> floor(bands.size(), 0.0);
    for (const RowBandMagnification& m :
         estimateFramesInRowBands(estimator, noisyCopies(reference, noiseSigma, copies), bands)) {
        for (size_t b = 0; b < bands.size(); ++b) {
            floor[b] = std::isnan(floor[b]) || std::isnan(m.scale[b])
                           ? NAN
                           : std::max(floor[b], fabs(m.scale[b] - 1.0) * kPpm);
        }
    }
    return floor;
}

std::array<double, kBandCount> noiseFloor(const MagnificationEstimator& estimator,
                                          const cv::Mat& reference, double noiseSigma, int copies,
                                          size_t maxThreads) {
    const std::vector<cv::Mat> noisy = noisyCopies(reference, noiseSigma, copies);
    std::array<double, kBandCount> floor;
    floor.fill(0.0);
    for (const Magnification& m : estimateFrames(estimator, noisy, maxThreads)) {
        for (int b = 0; b < kBandCount; ++b) {
            floor[b] = std::max(floor[b], fabs(m.scale[b] - 1.0) * kPpm);
            if (std::isnan(m.scale[b])) {
                floor[b] = NAN;
            }
        }
    }
    return floor;
}

double pairNoiseSigma(const cv::Mat& reference, const cv::Mat& twin) {
    if (twin.empty()) {
        return estimateNoiseSigma(reference) * M_SQRT2;
    }
    cv::Mat a;
    cv::Mat b;
    reference.convertTo(a, CV_32F);
    twin.convertTo(b, CV_32F);
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(a - b, mean, deviation);
    return deviation[0];
}

double registeredPairNoiseSigma(const cv::Mat& reference, const cv::Mat& twin) {
    cv::Mat a;
    cv::Mat b;
    reference.convertTo(a, CV_32F);
    twin.convertTo(b, CV_32F);
    cv::Mat warp = cv::Mat::eye(2, 3, CV_32F);
    try {
        // From a coarse level down, since a shaken frame may be several pixels away.
        const int levels = std::min(pyramidLevels(a.size()), kShakeLevels);
        const std::vector<cv::Mat> pa = buildPyramid(reference, levels);
        const std::vector<cv::Mat> pb = buildPyramid(twin, levels);
        for (int level = levels - 1; level >= 0; --level) {
            cv::Mat m = warp.clone();
            if (level != levels - 1) {
                m.at<float>(0, 2) *= 2.0f;
                m.at<float>(1, 2) *= 2.0f;
            }
            const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS,
                                            kCoarseIterations, kFineEpsilon);
            cv::findTransformECC(pa[level], pb[level], m, cv::MOTION_AFFINE, criteria, cv::Mat(),
                                 level == 0 ? kFineFilterSize : kCoarseFilterSize);
            warp = m;
        }
    } catch (const cv::Exception& error) {
        if (ranOutOfMemory(error)) {
            throw;
        }
        return NAN;
    }
    // ECC's warp maps reference pixels into the twin: resample the twin onto the reference.
    cv::Mat resampled;
    cv::warpAffine(b, resampled, warp, a.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::Mat unit(a.size(), CV_32F);
    cv::RNG rng(kShakeNoiseSeed);
    rng.fill(unit, cv::RNG::NORMAL, 0.0, 1.0);
    cv::Mat unitResampled;
    cv::warpAffine(unit, unitResampled, warp, a.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    const cv::Mat difference = a - resampled;
    // Away from the border, where the warp brings in pixels the twin does not have.
    const int margin = std::max(kShakeMarginMin, std::min(a.cols, a.rows) / kShakeMarginDivisor);
    if (a.cols <= 2 * margin || a.rows <= 2 * margin) {
        return NAN;
    }
    const cv::Rect inner(margin, margin, a.cols - 2 * margin, a.rows - 2 * margin);
    std::vector<float> magnitudes;
    const cv::Mat d = difference(inner);
    for (int y = 0; y < d.rows; ++y) {
        for (int x = 0; x < d.cols; ++x) {
            magnitudes.push_back(fabsf(d.at<float>(y, x)));
        }
    }
    const auto middle = magnitudes.begin() + static_cast<long>(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    const double differenceSigma = *middle / kGaussianMedianAbs;
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(unitResampled(inner), mean, deviation);
    const double gain = deviation[0] * deviation[0];
    return differenceSigma / sqrt(1.0 + gain) * M_SQRT2;
}

double estimateNoiseSigma(const cv::Mat& frame) {
    cv::Mat image;
    frame.convertTo(image, CV_32F);
    const cv::Matx33f kernel(1, -2, 1, -2, 4, -2, 1, -2, 1);
    cv::Mat response;
    cv::filter2D(image, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    std::vector<float> magnitudes;
    magnitudes.reserve(response.total());
    // Skip the one-pixel border, where the reflection doubles the scene's own detail.
    for (int y = 1; y + 1 < response.rows; ++y) {
        const float* row = response.ptr<float>(y);
        for (int x = 1; x + 1 < response.cols; ++x) {
            magnitudes.push_back(fabsf(row[x]));
        }
    }
    if (magnitudes.empty()) {
        return 0.0;
    }
    const auto middle = magnitudes.begin() + static_cast<long>(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    return *middle / (kNoiseKernelGain * kGaussianMedianAbs);
}

}  // namespace fsc_video
