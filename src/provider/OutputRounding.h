// SPDX-License-Identifier: Apache-2.0
// The output rounding of every integer the provider reports (crop rectangles, scale lists,
// ratios): the single-precision value widened to double, plus 0.5 in double, truncated toward
// zero. -4876.15625 thus becomes -4875. Values outside the int32 range saturate and NaN gives 0,
// as the target CPU's conversion does.
#ifndef FSC_SRC_PROVIDER_OUTPUT_ROUNDING_H
#define FSC_SRC_PROVIDER_OUTPUT_ROUNDING_H

#include "algorithm/IntegerArithmetic.h"

namespace fsc {

inline int roundOutput(float value) {
    constexpr double kRoundingOffset = 0.5;
    return truncateToInt32(static_cast<double>(value) + kRoundingOffset);
}

// Scales and scale ratios go out in millionths; the product is rounded to single precision
// before the output rounding adds 0.5, so it can land on an exact half and carry up.
constexpr float kScaleUnit = 1000000.0f;

inline int scaleToMillionths(float scale) {
    return roundOutput(scale * kScaleUnit);
}

}  // namespace fsc

#endif  // FSC_SRC_PROVIDER_OUTPUT_ROUNDING_H
