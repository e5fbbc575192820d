// SPDX-License-Identifier: Apache-2.0
// Affine ECC registration (the enhanced correlation coefficient, maximised by Gauss-Newton
// steps) of a template onto an image, step for step and figure for figure as
// cv::findTransformECC with cv::MOTION_AFFINE takes it, in less memory.
//
// cv::findTransformECC holds some seventeen float images of the template's size (its warped
// gradients, their coordinates and the six columns of the affine Jacobian among them) and
// five of the image's, made again on every call: about 90 bytes a pixel for a whole frame.
// Here the image's smoothed copy, its gradients and its mask are made once (EccImage) and
// shared by every registration onto it, and the template's Jacobian is made a strip of rows
// at a time, each strip's sums taken as OpenCV takes them, row by row: a registration holds
// four images of the template's size (13 bytes a pixel) and strips as wide as the template.
#ifndef FSC_VIDEO_ESTIMATOR_ECC_REGISTRATION_H
#define FSC_VIDEO_ESTIMATOR_ECC_REGISTRATION_H

#include <opencv2/core.hpp>

namespace fsc_video {

// The image registered onto, as ECC smooths it with one filter size.
struct EccImage {
    cv::Mat smoothed;   // CV_32F
    cv::Mat gradientX;  // CV_32F, of `smoothed`, zero where the mask is not valid
    cv::Mat gradientY;  // CV_32F
    cv::Mat valid;      // CV_8U, 1 where a pixel is valid, 0 elsewhere
};

// `image`: 8-bit or float, single channel; `mask`: 8-bit of its size, nonzero where valid, or
// empty for every pixel valid; `filterSize`: the side of ECC's Gaussian pre-smoothing.
EccImage prepareEccImage(const cv::Mat& image, const cv::Mat& mask, int filterSize);

// Registers `templateImage` (single channel, 8-bit or float) onto `image`, prepared with the
// same `filterSize`, refining `warp` (2x3 CV_32F, template point to image point) as
// cv::findTransformECC does; returns the final correlation coefficient and throws its
// cv::Exception (cv::Error::StsNoConv) where it throws one.
double registerEcc(const cv::Mat& templateImage, const EccImage& image, cv::Mat& warp,
                   const cv::TermCriteria& criteria, int filterSize);

}  // namespace fsc_video

#endif  // FSC_VIDEO_ESTIMATOR_ECC_REGISTRATION_H
