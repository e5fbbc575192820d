// SPDX-License-Identifier: Apache-2.0
// The debug overrides: while the debug switch is on, every AF update re-reads seven calibration
// properties and rebuilds the scale model from the globals and the fields they set.
#include "algorithm/LensModel.h"
#include "algorithm/ModelSteps.h"
#include "algorithm/SharedGlobals.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/LogTags.h"
#include "platform/PropertyKeys.h"
#include "platform/PropertyRead.h"

namespace {

// A set property replaces the process-wide value; an unset one leaves it as it is.
void overrideShared(const char* key, float& global) {
    float value = 0.0f;
    if (fsc::readFloatProperty(key, &value)) {
        fsc::storeShared(global, value);
    }
}

void overrideShared(const char* key, int& global) {
    int value = 0;
    if (fsc::readIntProperty(key, &value)) {
        fsc::storeShared(global, value);
    }
}

}  // namespace

void fsc::applyDebugOverrides(FSC_Algorithm& model) {
    // Read in this order; an unset property keeps its target's current value. The two ratios are
    // plain numbers (1.05, 0.15), not 1/10000.
    overrideShared(kMacroToInfRatioKey, g_macro_to_inf_ratio);
    overrideShared(kMaxCroppedRatioKey, g_max_cropped_ratio);
    overrideShared(kDacInfKey, g_dac_inf);
    overrideShared(kDacMacroKey, g_dac_macro);
    readIntProperty(kAfTableStartKey, &model.af_table_start);
    readIntProperty(kAfTableEndKey, &model.af_table_end);
    readFloatProperty(kAfTimeMusKey, &model.af_time_mus);

    // The process-wide calibration as it now stands, read once for the lines and the rebuild.
    const float macroToInfRatio = loadShared(g_macro_to_inf_ratio);
    const float maxCroppedRatio = loadShared(g_max_cropped_ratio);
    const int dacInf = loadShared(g_dac_inf);
    const int dacMacro = loadShared(g_dac_macro);

    utilLOGD(kLogModule, kAlgoTag,
             "fsc.debug: macro_to_inf_ratio(%.4f) max_cropped_ratio(%.4f) dac_inf(%d) "
             "dac_macro(%d)",
             static_cast<double>(macroToInfRatio), static_cast<double>(maxCroppedRatio), dacInf,
             dacMacro);
    utilLOGD(kLogModule, kAlgoTag,
             "fsc.debug: af_table_start(%d) af_table_end(%d) af_time_mus(%f).",
             model.af_table_start, model.af_table_end, static_cast<double>(model.af_time_mus));

    // The rebuild uses the process-wide calibration, so it replaces a maxScale that
    // updateDacToScalePolynomial set with the one g_max_cropped_ratio gives.
    model.modelMaxScale = lensModelMaxScale(macroToInfRatio, dacInf, dacMacro, model.af_table_start,
                                            model.af_table_end);
    computeMaxScaleAndPolynomial(model, maxCroppedRatio);
}
