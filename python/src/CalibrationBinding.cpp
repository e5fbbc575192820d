// SPDX-License-Identifier: Apache-2.0
// fsc.Calibration: FSC_INIT_STRUCT with its eight fields by name, read from and written as the
// tools' text forms (CalibrationBridge.h); fsc.check_calibration, fsc-replay's
// --check-calibration.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "Bindings.h"
#include "CalibrationBridge.h"
#include "RecordBinding.h"

namespace fsc_python {
namespace {

// In the order of FSC_INIT_STRUCT.
const RecordField<FSC_INIT_STRUCT> kFields[kCalibrationFieldCount] = {
    {"macro_to_inf_ratio", &FSC_INIT_STRUCT::macro_to_inf_ratio,
     "Magnification at macro focus over infinity focus, in 1/10000 (10500 is 1.05)."},
    {"max_cropped_ratio", &FSC_INIT_STRUCT::max_cropped_ratio,
     "Largest fraction of the image the crop may remove, in 1/10000 (1500 is 0.15)."},
    {"dac_Inf", &FSC_INIT_STRUCT::dac_Inf, "DAC code of the lens at infinity focus."},
    {"dac_Macro", &FSC_INIT_STRUCT::dac_Macro, "DAC code of the lens at macro focus."},
    {"af_table_start", &FSC_INIT_STRUCT::af_table_start,
     "DAC code at the start of the lens range (scale 1.0 there)."},
    {"af_table_end", &FSC_INIT_STRUCT::af_table_end,
     "DAC code at the end of the lens range (the maximum scale there)."},
    {"readout_time_mus", &FSC_INIT_STRUCT::readout_time_mus,
     "Sensor readout time of one frame, in µs."},
    {"af_time_mus", &FSC_INIT_STRUCT::af_time_mus, "Duration of one lens move, in µs."},
};

// fsc-video calibrate's keywords write the two DAC codes in lower case; the struct's names stay
// the canonical ones (asdict, to_json, repr).
const std::vector<RecordAlias> kAliases = {{"dac_inf", "dac_Inf"}, {"dac_macro", "dac_Macro"}};

// The type of fsc.check_calibration's answer, a named tuple made at import.
PyObject* checkType = nullptr;

// Puts the newline before a line and not after it, so the text has no trailing one: {"a", "b"}
// becomes "a\nb", and an empty vector gives an empty string. Whether a separator is due is read
// from the text so far, so an empty first line leaves no blank line behind.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// Takes a plain object so that the type test is made here: pybind11's own std::string conversion
// would let bytes through as well, and its refusal would not name the type that was given.
FSC_INIT_STRUCT fromText(const py::object& source) {
    if (!py::isinstance<py::str>(source)) {
        throw py::type_error(
            "Calibration.from_text takes a str, \"A,B,C,D,E,F,G,H\" as "
            "--calibration takes it, not " +
            typeName(source));
    }
    const std::string text = source.cast<std::string>();
    // Holds no values until the parser fills it, so it may be returned only after the parser has
    // reported success. On failure the parser's text in error becomes the message of the
    // ValueError.
    FSC_INIT_STRUCT init;
    std::string error;
    if (!parseCalibrationText(text, init, error)) {
        throw py::value_error(error);
    }
    return init;
}

// Brings every accepted form to JSON text, so that a single parser decides what a calibration is.
// Text goes to it as given; a dict, list or tuple is serialised first.
FSC_INIT_STRUCT fromJson(const py::object& source) {
    std::string text;
    if (py::isinstance<py::str>(source) || py::isinstance<py::bytes>(source)) {
        // For bytes the cast copies them as they are, without decoding; a str arrives as UTF-8.
        text = source.cast<std::string>();
    } else if (!py::isinstance<py::dict>(source) && !py::isinstance<py::list>(source) &&
               !py::isinstance<py::tuple>(source)) {
        throw py::type_error(
            "Calibration.from_json takes JSON text (str or bytes), a dict or a list, not " +
            typeName(source));
    } else {
        // A tuple is written as a JSON array, like a list. A value json.dumps cannot serialise,
        // such as a set inside the list, raises Python's own TypeError from here, not the
        // ValueError below.
        text = py::module_::import("json").attr("dumps")(source).cast<std::string>();
    }
    FSC_INIT_STRUCT init;
    std::string error;
    // The tests above look only at the outer type, so the content is judged here: an empty list
    // passes them and reaches the parser as "[]".
    if (!parseCalibrationJson(text, init, error)) {
        throw py::value_error(error);
    }
    return init;
}

// Runs the check on a copy of the calibration and packs the answer into the named tuple. The
// values are passed by position, so their order must stay that of the field names given to
// namedtuple in bindCalibration; swapping two of them would raise no error and mislabel both.
py::object checkOf(const py::object& calibration) {
    const CalibrationCheck check =
        checkCalibration(calibrationArgument(calibration, "check_calibration"));
    // The first field is derived from the warnings and so cannot disagree with them: no warning
    // gives True and an empty list, one warning gives False and a list of one. The type is
    // borrowed, since checkType keeps its own reference for later calls.
    return py::reinterpret_borrow<py::object>(checkType)(
        check.warnings.empty(), capturedTextList(check.warnings), float32Scalar(check.maxScale),
        float32Scalar(check.stillScaleAtStart), check.stillListAtStart,
        float32Scalar(check.stillScaleAtEnd), check.stillListAtEnd);
}

}  // namespace

// Tests the type before casting, so that the caller's name and the given type reach the message:
// for the integer 7, "check_calibration takes an fsc.Calibration, not int". None is refused the
// same way. The struct is returned by value, so later changes to the Python object do not reach
// the caller's copy.
FSC_INIT_STRUCT calibrationArgument(const py::handle& value, const char* call) {
    if (!py::isinstance<FSC_INIT_STRUCT>(value)) {
        throw py::type_error(std::string(call) + " takes an fsc.Calibration, not " +
                             typeName(value) +
                             (py::isinstance<py::str>(value)
                                  ? " (fsc.Calibration.from_text reads the --calibration text)"
                                  : ""));
    }
    return value.cast<FSC_INIT_STRUCT>();
}

// Registers the class, then creates the answer's type, then the function that uses both.
// calibrationArgument recognises a Calibration only once the class is registered, and checkOf
// calls through checkType, which is null until it is set below.
void bindCalibration(py::module_& module) {
    py::class_<FSC_INIT_STRUCT> calibration(module, "Calibration", R"(
The calibration handed to FSCInit: FSC_INIT_STRUCT's eight 32-bit integers by name.

    Calibration(macro_to_inf_ratio, max_cropped_ratio, dac_Inf, dac_Macro,
                af_table_start, af_table_end, readout_time_mus, af_time_mus)

The ratios are in 1/10000 (10500 is 1.05), the DAC codes the lens driver's, the times in µs.
The tools' forms read too: Calibration.from_text("10500,1500,300,700,200,800,30000,10000")
(the --calibration text), Calibration.from_json(...) (what calibrate --json writes). str()
gives the setprop lines that set it as the library's debug overrides on a device.

The fields carry the struct's names, which are the canonical ones (repr, asdict, to_json);
dac_inf and dac_macro, as fsc-video calibrate writes them, are accepted as keywords and
attributes for dac_Inf and dac_Macro. Calibration.__new__(Calibration) alone gives zeros.
A calibration holds any eight integers: fsc.check_calibration judges it, and fsc.Instance
warns (fsc.CalibrationWarning) when it is handed one the check calls degenerate.)");
    RecordBinding<FSC_INIT_STRUCT, kCalibrationFieldCount>("Calibration", kFields, kAliases)
        .bind(calibration, true);
    // The bridge's functions are bound directly: those that take the struct first become methods,
    // with self as that argument. The list of setprop_lines relies on pybind11/stl.h; without that
    // include the code still compiles, but the call fails when the vector is converted.
    calibration
        .def_static("from_text", &fromText, py::arg("text"),
                    "from_text(text: str) -> Calibration\n\nFrom the tools' --calibration text: "
                    "eight comma-separated integers in the "
                    "struct's order, the ratios in 1/10000 or as plain ratios with a decimal "
                    "point (1.05 is read as 10500). ValueError with the tools' message when it "
                    "is not that.")
        .def_static("from_json", &fromJson, py::arg("json"),
                    "from_json(json: str | dict | list) -> Calibration\n\nFrom JSON text or an "
                    "already parsed value: the document `fsc-video "
                    "calibrate --json` writes (its calibration object), a list of the eight "
                    "integers, or an object with the eight fields by name. ValueError when it "
                    "is none of these.")
        .def_static("example", &exampleCalibration,
                    "example() -> Calibration\n\nThe lens module of the tools' simulations and "
                    "bundled examples: "
                    "Calibration(10500, 1500, 300, 700, 200, 800, 30000, 10000).")
        .def("to_text", &calibrationText,
             "to_text() -> str\n\nThe --calibration text, \"A,B,C,D,E,F,G,H\".")
        .def("to_json", &calibrationJson,
             "to_json() -> str\n\nJSON text: an object with the eight fields by name.")
        .def("setprop_lines", &setpropLines,
             "setprop_lines() -> list[str]\n\nThe setprop lines that set this calibration as the "
             "library's debug overrides on "
             "a device: the debug switch, then the seven override properties (the ratios as "
             "plain numbers). readout_time_mus has no property.")
        .def("__str__", [](const FSC_INIT_STRUCT& c) { return joined(setpropLines(c)); });

    // The module argument sets the type's __module__ to the package, so typeName reports it as
    // "fsc.CalibrationCheck".
    py::object namedTuple = py::module_::import("collections").attr("namedtuple");
    py::object check =
        namedTuple("CalibrationCheck",
                   py::make_tuple("sound", "warnings", "max_scale", "still_scale_at_start",
                                  "still_list_at_start", "still_scale_at_end", "still_list_at_end"),
                   py::arg("module") = "fsc");
    check.attr("__doc__") =
        R"(What fsc.check_calibration found, as fsc-replay --check-calibration prints it.

sound                 no warning: the tool's "calibration is sound" (exit status 0)
warnings              the tool's "warning:" lines, without the prefix, each naming its fields
max_scale             feature 7 right after FSCInit (numpy.float32)
still_scale_at_start  feature 5 with the lens resting at af_table_start (numpy.float32)
still_list_at_start   feature 4's first boundary there, in millionths
still_scale_at_end    feature 5 with the lens resting at af_table_end (numpy.float32)
still_list_at_end     feature 4's first boundary there, in millionths)";
    // Hands the reference over to checkType, which is never released, so the type outlives this
    // function whatever happens to the module's attribute. The local object is empty from here on,
    // which is why the docstring is set before.
    checkType = check.release().ptr();
    module.add_object("CalibrationCheck", py::handle(checkType));
    module.def("check_calibration", &checkOf, py::arg("calibration"),
               R"(check_calibration(calibration: Calibration) -> CalibrationCheck

Checks a calibration as fsc-replay --check-calibration does, with the same code: the library's
maximum scale and the scales of a lens resting at both ends of the AF table, and a warning for
each that is not a number, infinite, below 1.0 or 1.0 although the lens moves, named with the
fields that cause it, and for times that are zero or negative. Runs fresh instances of the
library; the process-wide calibration globals and debug properties are left as they were.)");
}

}  // namespace fsc_python
