// SPDX-License-Identifier: Apache-2.0
// The calibration of a lens module (FSC_INIT_STRUCT) as the tools read and write it: one text
// rule for every command line, the lines a person copies (setprop, FSC_INIT_STRUCT, the
// --calibration text), and one JSON form whose keys are FSC_INIT_STRUCT's field names.
#ifndef FSC_CAPTURE_CALIBRATION_H
#define FSC_CAPTURE_CALIBRATION_H

#include <fsc/NUVFSC.h>
#include <stddef.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fsc_capture {

constexpr size_t kCalibrationFieldCount = 8;

// One field of FSC_INIT_STRUCT: its name (the JSON key too), its member, whether it is a ratio
// in 1/10000, and the debug property that overrides it (null: readout_time_mus has none).
struct CalibrationField {
    const char* name;
    int FSC_INIT_STRUCT::*member;
    bool ratio;
    const char* propertyKey;
};

// In FSC_INIT_STRUCT order: macro_to_inf_ratio, max_cropped_ratio (1/10000), dac_Inf,
// dac_Macro, af_table_start, af_table_end (DAC codes), readout_time_mus, af_time_mus (µs).
extern const CalibrationField kCalibrationFields[kCalibrationFieldCount];

// What a command line says about the text it takes, for its help and its messages.
constexpr const char* kCalibrationFieldList =
    "macro_to_inf_ratio,max_cropped_ratio,dac_Inf,dac_Macro,af_table_start,af_table_end,"
    "readout_time_mus,af_time_mus";

// Reads "A,B,C,D,E,F,G,H": eight decimal 32-bit integers in FSC_INIT_STRUCT order, the ratios
// in 1/10000. A ratio written with a decimal point ("1.05") is read as a plain ratio, the form
// the debug properties take, converted to 1/10000 (rounded to nearest) and named in `hints`.
// Blanks anywhere, empty fields, signs without digits, other bases and exponents are refused;
// on failure `error` names the field.
bool parseCalibrationText(const std::string& text, FSC_INIT_STRUCT& init, std::string& error,
                          std::vector<std::string>& hints);

// Reads the calibration of a JSON document, each field an integer in the 32-bit range: its
// "calibration" object when it has one (as `fsc-video calibrate --json` writes it, the eight
// keys of calibrationToJson), else its "fsc_init_struct" list (the eight
// in FSC_INIT_STRUCT order, as calibrate wrote before it had "calibration"), else the document
// itself: an object of the eight keys, or a list of the eight.
bool calibrationFromJson(const nlohmann::json& document, FSC_INIT_STRUCT& init, std::string& error);

// Reads a --calibration argument: an existing readable file (not a directory) is a JSON
// document (calibrationFromJson), anything else the text (parseCalibrationText).
bool readCalibrationArgument(const std::string& argument, FSC_INIT_STRUCT& init, std::string& error,
                             std::vector<std::string>& hints);

// "10650,1500,300,700,200,800,30000,10000": what parseCalibrationText reads back.
std::string calibrationText(const FSC_INIT_STRUCT& init);

// "FSC_INIT_STRUCT: {10650, 1500, 300, 700, 200, 800, 30000, 10000}", the tuning's initialiser.
std::string initStructLine(const FSC_INIT_STRUCT& init);

// The device shell lines that make the library use `init` at the next AF update: the debug
// switch, then the seven overrides in the order an AF update reads them, the ratios as plain
// ratios ("setprop vendor.debug.fsc.macro_to_inf_ratio 1.0650"). readout_time_mus has no
// property: the device keeps its own.
std::vector<std::string> setpropLines(const FSC_INIT_STRUCT& init);

// {"macro_to_inf_ratio": 10650, "max_cropped_ratio": 1500, "dac_Inf": 300, ...} in
// FSC_INIT_STRUCT order.
nlohmann::ordered_json calibrationToJson(const FSC_INIT_STRUCT& init);

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_CALIBRATION_H
