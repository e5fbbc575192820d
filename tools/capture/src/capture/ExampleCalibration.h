// SPDX-License-Identifier: Apache-2.0
// The lens module of the tools' simulations and bundled examples, and of the integration
// guide: macro_to_inf_ratio 1.05 and max_cropped_ratio 0.15 (1/10000), dac_Inf 300,
// dac_Macro 700, AF table 200 to 800 (DAC codes), readout 30000 µs, lens move 10000 µs.
#ifndef FSC_CAPTURE_EXAMPLE_CALIBRATION_H
#define FSC_CAPTURE_EXAMPLE_CALIBRATION_H

#include <fsc/NUVFSC.h>

namespace fsc_capture {

constexpr FSC_INIT_STRUCT kExampleCalibration = {10500, 1500, 300, 700, 200, 800, 30000, 10000};

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_EXAMPLE_CALIBRATION_H
