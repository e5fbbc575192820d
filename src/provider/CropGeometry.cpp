// SPDX-License-Identifier: Apache-2.0
// Crop geometry: the sensor and input crop rectangles that bring a frame's scale up to
// maxScale, and the remaining size ratio. A frame at scale s keeps a centred part of each window
// whose size is the window's divided by the compensation ratio maxScale / s.
#include "algorithm/ModelConstants.h"
#include "algorithm/SharedGlobals.h"
#include "fsc/FocalScalingProvider.h"
#include "platform/LogTags.h"
#include "provider/OutputRounding.h"

namespace {
constexpr float kHalf = 0.5f;
constexpr float kZeroScale = 0.0f;
// Each rectangle fills four consecutive ints, so two of them make up the eight-int crop result
// that the callers pass in.
constexpr int kRectangleFields = 4;  // left, top, width, height

// Crop rectangle of the window (x, y, w, h) for the divisor d, in 1/256 pixel. Width and height
// are the rounded differences of the unrounded edges, not differences of the rounded edges.
void cropRectangle(int x, int y, int w, int h, float divisor, float subPixel, int* rectangle) {
    // The edges are built from the centre outwards, so the kept part shares the window's centre
    // whatever the divisor. With x 0, w 4000, divisor 1.25 and subPixel 256, the half width is
    // 2000 and the kept half 1600; left is 400 * 256 = 102400, right is 3600 * 256 = 921600 and
    // the width 819200, which is 3200 pixels.
    const float halfWidth = static_cast<float>(w) * kHalf;
    const float halfHeight = static_cast<float>(h) * kHalf;
    const float keptHalfWidth = halfWidth / divisor;
    const float keptHalfHeight = halfHeight / divisor;
    const float centreX = halfWidth + static_cast<float>(x);
    const float centreY = halfHeight + static_cast<float>(y);
    const float left = (centreX - keptHalfWidth) * subPixel;
    const float top = (centreY - keptHalfHeight) * subPixel;
    const float right = (centreX + keptHalfWidth) * subPixel;
    const float bottom = (centreY + keptHalfHeight) * subPixel;
    rectangle[0] = fsc::roundOutput(left);
    rectangle[1] = fsc::roundOutput(top);
    rectangle[2] = fsc::roundOutput(right - left);
    rectangle[3] = fsc::roundOutput(bottom - top);
}
}  // namespace

// Turns one scale into both rectangles. The sensor output size is accepted but has no effect on
// them, the result is always true, and cropResult must have room for eight ints.
bool FocalScalingProvider::getCropSettingsByScale(float scale, int /*w_sensor_out*/,
                                                  int /*h_sensor_out*/, int x_sensor_crop,
                                                  int y_sensor_crop, int w_sensor_crop,
                                                  int h_sensor_crop, int w_input, int h_input,
                                                  int* cropResult) {
    // A scale equal to maxScale gives 1 and keeps the full window; a smaller positive scale gives
    // a larger divisor and a smaller rectangle. The scale is not clamped here, so one above
    // maxScale gives a divisor below 1 and edges outside the window.
    const float compensation = algo->maxScale / scale;
    const float subPixel = static_cast<float>(subPixelFactor);
    cropRectangle(x_sensor_crop, y_sensor_crop, w_sensor_crop, h_sensor_crop, compensation,
                  subPixel, cropResult);
    // The input window starts at the origin and uses the same divisor, so both rectangles keep the
    // same fraction of their windows. This one goes into elements 4 to 7.
    cropRectangle(0, 0, w_input, h_input, compensation, subPixel, cropResult + kRectangleFields);
    return true;
}

