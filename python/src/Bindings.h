// SPDX-License-Identifier: Apache-2.0
// The pieces of the extension module fsc._fsc, each bound by a file of its own (Module.cpp
// calls them in order), and what they share (BindingCommon.cpp): the result codes as fsc.Result,
// raising fsc.Error for a result code other than FSC_OK, fsc.CalibrationWarning, reading a
// 32-bit integer argument, returning a float32, refusing an object whose __init__ never ran.
#ifndef FSC_PYTHON_BINDINGS_H
#define FSC_PYTHON_BINDINGS_H

#include <fsc/NUVFSC.h>
#include <pybind11/pybind11.h>
#include <stdint.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fsc_python {

namespace py = pybind11;

void bindErrors(py::module_& module);       // fsc.Result, fsc.Error, fsc.CalibrationWarning
void bindCalibration(py::module_& module);  // fsc.Calibration, fsc.check_calibration
void bindInstance(py::module_& module);     // fsc.Instance, fsc.Geometry, fsc.CropResult, version
void bindCapture(py::module_& module);      // reading and replaying captures (wrapped in Python)
void bindVideo(py::module_& module);        // fsc-video's commands (wrapped by fsc/video.py)

// A result code other than FSC_OK, raised in Python as fsc.Error with the code in `.code`, and
// in `.crop` the rectangles the call wrote regardless (the deprecated feature 3 does).
class ResultError : public std::runtime_error {
  public:
    ResultError(FSC_RESULT code, const std::string& what,
                std::optional<FSC_CROP_RESULT_STRUCT> crop = std::nullopt);
    FSC_RESULT code() const { return code_; }
    const std::optional<FSC_CROP_RESULT_STRUCT>& crop() const { return crop_; }

  private:
    FSC_RESULT code_;
    std::optional<FSC_CROP_RESULT_STRUCT> crop_;
};

// The name NUVFSC.h gives a result code ("FSC_ERR_INVALID_PARAM"), or null for a code it does
// not define.
const char* resultName(FSC_RESULT code);

// "feature 4 returned FSC_ERR_INVALID_PARAM (0x80000002)"; a code without a name as
// "feature 4 returned 0x80000009".
std::string resultText(FSC_RESULT code, const char* what);

// Throws ResultError unless `result` is FSC_OK; `what` names the call ("feature 4").
void checkResult(FSC_RESULT result, const char* what);

// Issues each text as an fsc.CalibrationWarning from the caller's line. Under a filter that
// turns warnings into errors the first one is raised (error_already_set), before the caller
// hands the calibration to the library.
void warnCalibration(const std::vector<std::string>& warnings);

// A Python integer (or any object with __index__, such as numpy's) as int32: TypeError for
// another type, ValueError naming `name` when it does not fit, as the tools say it.
int32_t int32Argument(const py::handle& value, const char* name);

// One float as numpy.float32 with its bits as the library wrote them (a Python float would
// widen it to a double on the way).
py::object float32Scalar(float value);

// Text the library or a capture wrote, as a Python str: a byte that is not UTF-8 becomes
// U+FFFD, as fsc-replay's JSON writes it, instead of failing the call.
py::str capturedText(const std::string& text);
py::list capturedTextList(const std::vector<std::string>& texts);

// A Calibration argument of `call`: TypeError naming the type expected and the one given (a
// str is pointed to Calibration.from_text).
FSC_INIT_STRUCT calibrationArgument(const py::handle& value, const char* call);

// The name of an object's type ("str", "fsc.Geometry"), for TypeErrors.
std::string typeName(const py::handle& value);

// True when the C++ object behind `self` was constructed: false for one made by
// Cls.__new__(Cls) whose __init__ never ran.
bool constructed(const py::handle& self);

// Records of the library's interface (FSC_INIT_STRUCT and the others bound by RecordBinding):
// an object made by __new__ alone holds zeros instead of uninitialised memory.
void zeroFilledWithoutInit(const std::type_info& record);

}  // namespace fsc_python

#endif  // FSC_PYTHON_BINDINGS_H
