// SPDX-License-Identifier: Apache-2.0
// Magnification of a frame relative to a reference frame by image registration, in three row
// bands (top, middle, bottom) and over the whole frame, or in row bands of the caller's choosing
// (the library's 18 slices, for a calibration of the lens's timing). `measure` runs it on every
// frame of a video; anything else that needs a frame's magnification (a lens calibration from a
// focus sweep, the tests' known zoom) uses the same estimator.
//
// Each band of the frame is registered against the whole reference by ECC (EccRegistration.h)
// with an affine model, coarse to fine over an image pyramid. The affine matrix maps a point of
// the frame's band into the reference; its first column is the horizontal scale of the band,
// 1 / magnification. The horizontal scale is taken, not the determinant: all pixels of one row
// share one magnification, while under a rolling shutter with a moving lens the vertical
// stretch of a band also holds the change of magnification from row to row.
#ifndef FSC_VIDEO_ESTIMATOR_MAGNIFICATION_ESTIMATOR_H
#define FSC_VIDEO_ESTIMATOR_MAGNIFICATION_ESTIMATOR_H

#include <stdint.h>

#include <array>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "estimator/EccRegistration.h"

namespace fsc_video {

enum Band { kTopBand = 0, kMiddleBand = 1, kBottomBand = 2, kWholeFrame = 3 };
constexpr int kBandCount = 4;
extern const char* const kBandNames[kBandCount];  // "top", "middle", "bottom", "whole"

// Rows [first, first + count) of a frame that a band covers.
struct BandRows {
    int first = 0;
    int count = 0;
};

// The rows of `band` in a frame of `height` rows (1 or more). Each of the three bands is a fifth
// of the height, height / 5 rows rounded down and at least one: the top band starts at row 0,
// the bottom band ends at the last row, and the middle band starts at (height - count) / 2
// rounded down, so that its centre is the frame's centre, row (height - 1) / 2, or half a row
// above it when height - count is odd (721 rows: 144 a band, the middle one rows 288 to 431).
// The whole frame is every row.
BandRows bandRows(Band band, int height);

struct Magnification {
    std::array<double, kBandCount> scale = {1.0, 1.0, 1.0, 1.0};  // plain ratio per band
    bool converged = true;  // every band's registration converged
    std::string failure;    // what did not converge, when one did not
};

// The largest deviation from 1 of a magnification's bands, in millionths.
double largestDeviationPpm(const Magnification& m);

// Whether OpenCV threw because memory ran out (its allocator's "insufficient memory"). Such a
// failure is no registration that did not converge: the estimator throws it on, and the
// command ends with it, without a summary of the frames that happened to get memory.
bool ranOutOfMemory(const cv::Exception& error);

// The bands an estimate registers: all four, or the whole frame alone (what pairing a video
// with its capture takes), whose figure is the same either way, each band being registered on
// its own from the whole frame's coarse start.
enum class BandSet { kEveryBand, kWholeFrameOnly };

// Rows of the k-th of `count` equal row bands that tile a frame of `height` rows: rows
// [k height / count, (k + 1) height / count), rounded down, at least one. With count 18 they
// are the library's slices: band k lies between its boundary scales k and k + 1.
BandRows sliceBandRows(int k, int count, int height);
std::vector<BandRows> sliceBands(int count, int height);

// The magnification of a frame in row bands of the caller's choosing.
struct RowBandMagnification {
    std::vector<double> scale;  // plain ratio per band, NaN where the registration failed
    bool converged = true;      // every band's registration converged
    std::string failure;        // what did not converge, when one did not
};

class MagnificationEstimator {
  public:
    // `reference`: 8-bit single-channel frame that every estimate is relative to.
    explicit MagnificationEstimator(const cv::Mat& reference);

    // Magnification of `frame` (same size and type as the reference) in every band, or in the
    // whole frame alone (the other bands NaN); the registration starts from no magnification.
    Magnification estimate(const cv::Mat& frame, BandSet bands = BandSet::kEveryBand) const;

    // Magnification of `frame` in each of `bands` (rows of the frame), each registered as the
    // three bands of estimate() are, from the whole frame's coarse start; bands thinner than a
    // fifth of the frame start on a finer pyramid level, where they are still tall enough.
    RowBandMagnification estimateRowBands(const cv::Mat& frame,
                                          const std::vector<BandRows>& bands) const;

