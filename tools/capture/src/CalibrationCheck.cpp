// Calibration checks. The lens-model denominator is evaluated in single precision in the
// model's order and grouping, so that a value that only rounding takes to zero is judged as
// the model will see it.
#include "CalibrationCheck.h"

#include <stdint.h>

#include <string>

namespace fsc_tools {
namespace {

constexpr float kRatioUnit = 10000.0f;  // ratios at the interface are in 1/10000

// a - b with two's-complement wrap-around, as the CPU subtracts the model's integers.
int wrapSub(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

ModelCalibration modelCalibration(const FSC_INIT_STRUCT& init) {
    return ModelCalibration{static_cast<float>(init.macro_to_inf_ratio) / kRatioUnit,
                            static_cast<float>(init.max_cropped_ratio) / kRatioUnit,
                            init.dac_Inf,
                            init.dac_Macro,
                            init.af_table_start,
                            init.af_table_end};
}

std::vector<std::string> checkCalibration(const ModelCalibration& c) {
    std::vector<std::string> warnings;
    if (c.dacMacro == c.dacInf) {
        warnings.push_back("dac_Macro equals dac_Inf (" + std::to_string(c.dacInf) +
                           "): the lens model has no slope, its maximum scale is not a number, "
                           "and the maximum scale falls back to the crop cap");
    }
    if (c.afTableEnd == c.afTableStart) {
        warnings.push_back("af_table_end equals af_table_start (" + std::to_string(c.afTableStart) +
                           "): the DAC-to-scale polynomial divides by zero and every scale is "
                           "infinite or not a number");
    }
    if (c.afTableStart > c.afTableEnd) {
        warnings.push_back("af_table_start (" + std::to_string(c.afTableStart) +
                           ") is above af_table_end (" + std::to_string(c.afTableEnd) +
                           "): every AF update records af_table_start");
    }
    if (c.dacMacro != c.dacInf) {
        // k = (macro_to_inf_ratio - 1) / (dac_Macro - dac_Inf);
        // denominator = 1 - k * (dac_Inf - af_table_start).
        const float k =
            (c.macroToInfRatio - 1.0f) / static_cast<float>(wrapSub(c.dacMacro, c.dacInf));
        const float product = k * static_cast<float>(wrapSub(c.dacInf, c.afTableStart));
        const float denominator = 1.0f - product;
        if (denominator <= 0.0f) {
            warnings.push_back(
                "lens-model denominator 1 - k * (dac_Inf - af_table_start) is " +
                std::to_string(denominator) +
                ", at or below zero (k from macro_to_inf_ratio, dac_Macro and dac_Inf): the "
                "magnification at af_table_start is not positive and the maximum scale is "
                "meaningless");
        }
    }
    if (!(c.maxCroppedRatio > 0.0f && c.maxCroppedRatio < 1.0f)) {
        warnings.push_back("max_cropped_ratio " + std::to_string(c.maxCroppedRatio) +
                           " is outside (0, 1): the maximum scale is 1.0 and no compensation "
                           "happens");
    }
    if (c.macroToInfRatio == 1.0f) {
        warnings.push_back(
            "macro_to_inf_ratio is exactly 1.0: the lens model has no "
            "magnification change, the maximum scale is 1.0 and no compensation "
            "happens");
    }
    return warnings;
}

}  // namespace fsc_tools
