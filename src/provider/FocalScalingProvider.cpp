// SPDX-License-Identifier: Apache-2.0
// FocalScalingProvider: construction, destruction and the operations that only pass calls on.
#include "fsc/FocalScalingProvider.h"

#include "algorithm/SharedGlobals.h"
#include "platform/LogTags.h"

namespace {
constexpr float kRatioUnit = 10000.0f;  // ratios arrive in 1/10000
constexpr int kSubPixelFactor = 256;    // 1/256-pixel units per pixel
}  // namespace

// The object owns the model from here to its destructor. The forwarding methods below dereference
// algo without testing it, so it has to be set before any of them runs.
FocalScalingProvider::FocalScalingProvider(int macro_to_inf_ratio, int max_cropped_ratio,
                                           int dac_Inf, int dac_Macro, int af_table_start,
                                           int af_table_end, int readout_time_mus,
                                           int af_time_mus) {
    // Only the two ratios are rescaled: 10500 becomes 1.05 and 1500 becomes 0.15. DAC codes, table
    // bounds and times pass through as integers.
    algo = new FSC_Algorithm(static_cast<float>(macro_to_inf_ratio) / kRatioUnit,
                             static_cast<float>(max_cropped_ratio) / kRatioUnit, dac_Inf, dac_Macro,
                             af_table_start, af_table_end, readout_time_mus, af_time_mus);
    utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "[%s] new FSC algo %p", fsc::kAlgoTag,
             static_cast<void*>(algo));
    subPixelFactor = kSubPixelFactor;
}

FocalScalingProvider::~FocalScalingProvider() {
    // Logged before the delete, so the pointer printed here can be paired with the one the
    // constructor logged.
    utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "[%s] free FSC algo %p", fsc::kAlgoTag,
             static_cast<void*>(algo));
    delete algo;
    algo = nullptr;
}

// Changes the crop limit of an existing model with the constructor's conversion: 500 reaches the
// model as 0.05, while the debug line prints the unconverted 500.
void FocalScalingProvider::updateDacToScalePolynomial(int max_cropped_ratio) {
    algo->updateDacToScalePolynomial(static_cast<float>(max_cropped_ratio) / kRatioUnit);
    if (fsc::debugEnabled()) {
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "updateDacToScalePolynomial_ALL: %d",
                 max_cropped_ratio);
    }
}

void FocalScalingProvider::updateDAC(int requestFrameNum, int rollingShutterPercentage,
                                     int targetDAC) {
    // The model clamps the target to its AF table before storing it, but the lines below print the
    // caller's value: with a table ending at 800, a target of 900 is still logged as 900.
    algo->updateDAC(requestFrameNum, rollingShutterPercentage, targetDAC);
    if (fsc::debugEnabled()) {
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "updateDAC: requestFrameNum(%d) rollingShutterPercentage(%d) targetDAC(%d)",
                 requestFrameNum, rollingShutterPercentage, targetDAC);
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "updateDAC_ALL: %d,%d,%d", requestFrameNum,
                 rollingShutterPercentage, targetDAC);
    }
}

float FocalScalingProvider::getImageScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop,
                                          int h_sensor_crop, int exposureTime_mus) {
    return algo->getImageScale(requestFrameNum, h_sensor_out, y_sensor_crop, h_sensor_crop,
                               exposureTime_mus);
}

// Reads the model's current field, so the answer can change after updateDacToScalePolynomial and,
// while the debug overrides are on, after updateDAC.
float FocalScalingProvider::getMaxFSC_Scale() {
    return algo->maxScale;
}
