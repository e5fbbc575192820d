// The debug overrides: while the debug switch is on, every AF update re-reads seven calibration
// properties and rebuilds the scale model from the globals and the fields they set.
#include "algorithm/LensModel.h"
#include "algorithm/ModelSteps.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/LogTags.h"
#include "platform/PropertyKeys.h"
#include "platform/PropertyRead.h"

void fsc::applyDebugOverrides(FSC_Algorithm& model) {
    // Read in this order; an unset property keeps its target's current value. The two ratios are
    // plain numbers (1.05, 0.15), not 1/10000.
    readFloatProperty(kMacroToInfRatioKey, &g_macro_to_inf_ratio);
    readFloatProperty(kMaxCroppedRatioKey, &g_max_cropped_ratio);
    readIntProperty(kDacInfKey, &g_dac_inf);
    readIntProperty(kDacMacroKey, &g_dac_macro);
    readIntProperty(kAfTableStartKey, &model.af_table_start);
    readIntProperty(kAfTableEndKey, &model.af_table_end);
    readFloatProperty(kAfTimeMusKey, &model.af_time_mus);

    utilLOGD(kLogModule, kAlgoTag,
             "fsc.debug: macro_to_inf_ratio(%.4f) max_cropped_ratio(%.4f) dac_inf(%d) "
             "dac_macro(%d)",
             static_cast<double>(g_macro_to_inf_ratio), static_cast<double>(g_max_cropped_ratio),
             g_dac_inf, g_dac_macro);
    utilLOGD(kLogModule, kAlgoTag,
             "fsc.debug: af_table_start(%d) af_table_end(%d) af_time_mus(%f).",
             model.af_table_start, model.af_table_end, static_cast<double>(model.af_time_mus));

    // The rebuild uses the process-wide calibration, so it replaces a maxScale that
    // updateDacToScalePolynomial set with the one g_max_cropped_ratio gives.
    model.modelMaxScale = lensModelMaxScale(g_macro_to_inf_ratio, g_dac_inf, g_dac_macro,
                                            model.af_table_start, model.af_table_end);
    computeMaxScaleAndPolynomial(model, g_max_cropped_ratio);
}
