// Warnings for calibrations under which the scale model degenerates, each naming its fields.
#ifndef FSC_CAPTURE_CALIBRATION_CHECK_H
#define FSC_CAPTURE_CALIBRATION_CHECK_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

namespace fsc_tools {

// The calibration as the model holds it: ratios as plain numbers, DAC codes.
struct ModelCalibration {
    float macroToInfRatio;  // magnification at dac_Macro over that at dac_Inf
    float maxCroppedRatio;  // largest fraction of each dimension the crop may remove
    int dacInf;             // DAC code
    int dacMacro;           // DAC code
    int afTableStart;       // DAC code
    int afTableEnd;         // DAC code
};

// The ratios converted from 1/10000 as the library converts them when it is initialised.
ModelCalibration modelCalibration(const FSC_INIT_STRUCT& init);

// One line per degenerate property of the calibration; empty when the model is sound.
std::vector<std::string> checkCalibration(const ModelCalibration& calibration);

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_CALIBRATION_CHECK_H
