# SPDX-License-Identifier: Apache-2.0
# Types of the extension module fsc._fsc (python/src/*.cpp).
import enum
from typing import (
    Any,
    Callable,
    Dict,
    Iterator,
    List,
    Mapping,
    NamedTuple,
    Optional,
    Sequence,
    Tuple,
    Union,
)

import numpy as np
import numpy.typing as npt

class Result(enum.IntEnum):
    """The result codes of FSCInit and FSCFeatureCtrl under the names of NUVFSC.h."""

    FSC_OK = 0x00000000
    FSC_ERR_NOT_IMPLEMENTED = 0x80000001
    FSC_ERR_INVALID_PARAM = 0x80000002
    FSC_ERR_NOT_INITIALIZED = 0x80000003
    FSC_ERR_UNSUPPORTED_FEATURE = 0x80000004
    FSC_ERR_OPERATION_FAILED = 0x80000005

OK: Result
ERR_NOT_IMPLEMENTED: Result
ERR_INVALID_PARAM: Result
ERR_NOT_INITIALIZED: Result
ERR_UNSUPPORTED_FEATURE: Result
ERR_OPERATION_FAILED: Result

class Error(RuntimeError):
    """A call of the library returned a result code other than FSC_OK:
    "feature 3 returned FSC_ERR_UNSUPPORTED_FEATURE (0x80000004)"."""

    code: Union[Result, int]  # an int only for a code NUVFSC.h does not name
    crop: CropResult  # only from frame_crop: the rectangles feature 3 wrote

class CalibrationWarning(UserWarning, ValueError):
    """A calibration or crop ratio that fsc-replay --check-calibration calls degenerate, handed
    to the library (which accepts it)."""

class CalibrationCheck(NamedTuple):
    """What check_calibration found, as fsc-replay --check-calibration prints it."""

    sound: bool
    warnings: List[str]
    max_scale: np.float32
    still_scale_at_start: np.float32
    still_list_at_start: int
    still_scale_at_end: np.float32
    still_list_at_end: int

def check_calibration(calibration: Calibration) -> CalibrationCheck: ...

class Calibration:
    """The calibration handed to FSCInit: FSC_INIT_STRUCT's eight 32-bit integers by name."""

    macro_to_inf_ratio: int
    max_cropped_ratio: int
    dac_Inf: int  # canonical; also as dac_inf
    dac_Macro: int  # canonical; also as dac_macro
    dac_inf: int
    dac_macro: int
    af_table_start: int
    af_table_end: int
    readout_time_mus: int
    af_time_mus: int
    def __init__(self, *values: int, **named: int) -> None: ...
    @staticmethod
    def from_text(text: str) -> Calibration: ...
    @staticmethod
    def from_json(json: Union[str, bytes, Mapping[str, Any], Sequence[int]]) -> Calibration: ...
    @staticmethod
    def example() -> Calibration: ...
    def to_text(self) -> str: ...
    def to_json(self) -> str: ...
    def setprop_lines(self) -> List[str]: ...
    def astuple(self) -> Tuple[int, ...]: ...
    def asdict(self) -> Dict[str, int]: ...
    def __iter__(self) -> Iterator[int]: ...
    def __len__(self) -> int: ...

class Geometry:
    """The frame geometry of a query, FSC_CROP_GEOMETRY_STRUCT's eight integers, pixels."""

    w_sensor_out: int
    h_sensor_out: int
    x_sensor_crop: int
    y_sensor_crop: int
    w_sensor_crop: int
    h_sensor_crop: int
    w_input: int
    h_input: int
    def __init__(self, *values: int, **named: int) -> None: ...
    def astuple(self) -> Tuple[int, ...]: ...
    def asdict(self) -> Dict[str, int]: ...
    def __iter__(self) -> Iterator[int]: ...
    def __len__(self) -> int: ...

GeometryLike = Union[Geometry, Sequence[int], Mapping[str, int]]

class CropResult:
    """A crop result, FSC_CROP_RESULT_STRUCT's eight integers, 1/256 pixel."""

    @property
    def sensorCropLeft(self) -> int: ...
    @property
    def sensorCropTop(self) -> int: ...
    @property
    def sensorCropWidth(self) -> int: ...
    @property
    def sensorCropHeight(self) -> int: ...
    @property
    def inputCropLeft(self) -> int: ...
    @property
    def inputCropTop(self) -> int: ...
    @property
    def inputCropWidth(self) -> int: ...
    @property
    def inputCropHeight(self) -> int: ...
    @property
    def sensor(self) -> Tuple[int, int, int, int]: ...
    @property
    def input(self) -> Tuple[int, int, int, int]: ...
    def __init__(self, *values: int, **named: int) -> None: ...
    def astuple(self) -> Tuple[int, ...]: ...
    def asdict(self) -> Dict[str, int]: ...
    def __iter__(self) -> Iterator[int]: ...
    def __len__(self) -> int: ...