// The frame's scale comes from the model, which needs only the row geometry and the exposure; the
// columns and the input size matter only to the rectangles.
bool FocalScalingProvider::getFSC_Param_MdpCrop(int requestFrameNum, int exposureTime_mus,
                                                int w_sensor_out, int h_sensor_out,
                                                int x_sensor_crop, int y_sensor_crop,
                                                int w_sensor_crop, int h_sensor_crop, int w_input,
                                                int h_input, int* cropResult) {
    const float thisScale = algo->getImageScale(requestFrameNum, h_sensor_out, y_sensor_crop,
                                                h_sensor_crop, exposureTime_mus);
    if (fsc::debugEnabled()) {
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "MdpCrop: requestFrameNum(%d) exposureTime_mus(%d) w_sensor_out(%d) "
                 "h_sensor_out(%d)",
                 requestFrameNum, exposureTime_mus, w_sensor_out, h_sensor_out);
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "MdpCrop: x_sensor_crop(%d) y_sensor_crop(%d) w_sensor_crop(%d) "
                 "h_sensor_crop(%d) w_input(%d) h_input(%d)",
                 x_sensor_crop, y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input, h_input);
        // The same ten values again, comma-separated on one line in the order of the two lines
        // above.
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "MdpCrop_ALL: %d,%d,%d,%d,%d,%d,%d,%d,%d,%d",
                 requestFrameNum, exposureTime_mus, w_sensor_out, h_sensor_out, x_sensor_crop,
                 y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input, h_input);
    }
    return getCropSettingsByScale(thisScale, w_sensor_out, h_sensor_out, x_sensor_crop,
                                  y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input, h_input,
                                  cropResult);
}

// Needs no frame number or exposure: the scale is fixed at fsc::kOne, so the divisor is maxScale
// itself. Any frame whose scale lies between that and maxScale keeps a rectangle at least this
// large, apart from rounding.
bool FocalScalingProvider::getMinCropRemainRegion(int w_sensor_out, int h_sensor_out,
                                                  int x_sensor_crop, int y_sensor_crop,
                                                  int w_sensor_crop, int h_sensor_crop, int w_input,
                                                  int h_input, int* cropResult) {
    return getCropSettingsByScale(fsc::kOne, w_sensor_out, h_sensor_out, x_sensor_crop,
                                  y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input, h_input,
                                  cropResult);
}

// The ratio is the inverse of the divisor used for the rectangles, that is, the kept share of a
// window's width or height, not of its area. A scale of 1.05 with a maxScale of 1.2 gives 0.875,
// returned as about 875000.
int FocalScalingProvider::getCropRemainSizeRatio(int requestFrameNum, int h_sensor_out,
                                                 int y_sensor_crop, int h_sensor_crop,
                                                 int exposureTime_mus) {
    const float thisScale = algo->getImageScale(requestFrameNum, h_sensor_out, y_sensor_crop,
                                                h_sensor_crop, exposureTime_mus);
    const float maxScale = algo->maxScale;
    const float ratio = thisScale / maxScale;
    if (fsc::debugEnabled()) {
        const int resultRatio = fsc::scaleToMillionths(ratio);
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "CropRemain: requestFrameNum(%d) exposureTime_mus(%d) h_sensor_out(%d) "
                 "y_sensor_crop(%d) h_sensor_crop(%d)",
                 requestFrameNum, exposureTime_mus, h_sensor_out, y_sensor_crop, h_sensor_crop);
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "CropRemain: thisScale(%f) maxScale(%f) resultRatio(%d)",
                 static_cast<double>(thisScale), static_cast<double>(maxScale), resultRatio);
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "CropRemain_ALL: %d,%d,%d,%d,%d,%f,%f,%d",
                 requestFrameNum, exposureTime_mus, h_sensor_out, y_sensor_crop, h_sensor_crop,
                 static_cast<double>(thisScale), static_cast<double>(maxScale), resultRatio);
    }
    // A zero maxScale would make the ratio infinite or NaN, so this test returns 0 before the
    // ratio is converted for the result. The comparison is exact: a tiny non-zero scale still goes
    // through the conversion.
    if (thisScale == kZeroScale || maxScale == kZeroScale) {
        return 0;
    }
    return fsc::scaleToMillionths(ratio);
}
