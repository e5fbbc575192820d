// SPDX-License-Identifier: Apache-2.0
// The pieces of the extension module fsc._fsc, each bound by a file of its own (Module.cpp
// calls them in order), and what they share (BindingCommon.cpp): raising fsc.Error for a result
// code other than FSC_OK, reading a 32-bit integer argument, returning a float32.
#ifndef FSC_PYTHON_BINDINGS_H
#define FSC_PYTHON_BINDINGS_H

#include <fsc/NUVFSC.h>
#include <pybind11/pybind11.h>
#include <stdint.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace fsc_python {

namespace py = pybind11;

void bindErrors(py::module_& module);       // fsc.Error
void bindCalibration(py::module_& module);  // fsc.Calibration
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

// "feature 4 returned 0x80000002"
std::string resultText(FSC_RESULT code, const char* what);

// Throws ResultError unless `result` is FSC_OK; `what` names the call ("feature 4").
void checkResult(FSC_RESULT result, const char* what);

// A Python integer (or any object with __index__, such as numpy's) as int32: TypeError for
// another type, ValueError naming `name` when it does not fit, as the tools say it.
int32_t int32Argument(const py::handle& value, const char* name);

// One float as numpy.float32 with its bits as the library wrote them (a Python float would
// widen it to a double on the way).
py::object float32Scalar(float value);

}  // namespace fsc_python

#endif  // FSC_PYTHON_BINDINGS_H
