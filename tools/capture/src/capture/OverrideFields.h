// SPDX-License-Identifier: Apache-2.0
// The seven values of the debug overrides as one table. Under the debug switch the library
// re-reads seven properties at every AF update and prints the values in force in two
// "fsc.debug:" lines; each row says which property sets a value, its name in those lines,
// which line and field prints it, how (format), where OverrideValues keeps it and which field
// of the calibration it overrides. Everything that reads, serves, prints or compares the
// override values goes through this table.
#ifndef FSC_CAPTURE_OVERRIDE_FIELDS_H
#define FSC_CAPTURE_OVERRIDE_FIELDS_H

#include <fsc/NUVFSC.h>

#include <string>

#include "capture/CaptureLine.h"

namespace fsc_capture {

// The seven values as printed ("fsc.debug:" lines).
struct OverrideValues {
    std::string macroToInfRatio;  // %.4f, plain ratio
    std::string maxCroppedRatio;  // %.4f, plain ratio
    int dacInf = 0;               // DAC code
    int dacMacro = 0;             // DAC code
    int afTableStart = 0;         // DAC code
    int afTableEnd = 0;           // DAC code
    std::string afTimeMus;        // %f, µs
};

enum class OverrideFormat {
    kRatio,         // "%.4f" of the plain ratio; the calibration holds it in 1/10000
    kDacCode,       // "%d"
    kMicroseconds,  // "%f"
};

struct OverrideField {
    const char* propertyKey;
    const char* name;  // as the "fsc.debug:" lines print it
    OverrideFormat format;
    int line;      // 0: the first "fsc.debug:" line, 1: the second
    int position;  // among that line's %f fields (text) or its %d fields (code)
    std::string OverrideValues::*text;  // the %f fields, or null
    int OverrideValues::*code;          // the %d fields, or null
    int FSC_INIT_STRUCT::*calibration;  // the calibration field it overrides
};

constexpr int kOverrideFieldCount = 7;
extern const OverrideField kOverrideFields[kOverrideFieldCount];

// The value of `field` as printed.
std::string overrideText(const OverrideValues& values, const OverrideField& field);

// Reads the values "fsc.debug:" line `line` (0 or 1) prints from its message.
void readOverrideLine(const Message& message, int line, OverrideValues& values);

// The values in force right after FSCInit with `init`, as the overrides print them.
OverrideValues overridesAfterInit(const FSC_INIT_STRUCT& init);

// `init` with the printed values in its fields, the ratios back in 1/10000 (as precise as the
// log prints them); a value that does not read as a number in range gives 0.
FSC_INIT_STRUCT calibrationWithOverrides(FSC_INIT_STRUCT init, const OverrideValues& values);

bool sameOverrides(const OverrideValues& a, const OverrideValues& b);

// "macro_to_inf_ratio(1.0500) max_cropped_ratio(0.1500) dac_inf(300) ...".
std::string describeOverrides(const OverrideValues& values);

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_OVERRIDE_FIELDS_H
