# SPDX-License-Identifier: Apache-2.0
"""fsc: the focus scaling compensation library and the tools' capture reading, for Python.

The library, through its public interface exactly as a host drives it::

    import fsc
    calibration = fsc.Calibration.from_text("10500,1500,300,700,200,800,30000,10000")
    geometry = fsc.Geometry(4032, 3024, 16, 12, 4000, 3000, 1920, 1080)
    with fsc.Instance(calibration) as instance:
        instance.update_af(frame=10, percent=40, dac=520)
        instance.scale_list(10, 10000, geometry)   # numpy int32[19], millionths

Captures of the library's log, read and replayed as fsc-replay does::

    capture = fsc.read_capture("focus-pull.log")    # a list of sessions
    capture[0].queries                              # numpy structured array
    fsc.replay(capture).reproduced                  # every logged result recomputed

fsc-video's commands, in this process: ``import fsc.video`` (simulate, measure, compensate,
calibrate; see help(fsc.video)).

Every value is the bit pattern the C interface returns. A result code other than FSC_OK raises
fsc.Error (its .code is the code as an fsc.Result, its message names it); an argument that is
not a 32-bit integer raises ValueError. fsc.check_calibration(calibration) judges a calibration
as fsc-replay --check-calibration does, and a calibration or crop ratio that check calls
degenerate, handed to an Instance, gives an fsc.CalibrationWarning.
"""

from ._fsc import (
    ERR_INVALID_PARAM,
    ERR_NOT_IMPLEMENTED,
    ERR_NOT_INITIALIZED,
    ERR_OPERATION_FAILED,
    ERR_UNSUPPORTED_FEATURE,
    OK,
    Calibration,
    CalibrationCheck,
    CalibrationWarning,
    CropResult,
    Error,
    Geometry,
    Instance,
    Result,
    check_calibration,
    version,
)
from ._capture import Capture, Mismatch, Replay, Session, SessionReplay, read_capture, replay

__version__ = version()

__all__ = [
    "Calibration",
    "CalibrationCheck",
    "CalibrationWarning",
    "Capture",
    "CropResult",
    "ERR_INVALID_PARAM",
    "ERR_NOT_IMPLEMENTED",
    "ERR_NOT_INITIALIZED",
    "ERR_OPERATION_FAILED",
    "ERR_UNSUPPORTED_FEATURE",
    "Error",
    "Geometry",
    "Instance",
    "Mismatch",
    "OK",
    "Replay",
    "Result",
    "Session",
    "SessionReplay",
    "check_calibration",
    "read_capture",
    "replay",
    "version",
]
