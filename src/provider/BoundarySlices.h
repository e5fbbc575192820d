// SPDX-License-Identifier: Apache-2.0
// The row slices of the warping scale list: 18 equal slices of the sensor crop window, sampled
// at their 19 boundaries, top edge first.
#ifndef FSC_SRC_PROVIDER_BOUNDARY_SLICES_H
#define FSC_SRC_PROVIDER_BOUNDARY_SLICES_H

#include "fsc/NUVFSC.h"

namespace fsc {

constexpr int kBoundarySlices = FSC_SCALE_LIST_COUNT - 1;

}  // namespace fsc

#endif  // FSC_SRC_PROVIDER_BOUNDARY_SLICES_H
