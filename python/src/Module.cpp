// SPDX-License-Identifier: Apache-2.0
// The extension module fsc._fsc; the package fsc (fsc/__init__.py) exports it.
//
// The library's log lines (the version and calibration lines of every FSCInit, and every debug
// line) are not copied to stderr unless FSC_LOG_STDERR asks for it: in a notebook they would
// only bury the output. FSC_LOG_STDERR=1 keeps the host stand-in's copy, as in the tools.
#include <fsc_host/HostPlatform.h>
#include <stdlib.h>

#include "Bindings.h"

PYBIND11_MODULE(_fsc, module) {
    module.doc() = "The fsc library's public interface and the tools' capture reading for Python.";
    // Every docstring starts with its signature in Python's words (int, Geometry, numpy.float32):
    // pybind11's own would name the argument types `object`.
    pybind11::options options;
    options.disable_function_signatures();
    if (getenv("FSC_LOG_STDERR") == nullptr) {
        fscHostSetStderrLogging(0);
    }
    fsc_python::bindErrors(module);
    fsc_python::bindCalibration(module);
    fsc_python::bindInstance(module);
    fsc_python::bindCapture(module);
#ifdef FSC_PYTHON_VIDEO
    fsc_python::bindVideo(module);
#endif
}
