// SPDX-License-Identifier: Apache-2.0
// Calibrations and models shared by the test suites.
#ifndef FSC_TESTS_SUPPORT_CALIBRATIONS_H
#define FSC_TESTS_SUPPORT_CALIBRATIONS_H

#include "fsc/FSC_Algorithm.h"
#include "fsc/FocalScalingProvider.h"
#include "fsc/NUVFSC.h"

namespace fsc_test {

// Calibration A as the interface receives it: ratios in 1/10000, DAC codes, µs.
constexpr FSC_INIT_STRUCT kCalibrationA = {10500, 1500, 300, 700, 200, 800, 30000, 10000};

// Calibration A as the model receives it: the provider's 10500 / 10000 and 1500 / 10000.
constexpr float kRatioA = 10500.0f / 10000.0f;   // 0x3F866666
constexpr float kCroppedA = 1500.0f / 10000.0f;  // 0x3E19999A

inline FSC_Algorithm makeModelA() {
    return FSC_Algorithm(kRatioA, kCroppedA, 300, 700, 200, 800, 30000, 10000);
}

// A new provider of calibration A; the caller deletes it.
inline FocalScalingProvider* newProviderA() {
    const FSC_INIT_STRUCT& a = kCalibrationA;
    return new FocalScalingProvider(a.macro_to_inf_ratio, a.max_cropped_ratio, a.dac_Inf,
                                    a.dac_Macro, a.af_table_start, a.af_table_end,
                                    a.readout_time_mus, a.af_time_mus);
}

}  // namespace fsc_test

#endif  // FSC_TESTS_SUPPORT_CALIBRATIONS_H
