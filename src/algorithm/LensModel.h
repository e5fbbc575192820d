// SPDX-License-Identifier: Apache-2.0
// The lens model and the crop cap, shared by construction, setMaxScale,
// updateDacToScalePolynomial and the debug overrides.
#ifndef FSC_SRC_ALGORITHM_LENS_MODEL_H
#define FSC_SRC_ALGORITHM_LENS_MODEL_H

namespace fsc {

// Magnification at af_table_end over that at af_table_start, for the line through
// (dac_Inf, 1.0) and (dac_Macro, macro_to_inf_ratio).
float lensModelMaxScale(float macro_to_inf_ratio, int dac_Inf, int dac_Macro, int af_table_start,
                        int af_table_end);

// Largest scale a crop of at most the fraction max_cropped_ratio can make up: 1 / (1 - r) for r
// strictly between 0 and 1, else 1.0 (NaN included).
float cropCap(float max_cropped_ratio);

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_LENS_MODEL_H
