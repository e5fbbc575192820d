// SPDX-License-Identifier: Apache-2.0
// Unit factors of the model, one definition each.
#ifndef FSC_SRC_ALGORITHM_MODEL_CONSTANTS_H
#define FSC_SRC_ALGORITHM_MODEL_CONSTANTS_H

namespace fsc {

// Times inside a frame are percent of the frame time span; a record time puts a percentage on
// a scale of frames by dividing it by 100.
constexpr float kPercent = 100.0f;
// The scale at af_table_start (that of the smallest crop region), and 1.0 in the lens model and
// the crop cap.
constexpr float kOne = 1.0f;

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_MODEL_CONSTANTS_H
