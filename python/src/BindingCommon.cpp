// SPDX-License-Identifier: Apache-2.0
// What every binding shares (see Bindings.h): fsc.Result, fsc.Error, fsc.CalibrationWarning,
// the int32 argument, the float32 result, text from a capture, objects whose __init__ never ran.
#include <limits.h>
#include <pybind11/numpy.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "Bindings.h"

namespace fsc_python {
namespace {

// The Python types of fsc.Error, fsc.CalibrationWarning and fsc.Result, created once at import
// and kept for the life of the process.
PyObject* errorType = nullptr;
PyObject* calibrationWarningType = nullptr;
PyObject* resultType = nullptr;

struct NamedResult {
    FSC_RESULT code;
    const char* name;
};

// The result codes of NUVFSC.h, by its names.
const NamedResult kResults[] = {
    {FSC_OK, "FSC_OK"},
    {FSC_ERR_NOT_IMPLEMENTED, "FSC_ERR_NOT_IMPLEMENTED"},
    {FSC_ERR_INVALID_PARAM, "FSC_ERR_INVALID_PARAM"},
    {FSC_ERR_NOT_INITIALIZED, "FSC_ERR_NOT_INITIALIZED"},
    {FSC_ERR_UNSUPPORTED_FEATURE, "FSC_ERR_UNSUPPORTED_FEATURE"},
    {FSC_ERR_OPERATION_FAILED, "FSC_ERR_OPERATION_FAILED"},
};

// A code as fsc.Result when NUVFSC.h names it, as a plain int otherwise.
py::object resultObject(FSC_RESULT code) {
    if (resultName(code) == nullptr) {
        return py::int_(code);
    }
    return py::reinterpret_borrow<py::object>(resultType)(code);
}

// pybind11 leaves the value of an object made by __new__ alone to be allocated on first use,
// through the type's operator_new; a record's is filled with zeros here.
void* zeroFilled(size_t size) {
    void* memory = ::operator new(size);
    memset(memory, 0, size);
    return memory;
}

}  // namespace

const char* resultName(FSC_RESULT code) {
    for (const NamedResult& result : kResults) {
        if (result.code == code) {
            return result.name;
        }
    }
    return nullptr;
}

std::string resultText(FSC_RESULT code, const char* what) {
    char text[128];
    if (const char* name = resultName(code)) {
        snprintf(text, sizeof(text), "%s returned %s (0x%08X)", what, name, code);
    } else {
        snprintf(text, sizeof(text), "%s returned 0x%08X", what, code);
    }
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

void warnCalibration(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        const std::string text = "calibration: " + warning;
        if (PyErr_WarnEx(calibrationWarningType, text.c_str(), 1) != 0) {
            throw py::error_already_set();
        }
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

py::str capturedText(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(decoded);
}

py::list capturedTextList(const std::vector<std::string>& texts) {
    py::list list;
    for (const std::string& text : texts) {
        list.append(capturedText(text));
    }
    return list;
}

std::string typeName(const py::handle& value) {
    const py::handle type = py::type::handle_of(value);
    const std::string module = py::str(type.attr("__module__"));
    const std::string name = py::str(type.attr("__qualname__"));
    if (module == "builtins") {
        return name;
    }
    // The module's classes under the package's name, as the users import them.
    return (module == "fsc._fsc" ? std::string("fsc") : module) + "." + name;
}

bool constructed(const py::handle& self) {
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    return instance->get_value_and_holder().holder_constructed();
}

void zeroFilledWithoutInit(const std::type_info& record) {
    py::detail::get_type_info(record)->operator_new = &zeroFilled;
}

void bindErrors(py::module_& module) {
    // fsc.Result: the codes of NUVFSC.h as an IntEnum under the header's names, so that a code
    // compares with the integers and prints by name.
    py::list members;
    for (const NamedResult& result : kResults) {
        members.append(py::make_tuple(result.name, result.code));
    }
    py::object result =
        py::module_::import("enum").attr("IntEnum")("Result", members, py::arg("module") = "fsc");
    result.attr("__doc__") =
        "The result codes of FSCInit and FSCFeatureCtrl, under the names NUVFSC.h gives them "
        "(FSC_OK, FSC_ERR_NOT_IMPLEMENTED, FSC_ERR_INVALID_PARAM, FSC_ERR_NOT_INITIALIZED, "
        "FSC_ERR_UNSUPPORTED_FEATURE, FSC_ERR_OPERATION_FAILED) and with its values: an "
        "IntEnum, so each equals its integer (Result.FSC_ERR_INVALID_PARAM == 0x80000002).";
    resultType = result.release().ptr();
    module.add_object("Result", py::handle(resultType));
    // The short names of the earlier releases, now the members themselves.
    for (const NamedResult& named : kResults) {
        module.attr(named.name + strlen("FSC_")) = resultObject(named.code);
    }

    errorType = PyErr_NewExceptionWithDoc(
        "fsc.Error",
        "A call of the library returned a result code other than FSC_OK.\n\n"
        "code: the code as an fsc.Result, e.g. Result.FSC_ERR_UNSUPPORTED_FEATURE (0x80000004);\n"
        "str(): \"feature 3 returned FSC_ERR_UNSUPPORTED_FEATURE (0x80000004)\"; crop: the\n"
        "rectangles the deprecated feature 3 writes before it answers so.",
        PyExc_RuntimeError, nullptr);
    if (errorType == nullptr) {
        throw py::error_already_set();
    }
    module.add_object("Error", py::handle(errorType));

    // A ValueError as well, so that under warnings.simplefilter("error", CalibrationWarning)
    // a refused calibration is caught as the bad argument it is.
    py::tuple bases = py::make_tuple(py::handle(PyExc_UserWarning), py::handle(PyExc_ValueError));
    calibrationWarningType = PyErr_NewExceptionWithDoc(
        "fsc.CalibrationWarning",
        "A calibration or crop ratio that fsc-replay --check-calibration calls degenerate, handed\n"
        "to the library, which accepts it (compensation then does nothing, or gives NaN or\n"
        "infinite scales). The text is the check's own. Also a ValueError: under\n"
        "warnings.simplefilter(\"error\", fsc.CalibrationWarning) the call is refused before the\n"
        "library sees the calibration.",
        bases.ptr(), nullptr);
    if (calibrationWarningType == nullptr) {
        throw py::error_already_set();
    }
    module.add_object("CalibrationWarning", py::handle(calibrationWarningType));

    py::register_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending) {
                std::rethrow_exception(pending);
            }
        } catch (const ResultError& e) {
            py::object error = py::reinterpret_borrow<py::object>(errorType)(e.what());
            error.attr("code") = resultObject(e.code());
            if (e.crop()) {
                error.attr("crop") = py::cast(*e.crop());
            }
            PyErr_SetObject(errorType, error.ptr());
        }
    });
}

}  // namespace fsc_python
