// SPDX-License-Identifier: Apache-2.0
// Steps of the model shared by several of its operations; internal to the library.
#ifndef FSC_SRC_ALGORITHM_MODEL_STEPS_H
#define FSC_SRC_ALGORITHM_MODEL_STEPS_H

#include "fsc/FSC_Algorithm.h"

namespace fsc {

// maxScale, dacScaleSlope and dacScaleIntercept from a maximum cropped ratio and the model's
// modelMaxScale, af_table_start and af_table_end.
void computeMaxScaleAndPolynomial(FSC_Algorithm& model, float max_cropped_ratio);

// Re-reads the seven debug properties and rebuilds the model from them.
void applyDebugOverrides(FSC_Algorithm& model);

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_MODEL_STEPS_H
