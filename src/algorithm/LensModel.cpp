// SPDX-License-Identifier: Apache-2.0
// The lens model m(d) = 1 + k * (d - dac_Inf), k = (macro_to_inf_ratio - 1) / (dac_Macro -
// dac_Inf), and its maximum m(af_table_end) / m(af_table_start); and the crop cap.
#include "algorithm/LensModel.h"

#include "algorithm/IntegerArithmetic.h"
#include "algorithm/ModelConstants.h"

namespace fsc {

namespace {
constexpr float kZero = 0.0f;
}  // namespace

float lensModelMaxScale(float macro_to_inf_ratio, int dac_Inf, int dac_Macro, int af_table_start,
                        int af_table_end) {
    // Integer differences first (wrapping), then one conversion each.
    const float k = (macro_to_inf_ratio - kOne) / static_cast<float>(wrapSub(dac_Macro, dac_Inf));
    const float numerator =
        (k * static_cast<float>(wrapSub(af_table_end, dac_Macro))) + macro_to_inf_ratio;
    const float denominator = kOne - (k * static_cast<float>(wrapSub(dac_Inf, af_table_start)));
    return numerator / denominator;
}

float cropCap(float max_cropped_ratio) {
    if (max_cropped_ratio > kZero && max_cropped_ratio < kOne) {
        return kOne / (kOne - max_cropped_ratio);
    }
    return kOne;
}

}  // namespace fsc
