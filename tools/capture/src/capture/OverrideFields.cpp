// SPDX-License-Identifier: Apache-2.0
// The table of the seven override values and what is done field by field with it.
#include "capture/OverrideFields.h"

#include <stdlib.h>

#include <cmath>

#include "capture/LibraryLog.h"
#include "common/Format.h"
#include "common/Units.h"

namespace fsc_capture {
namespace {

// Converts the seven override values between three shapes: the fields of a parsed log message, the
// OverrideValues kept for the replay, and the FSC_INIT_STRUCT calibration. One table drives every
// conversion: each row's member pointers say where its value lives in both structs, and its line
// and position say where the log prints it. Ratios and times stay as printed text, DAC codes as
// integers, and text becomes a number only when a calibration is built.
constexpr int kRatioDigits = 4;        // "%.4f"
constexpr double kTimeLimitMus = 1e9;  // |af_time_mus| read back, kept inside int32

// A plain ratio as printed by the overrides, back in 1/10000; NaN or out of range gives 0.
int ratioUnits(const std::string& text) {
    // Rounding comes before the cast because the cast truncates: "1.0500" times 10000 may land
    // just under 10500 and would lose a unit.
    const double value = std::round(atof(text.c_str()) * fsc_common::kRatioUnit);
    // The test is written as a negated range so that NaN, which fails both comparisons, takes this
    // branch too; casting such a value to int would be undefined.
    if (!(value >= -2147483648.0 && value < 2147483648.0)) {
        return 0;
    }
    return static_cast<int>(value);
}

// Microseconds as printed, rounded and held inside ±1e9 (NaN gives -1e9, as fmax takes the
// number).
int microseconds(const std::string& text) {
    // The clamp comes before the rounding so that the result fits an int: "5e9" gives 1000000000.
    return static_cast<int>(
        std::lround(std::fmin(std::fmax(atof(text.c_str()), -kTimeLimitMus), kTimeLimitMus)));
}

}  // namespace

// In the order the two lines print them: "fsc.debug: macro_to_inf_ratio(%f)
// max_cropped_ratio(%f) dac_inf(%d) dac_macro(%d)" and "fsc.debug: af_table_start(%d)
// af_table_end(%d) af_time_mus(%f).".
const OverrideField kOverrideFields[kOverrideFieldCount] = {
    {kMacroToInfRatioKey, "macro_to_inf_ratio", OverrideFormat::kRatio, 0, 0,
     &OverrideValues::macroToInfRatio, nullptr, &FSC_INIT_STRUCT::macro_to_inf_ratio},
    {kMaxCroppedRatioKey, "max_cropped_ratio", OverrideFormat::kRatio, 0, 1,
     &OverrideValues::maxCroppedRatio, nullptr, &FSC_INIT_STRUCT::max_cropped_ratio},
    {kDacInfKey, "dac_inf", OverrideFormat::kDacCode, 0, 0, nullptr, &OverrideValues::dacInf,
     &FSC_INIT_STRUCT::dac_Inf},
    {kDacMacroKey, "dac_macro", OverrideFormat::kDacCode, 0, 1, nullptr, &OverrideValues::dacMacro,
     &FSC_INIT_STRUCT::dac_Macro},
    {kAfTableStartKey, "af_table_start", OverrideFormat::kDacCode, 1, 0, nullptr,
     &OverrideValues::afTableStart, &FSC_INIT_STRUCT::af_table_start},
    {kAfTableEndKey, "af_table_end", OverrideFormat::kDacCode, 1, 1, nullptr,
     &OverrideValues::afTableEnd, &FSC_INIT_STRUCT::af_table_end},
    {kAfTimeMusKey, "af_time_mus", OverrideFormat::kMicroseconds, 1, 0, &OverrideValues::afTimeMus,
     nullptr, &FSC_INIT_STRUCT::af_time_mus},
};

// Each row sets exactly one of `text` and `code`, so testing `text` alone picks the member that
// can be dereferenced.
std::string overrideText(const OverrideValues& values, const OverrideField& field) {
    return field.text != nullptr ? values.*field.text : std::to_string(values.*field.code);
}

// Fills only the fields printed on `line` (0 or 1), so a full set takes one call for each.
// `position` counts within its own kind of field: af_time_mus is printed third on its line but is
// the first %f there, hence texts[0]. The text is copied because the message only points into the
// line read.
void readOverrideLine(const Message& message, int line, OverrideValues& values) {
    for (const OverrideField& field : kOverrideFields) {
        if (field.line != line) {
            continue;
        }
        if (field.text != nullptr) {
            values.*field.text = std::string(message.texts[field.position]);
        } else {
            values.*field.code = message.ints[field.position];
        }
    }
}

OverrideValues overridesAfterInit(const FSC_INIT_STRUCT& init) {
    OverrideValues values;
    for (const OverrideField& field : kOverrideFields) {
        const int value = init.*field.calibration;
        switch (field.format) {
            case OverrideFormat::kRatio:
                // The library divides in single precision before printing.
                values.*field.text = fsc_common::fixed(
                    static_cast<double>(static_cast<float>(value) / fsc_common::kRatioUnitFloat),
                    kRatioDigits);
                break;
            case OverrideFormat::kDacCode:
                values.*field.code = value;
                break;
            case OverrideFormat::kMicroseconds:
                // The detour through float keeps single precision's rounding in the text: 16777217
                // becomes 16777216 before it is printed.
                values.*field.text =
                    fsc_common::fixed(static_cast<double>(static_cast<float>(value)));
                break;
        }
    }
    return values;
}

// Works on its own copy of `init` and overwrites all seven table fields; readout_time_mus has no
// row and keeps the value passed in.
FSC_INIT_STRUCT calibrationWithOverrides(FSC_INIT_STRUCT init, const OverrideValues& values) {
    for (const OverrideField& field : kOverrideFields) {
        switch (field.format) {
            case OverrideFormat::kRatio:
                init.*field.calibration = ratioUnits(values.*field.text);
                break;
            case OverrideFormat::kDacCode:
                init.*field.calibration = values.*field.code;
                break;
            case OverrideFormat::kMicroseconds:
                init.*field.calibration = microseconds(values.*field.text);
                break;
        }
    }
    return init;
}

// Ratios and times are compared as text, so "1.05" and "1.0500" count as different although they
// give the same calibration.
bool sameOverrides(const OverrideValues& a, const OverrideValues& b) {
    for (const OverrideField& field : kOverrideFields) {
        const bool same =
            field.text != nullptr ? a.*field.text == b.*field.text : a.*field.code == b.*field.code;
        if (!same) {
            return false;
        }
    }
    return true;
}

std::string describeOverrides(const OverrideValues& values) {
    std::string text;
    for (const OverrideField& field : kOverrideFields) {
        // The separator goes in only once something is written, giving "macro_to_inf_ratio(1.0500)
        // max_cropped_ratio(0.1500)" without a leading blank.
        text += (text.empty() ? "" : " ") + std::string(field.name) + "(" +
                overrideText(values, field) + ")";
    }
    return text;
}

}  // namespace fsc_capture
