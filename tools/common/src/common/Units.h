// SPDX-License-Identifier: Apache-2.0
// Unit factors at the library's interface, defined once for every tool that converts them.
#ifndef FSC_CAPTURE_UNITS_H
#define FSC_CAPTURE_UNITS_H

namespace fsc_common {

constexpr double kRatioUnit = 10000.0;  // ratios at the interface are in 1/10000
// The same factor in single precision, for a ratio formed the way the library forms it
// (integer converted to float, divided in float) before it is printed as the library prints it.
constexpr float kRatioUnitFloat = 10000.0f;
constexpr int kRatioUnitInt = 10000;       // 1.0 in 1/10000, for integer comparisons
constexpr double kScaleUnit = 1000000.0;   // scales of features 4 and 8 are in millionths
constexpr double kPpm = 1000000.0;         // breathing figures: parts per million of 1.0
constexpr double kSubPixelFactor = 256.0;  // crop rectangles are in 1/256 pixel
constexpr double kPercent = 100.0;         // times inside a frame, percent of its time span

}  // namespace fsc_common

#endif  // FSC_CAPTURE_UNITS_H
