// SPDX-License-Identifier: Apache-2.0
// Affine registration of a band of a frame onto a reference image by maximising the enhanced
// correlation coefficient (ECC, the forwards-additive scheme, the one
// cv::findTransformECC runs), with the reference's smoothing and gradients prepared once
// instead of at every call, and each iteration one pass over the band's pixels that gathers
// the Hessian and the projections together, without an image of the Jacobian in memory.
//
// The warp maps a band pixel p (x from 0 at the left, y from 0 at the band's first row) into
// the reference: r = A p + t. A band pixel counts where the reference pixel nearest r lies
// inside; the image and its gradients are interpolated at r as OpenCV's affine warp
// interpolates (bilinearly, at 1/32 pixel, zero beyond the reference), as cv::findTransformECC
// takes them.
#ifndef FSC_VIDEO_ESTIMATOR_ECC_REGISTRATION_H
#define FSC_VIDEO_ESTIMATOR_ECC_REGISTRATION_H

#include <opencv2/core.hpp>

namespace fsc_video {

// A reference image smoothed by a Gaussian of `filterSize` pixels (1: unsmoothed), with its
// horizontal and vertical central differences beside each pixel: CV_32FC3 (image, gx, gy),
// the three values a step interpolates at one place read together.
struct EccReference {
    cv::Mat samples;
    double imageMean = 0.0;  // of the smoothed image
    int filterSize = 1;
};

// `image` is CV_32F; the frame bands registered onto it are smoothed by the same filter.
EccReference prepareEccReference(const cv::Mat& image, int filterSize);

// Iterates the warp of `band` (CV_32F) onto `reference` from `warp`, at most `iterations`
// times and until the correlation coefficient gains less than `epsilon`; returns the last
// coefficient. Throws cv::Exception (cv::Error::StsNoConv) when a step would lower the
// coefficient (the images do not correlate) or it is not a number.
double registerEcc(const cv::Mat& band, const EccReference& reference, cv::Matx23d& warp,
                   int iterations, double epsilon);

}  // namespace fsc_video

#endif  // FSC_VIDEO_ESTIMATOR_ECC_REGISTRATION_H
