// SPDX-License-Identifier: Apache-2.0
// FSC_Algorithm: construction, the maximum scale and the DAC-to-scale polynomial (evaluated by
// getDacScale in SliceScaleIntegration.cpp).
#include "algorithm/IntegerArithmetic.h"
#include "algorithm/LensModel.h"
#include "algorithm/ModelConstants.h"
#include "algorithm/ModelSteps.h"
#include "algorithm/SharedGlobals.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/PropertyKeys.h"
#include "platform/PropertyRead.h"

namespace {
// Frame number and percentage of a slot never written.
constexpr int kUnwritten = -1;
}  // namespace

FSC_Algorithm::FSC_Algorithm(float macro_to_inf_ratio, float max_cropped_ratio, int dac_Inf,
                             int dac_Macro, int af_table_start, int af_table_end,
                             int readout_time_mus, int af_time_mus) {
    afRecordIndex = kUnwritten;

    // The last construction in the process wins, for every instance.
    fsc::storeShared(g_macro_to_inf_ratio, macro_to_inf_ratio);
    fsc::storeShared(g_max_cropped_ratio, max_cropped_ratio);
    fsc::storeShared(g_dac_inf, dac_Inf);
    fsc::storeShared(g_dac_macro, dac_Macro);

    // On when the property is set and its number is non-zero; unset, empty or text is off.
    int debugSwitch = 0;
    fsc::readIntProperty(fsc::kDebugEnableKey, &debugSwitch);

    const float lensMax = fsc::lensModelMaxScale(macro_to_inf_ratio, dac_Inf, dac_Macro,
                                                 af_table_start, af_table_end);

    fsc::storeShared(g_enable_debug, static_cast<unsigned char>(debugSwitch != 0 ? 1 : 0));

    this->readout_time_mus = static_cast<float>(readout_time_mus);
    this->af_time_mus = static_cast<float>(af_time_mus);
    this->af_table_start = af_table_start;
    this->af_table_end = af_table_end;
    modelMaxScale = lensMax;

    fsc::computeMaxScaleAndPolynomial(*this, max_cropped_ratio);

    // The initial records carry dac_Inf unclamped.
    for (AfRecord& record : afRecords) {
        record = AfRecord{kUnwritten, kUnwritten, dac_Inf};
    }
}

FSC_Algorithm::~FSC_Algorithm() {}

void FSC_Algorithm::setMaxScale(float macro_to_inf_ratio, int dac_Inf, int dac_Macro,
                                int af_table_start, int af_table_end) {
    const float lensMax = fsc::lensModelMaxScale(macro_to_inf_ratio, dac_Inf, dac_Macro,
                                                 af_table_start, af_table_end);
    this->af_table_start = af_table_start;
    this->af_table_end = af_table_end;
    modelMaxScale = lensMax;
}

void FSC_Algorithm::updateDacToScalePolynomial(float max_cropped_ratio) {
    fsc::computeMaxScaleAndPolynomial(*this, max_cropped_ratio);
}

void fsc::computeMaxScaleAndPolynomial(FSC_Algorithm& model, float max_cropped_ratio) {
    const float cap = cropCap(max_cropped_ratio);
    // A NaN modelMaxScale fails the comparison and leaves the crop cap.
    model.maxScale = cap > model.modelMaxScale ? model.modelMaxScale : cap;

    // The line through (af_table_start, 1.0) and (af_table_end, maxScale). The intercept is
    // ((m * -start) / w) + 1: product, then quotient, then sum; -start negated as an integer.
    const float m = model.maxScale - kOne;
    const float w = static_cast<float>(wrapSub(model.af_table_end, model.af_table_start));
    model.dacScaleSlope = m / w;
    model.dacScaleIntercept = ((m * static_cast<float>(wrapNeg(model.af_table_start))) / w) + kOne;
}
