// SPDX-License-Identifier: Apache-2.0
// What every binding shares (see Bindings.h): fsc.Error, the int32 argument, the float32 result.
#include <limits.h>
#include <pybind11/numpy.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "Bindings.h"

namespace fsc_python {
namespace {

// The Python type of fsc.Error, created once at import and kept for the life of the process.
PyObject* errorType = nullptr;

}  // namespace

std::string resultText(FSC_RESULT code, const char* what) {
    char text[96];
    snprintf(text, sizeof(text), "%s returned 0x%08X", what, code);
    return text;
}

ResultError::ResultError(FSC_RESULT code, const std::string& what,
                         std::optional<FSC_CROP_RESULT_STRUCT> crop)
    : std::runtime_error(what), code_(code), crop_(crop) {}

void checkResult(FSC_RESULT result, const char* what) {
    if (result != FSC_OK) {
        throw ResultError(result, resultText(result, what));
    }
}

int32_t int32Argument(const py::handle& value, const char* name) {
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " takes an integer, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    int overflow = 0;
    const long long integer = PyLong_AsLongLongAndOverflow(index, &overflow);
    const std::string text = py::str(py::handle(index));
    Py_DECREF(index);
    if (overflow != 0 || integer < INT32_MIN || integer > INT32_MAX) {
        throw py::value_error(std::string(name) + " \"" + text + "\" is not a 32-bit integer");
    }
    return static_cast<int32_t>(integer);
}

py::object float32Scalar(float value) {
    py::array_t<float> array(std::vector<py::ssize_t>{});
    memcpy(array.mutable_data(), &value, sizeof(value));
    return array[py::tuple()];
}

void bindErrors(py::module_& module) {
    errorType = PyErr_NewExceptionWithDoc(
        "fsc.Error",
        "A call of the library returned a result code other than FSC_OK.\n\n"
        "code: the FSC_RESULT, e.g. 0x80000004 (FSC_ERR_UNSUPPORTED_FEATURE); crop: the\n"
        "rectangles the deprecated feature 3 writes before it answers so.",
        PyExc_RuntimeError, nullptr);
    if (errorType == nullptr) {
        throw py::error_already_set();
    }
    module.add_object("Error", py::handle(errorType));
    module.attr("OK") = FSC_OK;
    module.attr("ERR_NOT_IMPLEMENTED") = FSC_ERR_NOT_IMPLEMENTED;
    module.attr("ERR_INVALID_PARAM") = FSC_ERR_INVALID_PARAM;
    module.attr("ERR_NOT_INITIALIZED") = FSC_ERR_NOT_INITIALIZED;
    module.attr("ERR_UNSUPPORTED_FEATURE") = FSC_ERR_UNSUPPORTED_FEATURE;
    module.attr("ERR_OPERATION_FAILED") = FSC_ERR_OPERATION_FAILED;
    py::register_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending) {
                std::rethrow_exception(pending);
            }
        } catch (const ResultError& e) {
            py::object error = py::reinterpret_borrow<py::object>(errorType)(e.what());
            error.attr("code") = e.code();
            if (e.crop()) {
                error.attr("crop") = py::cast(*e.crop());
            }
            PyErr_SetObject(errorType, error.ptr());
        }
    });
}

}  // namespace fsc_python
