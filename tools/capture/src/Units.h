// SPDX-License-Identifier: Apache-2.0
// Unit factors at the library's interface, defined once for every tool that converts them.
#ifndef FSC_CAPTURE_UNITS_H
#define FSC_CAPTURE_UNITS_H

namespace fsc_tools {

constexpr float kRatioUnit = 10000.0f;    // ratios at the interface are in 1/10000
constexpr double kScaleUnit = 1000000.0;  // scales of features 4 and 8 are in millionths
constexpr double kPercent = 100.0;        // times inside a frame, percent of its time span
constexpr int kRatioUnitInt = 10000;      // 1.0 in 1/10000, for integer comparisons

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_UNITS_H