class Instance:
    """One instance of the library: NUVFSC::createInstance, then FSCInit."""

    def __init__(self, calibration: Calibration) -> None: ...
    def init(self, calibration: Calibration) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def calibration(self) -> Calibration: ...
    def __enter__(self) -> Instance: ...
    def __exit__(self, *exc: object) -> None: ...
    def set_max_cropped_ratio(self, max_cropped_ratio: int) -> None: ...
    def update_af(self, frame: int, percent: int, dac: int) -> None: ...
    def scale_list(
        self, frame: int, exposure_us: int, geometry: GeometryLike
    ) -> npt.NDArray[np.int32]: ...
    def slice_scales(
        self, frame: int, exposure_us: int, geometry: GeometryLike
    ) -> npt.NDArray[np.float32]: ...
    def mean_scale(self, frame: int, exposure_us: int, geometry: GeometryLike) -> np.float32: ...
    def crop_remain_ratio(
        self, frame: int, exposure_us: int, geometry: GeometryLike
    ) -> np.float32: ...
    def crop(self, geometry: GeometryLike) -> CropResult: ...
    def frame_crop(self, frame: int, exposure_us: int, geometry: GeometryLike) -> CropResult: ...
    def max_scale(self) -> np.float32: ...
    def version(self) -> str: ...

def version() -> str: ...

class _CaptureSource: ...

def _read_capture(
    path: bytes, calibration: Optional[Calibration] = None
) -> Tuple[_CaptureSource, Dict[str, Any], List[Dict[str, Any]]]: ...
def _replay(source: _CaptureSource) -> Dict[str, Any]: ...

# fsc-video's commands (present when the module is built with fsc-video), wrapped by fsc.video:
# each returns {status, failure, out, err}, and measure also {measurement}.
_Progress = Optional[Callable[[int, Optional[int]], Any]]

def _video_simulate(
    out_dir: str,
    frames: int,
    width: int,
    height: int,
    lens: str,
    settle: bool,
    overlapping_moves: bool,
    noise: float,
    scene: str,
    png: bool,
    true_ratio: Optional[int],
    sweep: str,
    calibration: Optional[Calibration],
    true_af_time: Optional[int],
    true_readout_time: Optional[int],
    fps: float,
    record_start: int,
    drops: List[int],
    record_width: Optional[int],
    record_height: Optional[int],
    rotate: int,
    codec: str,
    audio: bool,
    progress: _Progress,
) -> Dict[str, Any]: ...
def _video_measure(video: str, reference: int, progress: _Progress) -> Dict[str, Any]: ...
def _video_measure_frames(
    frames: Iterator[Any], total: Optional[int], progress: _Progress
) -> Dict[str, Any]: ...

class _VideoFrames:
    """A video's frames read one at a time: next() gives (image, time) or None at the end."""

    def __init__(self, path: str) -> None: ...
    def next(self) -> Optional[Tuple[Any, Optional[float]]]: ...
    def incompleteness(self) -> str: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def frames_per_second(self) -> float: ...
    @property
    def rotation(self) -> float: ...
    @property
    def expected_length(self) -> Optional[int]: ...
_video_frame_stack_bytes: int

def _video_compensate(
    capture: str,
    video: str,
    frames: Optional[Iterator[Any]],
    times: Optional[List[float]],
    out: str,
    mode: str,
    frame_offset: Optional[int],
    pairing: str,
    calibration: Optional[Calibration],
    threads: Optional[int],
    progress: _Progress,
) -> Dict[str, Any]: ...
def _video_calibrate(
    capture: str,
    video: str,
    dac_inf: Optional[int],
    dac_macro: Optional[int],
    frame_offset: Optional[int],
    pairing: str,
    json: str,
    plot: str,
    threads: Optional[int],
    progress: _Progress,
) -> Dict[str, Any]: ...
def _video_report(
    capture: str,
    video: str,
    out_dir: str,
    calibration: Optional[Calibration],
    calibrate_json: str,
    video_crop: Optional[Tuple[int, int, int, int]],
    use_pairing: str,
    no_video: bool,
    title: str,
    frame_offset: Optional[int],
    reference: int,
    truth: str,
    noise: float,
    threads: Optional[int],
    progress: _Progress,
) -> Dict[str, Any]: ...