    // How many frames are registered at once: registeringThreadsFor the reference's size.
    size_t registeringThreads() const;

  private:
    cv::Size size_;
    // Level 0 full size, each next half size: smoothed as registered, with its gradients.
    std::vector<EccReference> reference_;
};

// What one frame's registration holds beyond the estimator's reference, bytes a pixel of the
// frame (its pyramid, the band's images, the 8-bit frames a caller keeps in hand for it), and
// the memory the registrations in flight may hold together: as many frames are registered at
// once as fit in it, one at least, each on a core of its own (720p: 11, 1080p: 5, from 4K on
// one, which OpenCV's own loops then spread over the cores), so that the memory grows with the
// frame's size by the reference and one registration alone.
constexpr double kFrameRegistrationBytesPerPixel = 24.0;
constexpr size_t kRegistrationsInFlightBytes = size_t{256} << 20;
size_t registeringThreadsFor(cv::Size size);

// Estimates every frame of `frames` against the estimator's reference, on the estimator's
// registeringThreads(), or on at most `maxThreads` of them.
std::vector<Magnification> estimateFrames(const MagnificationEstimator& estimator,
                                          const std::vector<cv::Mat>& frames,
                                          size_t maxThreads = SIZE_MAX,
                                          BandSet bands = BandSet::kEveryBand);

// estimateFrames for row bands of the caller's choosing.
std::vector<RowBandMagnification> estimateFramesInRowBands(const MagnificationEstimator& estimator,
                                                           const std::vector<cv::Mat>& frames,
                                                           const std::vector<BandRows>& bands,
                                                           size_t maxThreads = SIZE_MAX);

// Noisy copies of the reference that the floor takes.
constexpr int kFloorCopies = 3;

// The estimator's floor: |scale - 1| per band, in millionths, of the reference registered
// against copies of itself with fresh Gaussian noise of `noiseSigma` grey levels (one copy per
// seed), the largest over the copies. NaN for a band that did not converge. The copies are
// registered on the estimator's registeringThreads(), or on at most `maxThreads` of them.
std::array<double, kBandCount> noiseFloor(const MagnificationEstimator& estimator,
                                          const cv::Mat& reference, double noiseSigma, int copies,
                                          size_t maxThreads = SIZE_MAX);

// noiseFloor for row bands of the caller's choosing: per band, in millionths, NaN for a band
// that did not converge.
std::vector<double> rowBandNoiseFloor(const MagnificationEstimator& estimator,
                                      const cv::Mat& reference, const std::vector<BandRows>& bands,
                                      double noiseSigma, int copies);

// Noise sigma (grey levels) of an 8-bit frame, estimated robustly from its finest detail: the
// median absolute response of a second-difference kernel, scaled to a Gaussian's sigma. Detail
// of the scene itself raises it, so it bounds the sensor noise from above.
double estimateNoiseSigma(const cv::Mat& frame);

// The noise that separates two takes of one picture, for the floor: the sigma of the
// difference of `reference` and `twin`, a second frame of the same picture, when there is one;
// without one (`twin` empty), the reference's own spatial noise estimate taken for a pair of
// frames (two independent noises differ by sqrt(2) times one), an upper bound.
double pairNoiseSigma(const cv::Mat& reference, const cv::Mat& twin);

// The same for a twin taken by a camera that moved (hand shake): the twin is registered onto
// the reference (affine, over the whole frame) and resampled, and the robust sigma of the
// difference (median absolute deviation, scaled to a Gaussian's sigma, away from the border)
// is corrected for the resampling's smoothing of the twin's noise: white noise of unit sigma
// resampled by the same warp has variance g, so the difference of two takes of sensor sigma s
// has variance s^2 (1 + g), reported as the two-take figure s * sqrt(2). NaN when the
// registration fails.
double registeredPairNoiseSigma(const cv::Mat& reference, const cv::Mat& twin);

}  // namespace fsc_video

#endif  // FSC_VIDEO_ESTIMATOR_MAGNIFICATION_ESTIMATOR_H
