# SPDX-License-Identifier: Apache-2.0
"""fsc-video's commands in this process: simulate a focus pull, measure the breathing a video
shows, compensate a video with the library's answers, calibrate a lens from a focus sweep,
write the report page with its verdict.

They run the tool's own C++ (never the program), so they answer as `fsc-video` does::

    import fsc.video
    sim = fsc.video.simulate("pull", frames=40, size=(640, 360))
    raw = fsc.video.measure(sim.video)                  # per-frame magnification per band
    fsc.video.compensate(sim.capture, sim.video, "pull/warp.mkv")
    warp = fsc.video.measure("pull/warp.mkv")
    raw.bands["whole"]["peak_ppm"], warp.bands["whole"]["peak_ppm"]

    with fsc.video.frames(sim.video) as frames:     # the frames as numpy arrays, one at a time
        grey = [frame.image for frame in frames]
    fsc.video.measure(np.stack(grey))               # measure takes frames in hand as well

Each long call releases the GIL and takes `progress`, a callable called on the caller's thread
as progress(done, total) after every frame (total None where the command cannot know it ahead,
such as the length of a video being read). An exception raised there, or by Ctrl-C, stops the
command; what it had written under temporary names is removed, and the exception is raised.

Each progress(done, total) counts the frames of all the command's passes (the pairing pass
first, where the command pairs the video from the pictures), total as known before the pass.

Bad options raise ValueError with the tool's message, an input that cannot be read or an output
that cannot be written OSError, a refusal of the data (a frame size the capture does not query,
a sweep that calibrate cannot fit) VideoError with the tool's exit status. The lines the tool
writes as warnings (FFmpeg's among them) are issued as VideoWarning, and its notes (how the
video was paired with the capture) are logged to the "fsc.video" logger at INFO level.
"""

import logging
import os
import re
import warnings
from dataclasses import dataclass, field
from typing import (
    Any,
    Callable,
    Dict,
    Iterable,
    Iterator,
    List,
    NamedTuple,
    Optional,
    Tuple,
    Union,
)

import numpy as np

from . import _fsc, _tables
from ._capture import Capture
from ._fsc import Calibration

if not hasattr(_fsc, "_video_measure"):
    raise ImportError(
        "fsc was built without fsc.video: fsc-video needs OpenCV, CLI11 and nlohmann-json "
        "(scripts/install-deps.sh video)"
    )

PathLike = Union[str, "os.PathLike[str]"]
Progress = Optional[Callable[[int, Optional[int]], Any]]

__all__ = [
    "BANDS",
    "Compensation",
    "FRAME_STACK_BYTES",
    "Frame",
    "Frames",
    "Measurement",
    "Pairing",
    "Report",
    "Simulation",
    "VideoError",
    "VideoWarning",
    "calibrate",
    "compensate",
    "frames",
    "measure",
    "pair",
    "report",
    "simulate",
]

BANDS = ("top", "middle", "bottom", "whole")

_log = logging.getLogger("fsc.video")


class VideoError(RuntimeError):
    """The command refused its inputs; `status` is fsc-video's exit status for it."""

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.status = status


class VideoWarning(UserWarning):
    """A warning fsc-video writes (frames passed through, a gap in the capture's frames)."""


def _warn(message: str, stacklevel: int = 4) -> None:
    """A warning at the line that called the command (through _finish by default)."""
    warnings.warn(message, VideoWarning, stacklevel=stacklevel)


def _finish(command: str, result: Dict[str, Any]) -> List[str]:
    """Raises the command's failure; issues its warnings, logs its notes, and returns the lines
    of its summary."""
    for line in result["warnings"]:
        _warn(line)
    for line in result["notes"]:
        _log.info("%s", line)
    kind = result["failure"]
    message = result["error"] or f"fsc-video {command}: exit status {result['status']}"
    if kind == "value":
        raise ValueError(message)
    if kind == "os":
        raise OSError(message)
    if kind:
        raise VideoError(message, result["status"])
    return result["output"].splitlines()


def _fit(fit: Union[str, List[str], Tuple[str, ...]]) -> str:
    """--fit's comma-separated list, from a list or the text itself."""
    return fit if isinstance(fit, str) else ",".join(fit)


def _progress(progress: Progress) -> Progress:
    if progress is not None and not callable(progress):
        raise TypeError("progress takes a callable, progress(done, total)")
    return progress


def _capture_path(capture: Union[PathLike, Capture]) -> str:
    """A capture by its path; a Capture read from a file stands for that file."""
    if isinstance(capture, Capture):
        if not os.path.isfile(capture.path):
            raise ValueError(
                f"capture {capture.path!r} was not read from a file: pass the path of one"
            )
        return capture.path
    return os.fspath(capture)


@dataclass(frozen=True)
class Simulation:
    """What simulate wrote: the video, the capture of the library's log of the session, the
    true magnification of every frame (truth.csv), and the lines the tool printed."""

    out_dir: str
    video: str  # raw.mkv, or raw/%05d.png
    capture: str  # capture.log
    truth: str  # truth.csv
    report: List[str] = field(default_factory=list)

    def read_truth(self) -> np.ndarray:
        """truth.csv as a structured array: frame, top, middle, bottom, mean (rows 0, H / 2
        and H - 1 and the mean over all rows, each relative to the lens at dac_Inf)."""
        return np.genfromtxt(self.truth, delimiter=",", names=True, dtype=None, encoding="ascii")


def _size(size: Union[Tuple[int, int], str]) -> Tuple[Any, Any]:
    if isinstance(size, str):
        match = re.fullmatch(r"(\d+)x(\d+)", size)
        if not match:
            raise ValueError(f"--size takes WIDTHxHEIGHT in pixels, e.g. 1280x720; got {size}")
        return int(match.group(1)), int(match.group(2))
    width, height = size
    return width, height


def simulate(
    out_dir: PathLike,
    *,
    frames: int = 60,
    size: Union[Tuple[int, int], str] = (1280, 720),
    lens: str = "linear",
    sweep: str = "pull",
    settle: bool = False,
    overlapping_moves: bool = False,
    noise: float = 1.0,
    true_ratio: Optional[int] = None,
    calibration: Optional[Calibration] = None,
    scene: Optional[PathLike] = None,
    png: bool = False,
    true_af_time: Optional[int] = None,
    true_readout_time: Optional[int] = None,
    fps: float = 30.0,
    codec: str = "ffv1",
    record_start: int = 0,
    drop: Iterable[int] = (),
    record_size: Union[None, Tuple[int, int], str] = None,
    rotate: int = 0,
    audio: bool = False,
    shake: float = 0.0,
    progress: Progress = None,
) -> Simulation:
    """Renders a focus pull of a still scene as `fsc-video simulate -o OUT_DIR` does, into
    OUT_DIR/raw.mkv (or raw/%05d.png), capture.log and truth.csv.

    frames, size (width, height) in pixels; lens "linear" or "curved"; sweep "pull"
    (af_table_start to af_table_end and back) or "steps" (through the AF table, resting a few
    frames at each step, as a calibration sweep does); settle (the actuator rings down after a
    move); overlapping_moves (moves start anywhere in a frame); noise (sensor noise sigma, grey
    levels); true_ratio (1/10000: the rendered lens's magnification at dac_Macro, while the
    capture keeps the calibration's ratio); calibration (the module, the tools' example lens
    by default); scene (an image instead of the generated chart); png (frames as PNG files);
    true_af_time, true_readout_time (µs: the rendered actuator's move and the sensor's readout,
    while the capture keeps the calibration's, as --true-af-time and --true-readout-time).
    The recording as a phone writes it: fps (frames per second); codec "ffv1" (lossless
    raw.mkv) or "h264" (raw.mp4); record_start (the video begins at that queried frame, a late
    start); drop (queried frames missing from the video, a gap in its times); record_size
    (width, height: a scaled copy of the input image); rotate (0, 90, 180 or 270: rotation
    metadata); audio (a sine audio track); shake (pixels, 0 to 32: a hand-held camera, as
    --shake).
    progress(done, total) after every frame rendered.
    """
    out = os.fspath(out_dir)
    width, height = _size(size)
    record = _size(record_size) if record_size is not None else None
    created = not os.path.exists(out)
    try:
        result = _fsc._video_simulate(
            out,
            frames,
            width,
            height,
            lens,
            bool(settle),
            bool(overlapping_moves),
            float(noise),
            "" if scene is None else os.fspath(scene),
            bool(png),
            true_ratio,
            sweep,
            calibration,
            true_af_time,
            true_readout_time,
            float(fps),
            record_start,
            [int(d) for d in drop],
            *(record if record_size is not None else (None, None)),
            int(rotate),
            codec,
            bool(audio),
            float(shake),
            _progress(progress),
        )
        report = _finish("simulate", result)
    except BaseException:
        # The command removes what it wrote; the directory it made for it goes too.
        if created and os.path.isdir(out) and not os.listdir(out):
            os.rmdir(out)
        raise
    video = next((os.path.join(out, name) for name in ("raw.mkv", "raw.mp4")
                  if os.path.exists(os.path.join(out, name))), os.path.join(out, "raw", "%05d.png"))
    return Simulation(
        out, video, os.path.join(out, "capture.log"), os.path.join(out, "truth.csv"), report
    )


class Measurement:
    """What measure found: every frame's magnification relative to the reference frame, in
    three row bands (each a fifth of the height: top, middle, bottom) and over the whole frame,
    and the breathing left in each band.

    frames         structured array: frame, top, middle, bottom, whole (plain ratios, NaN where
                   a band did not converge), converged
    bands          {band: {first_row, rows, peak_ppm, rms_ppm, floor_ppm}}: peak and RMS of
                   |scale - 1| over every frame but the reference and of the converged frames,
                   in millionths, and the estimator's floor in the band
    floor_ppm      {band: floor_ppm}
    noise_sigma    grey levels of the noise the floor was measured with; floor_method says how
                   it was found
    failed_frames  frames on which a band did not converge; failures {frame: what failed}
    width, height, reference
    """

    width: int
    height: int
    reference: int
    frames: np.ndarray
    bands: Dict[str, Dict[str, Any]]
    noise_sigma: float
    floor_method: str
    failed_frames: int
    failures: Dict[int, str]

    def __init__(self, video: Optional[str], fields: Dict[str, Any]) -> None:
        self.video = video  # None for frames in hand
        for name, value in fields.items():
            setattr(self, name, value)

    @property
    def floor_ppm(self) -> Dict[str, float]:
        return {band: values["floor_ppm"] for band, values in self.bands.items()}

    def to_pandas(self) -> Any:
        """frames as a DataFrame (needs pandas), the bands' summary in its attrs."""
        frame = _tables.frame(self.frames)
        frame.attrs.update(bands=self.bands, reference=self.reference, video=self.video)
        return frame

    def __repr__(self) -> str:
        whole = self.bands["whole"]
        return (
            f"<fsc.video.Measurement {self.video!r}: {len(self.frames)} frames against frame "
            f"{self.reference}, whole frame peak {whole['peak_ppm']:.1f} ppm, floor "
            f"{whole['floor_ppm']:.1f} ppm>"
        )


class Frame(NamedTuple):
    """One frame of a video as frames() reads it.

    image     uint8 array: H x W for a grey video, H x W x 3 in RGB order for a colour one, the
              stored rows as recorded (the rotation is not applied)
    time      presentation time, seconds from the first frame's; None for PNG frames
    rotation  degrees the recording's display matrix turns the frames counter-clockwise for
              showing (0.0 without one, and for PNG frames)
    """

    image: np.ndarray
    time: Optional[float]
    rotation: float


class Frames:
    """The frames of a video, read one at a time by fsc-video's own reader: an iterator of
    Frame, and a context manager that closes the video. width, height, frames_per_second,
    rotation; expected_length (the frames the video says it holds, or None). A video that is
    not whole (PNG frames missing) issues a VideoWarning once read to its end."""

    def __init__(self, video: PathLike) -> None:
        self.path = os.fspath(video)
        self._reader = _fsc._VideoFrames(self.path)
        self.width: int = self._reader.width
        self.height: int = self._reader.height
        self.frames_per_second: float = self._reader.frames_per_second
        self.rotation: float = self._reader.rotation
        self.expected_length: Optional[int] = self._reader.expected_length
        self._ended = False

    def __iter__(self) -> "Frames":
        return self

    def __next__(self) -> Frame:
        if self._reader.closed:
            raise ValueError(f"the frames of {self.path!r} are closed")
        if self._ended:
            raise StopIteration
        item = self._reader.next()
        if item is None:
            self._ended = True
            lacking = self._reader.incompleteness()
            if lacking:
                _warn(lacking, stacklevel=2)
            raise StopIteration
        image, time = item
        return Frame(image, time, self.rotation)

    def close(self) -> None:
        """Closes the video; reading after it raises ValueError."""
        self._reader.close()

    @property
    def closed(self) -> bool:
        return bool(self._reader.closed)

    def __enter__(self) -> "Frames":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<fsc.video.Frames {self.path!r}: {self.width}x{self.height}>"


def frames(video: PathLike) -> Frames:
    """The frames of `video` (a video file, or a directory or a pattern of PNG frames, as
    measure takes it) as numpy arrays with their times, read lazily one at a time through
    fsc-video's reader: grey H x W, colour H x W x 3 in RGB order, uint8. An input that
    cannot be read raises OSError; a frame that does not read, OSError as it is reached."""
    return Frames(video)


def _check_layout(array: np.ndarray, command: str, what: str, layouts: Dict[int, str]) -> None:
    """TypeError for another dtype than uint8, ValueError for another shape than `layouts`
    ({dimensions: layout}, a colour layout's last dimension 3), each naming what `command`
    expects."""
    expected = " or ".join(f"{layout} ({n} dimensions)" for n, layout in layouts.items())
    if array.dtype != np.uint8:
        raise TypeError(f"{command}: {what} of dtype {array.dtype}; expected uint8, {expected}")
    colour = max(layouts) if len(layouts) > 1 else None
    if array.ndim not in layouts or (array.ndim == colour and array.shape[-1] != 3):
        raise ValueError(f"{command}: {what} of shape {array.shape}; expected {expected}")


_GREY_FRAME = {2: "H x W grey levels"}
_ANY_FRAME = {2: "H x W grey levels", 3: "H x W x 3 in RGB order"}


def _checked_frames(
    frames: Iterable[Any], command: str, layouts: Dict[int, str]
) -> Iterator[np.ndarray]:
    """The caller's frames checked one by one as `command` takes them (_check_layout), all of
    the first's shape, handed on C-contiguous."""
    shape = None
    for k, image in enumerate(frames):
        if not isinstance(image, np.ndarray):
            raise TypeError(
                f"{command}: frame {k} is a {type(image).__name__}; expected a numpy array "
                f"({' or '.join(layouts.values())}, uint8)"
            )
        _check_layout(image, command, f"frame {k} is", layouts)
        if shape is None:
            shape = image.shape
        elif image.shape != shape:
            raise ValueError(
                f"{command}: frame {k} has shape {image.shape}; expected the first's, {shape}"
            )
        yield np.ascontiguousarray(image)


def _frames_in_hand(
    frames: Any, command: str, colour: bool
) -> Tuple[Iterator[np.ndarray], Optional[int]]:
    """A stack (N x one frame's layout) or an iterator of frames, as an iterator of checked
    frames and their count where known."""
    layouts = _ANY_FRAME if colour else _GREY_FRAME
    if isinstance(frames, np.ndarray):
        stacks = {n + 1: "N x " + layout for n, layout in layouts.items()}
        _check_layout(frames, command, "the frames are", stacks)
        return _checked_frames(iter(frames), command, layouts), len(frames)
    if not hasattr(frames, "__iter__"):
        kinds = " or ".join(layouts.values())
        raise TypeError(
            f"{command}: video takes a path, an N x ({kinds}) uint8 array or an iterator of "
            f"({kinds}) uint8 arrays; got a {type(frames).__name__}"
        )
    return _checked_frames(frames, command, layouts), None


def _measure_frames(
    video: Any,
    capture: Any,
    reference: int,
    frame_offset: Any,
    calibration: Any,
    progress: Progress,
) -> Measurement:
    """measure of frames in hand: an N x H x W stack or an iterator of H x W arrays."""
    if capture is not None or frame_offset is not None or calibration is not None:
        raise ValueError("measure: capture, frame_offset and calibration need a video file")
    if reference != 0:
        raise ValueError("measure: frames in hand are measured against the first (reference=0)")
    frames, total = _frames_in_hand(video, "measure", colour=False)
    result = _fsc._video_measure_frames(frames, total, _progress(progress))
    _finish("measure", result)
    fields = result["measurement"]
    fields.pop("incomplete")
    return Measurement(None, fields)


def measure(
    video: Union[PathLike, np.ndarray, Iterable[np.ndarray]],
    capture: Optional[Union[PathLike, Capture]] = None,
    reference: int = 0,
    *,
    frame_offset: Optional[int] = None,
    calibration: Optional[Calibration] = None,
    threads: Optional[int] = None,
    progress: Progress = None,
) -> Measurement:
    """Measures every frame's magnification relative to frame `reference` by image
    registration, as `fsc-video measure` does. `video` is a video file, or a directory or a
    pattern (%05d) of PNG frames. progress(done, total) as frames are read.

    `video` may also be frames in hand: an N x H x W uint8 array of grey levels, or an
    iterator of H x W uint8 arrays (taken one at a time). They are measured against the first
    by the same estimator, summary and floor as a video file's frames, so the Measurement has
    every field, its `video` None; they take no capture, and reference is 0. Another dtype
    raises TypeError, another shape ValueError.

    With `capture`, the video is paired with its queried frames (as `measure --capture`:
    frame_offset forces a plain offset, calibration replays the capture under another) and the
    library's prediction is added: `predicted`, per frame the library's scale of its queried
    frame over the reference's (NaN for a frame without one), `prediction` ({frames, rms_ppm,
    largest_ppm} against the whole frame's measured magnification) and `pairing` (a Pairing).

    A frame on which a registration did not converge is kept, with converged False, and left
    out of the summary (the tool exits with status 8 then; here it is no error).

    threads: the command's thread budget, at most this many threads busy at once (its
    registrations, OpenCV, FFV1's slices: `--thread-budget`); None, one per processor."""
    if not isinstance(video, (str, os.PathLike)):
        return _measure_frames(video, capture, reference, frame_offset, calibration, progress)
    path = os.fspath(video)
    if isinstance(reference, (str, os.PathLike, Capture)):
        raise TypeError("measure(video, capture=None, reference=0): capture comes second")
    result = _fsc._video_measure(
        path,
        reference,
        "" if capture is None else _capture_path(capture),
        frame_offset,
        calibration,
        threads,
        _progress(progress),
    )
    _finish("measure", result)
    fields = result["measurement"]
    fields.pop("incomplete")
    measured = Measurement(path, fields)
    prediction = result.get("prediction")
    if prediction is not None:
        measured.predicted = prediction.pop("predicted")
        measured.pairing = Pairing(prediction.pop("pairing"))
        measured.prediction = prediction
    return measured


@dataclass(frozen=True)
class Compensation:
    """What compensate wrote or kept: output (the path written, None for frames kept), the
    lines the tool printed (frames compensated, the capture's sessions paired), the pairing (a
    Pairing) and per video frame the library's answers it was compensated with, max_scale
    (maxScale, feature 7) and scale_list (N x 19: the warping scale list, feature 4, as plain
    ratios), NaN for a frame passed through unchanged. With out=None, frames (the compensated
    frames, N x H x W uint8 grey or N x H x W x 3 in RGB order, as PNG frames of a directory
    output hold them) and times (each frame's time, seconds)."""

    output: Optional[str]
    report: List[str]
    pairing: Optional["Pairing"] = None
    max_scale: Optional[np.ndarray] = None
    scale_list: Optional[np.ndarray] = None
    frames: Optional[np.ndarray] = None
    times: Optional[np.ndarray] = None

    def __repr__(self) -> str:
        where = repr(self.output) if self.output is not None else "frames kept"
        passed = int(np.isnan(self.max_scale).sum()) if self.max_scale is not None else 0
        count = len(self.max_scale) if self.max_scale is not None else 0
        return (
            f"<fsc.video.Compensation {count} frames ({passed} passed through) into {where}>"
        )


FRAME_STACK_BYTES: int = _fsc._video_frame_stack_bytes


def compensate(
    capture: Union[PathLike, Capture],
    video: Union[PathLike, np.ndarray, Iterable[np.ndarray]],
    out: Optional[PathLike] = None,
    mode: str = "warp",
    *,
    times: Optional[Iterable[float]] = None,
    frame_offset: Optional[int] = None,
    pairing: Optional[PathLike] = None,
    calibration: Optional[Calibration] = None,
    threads: Optional[int] = None,
    progress: Progress = None,
) -> Compensation:
    """Replays the capture through the library and compensates every frame of the video with
    its answers, as `fsc-video compensate` does: mode "warp" (every row by maxScale over its
    scale, feature 4) or "crop" (the frame's input crop rectangle scaled back, feature 3).

    out: a video file (FFV1, .mkv) or a directory for PNG frames; None keeps the compensated
    frames as an array in the result instead (Compensation.frames). frame_offset: video frame k
    pairs with the (k + frame_offset)-th frame the capture queries (None: the pairing is found
    from the pictures, as the tool does without --frame-offset); pairing: also write the
    pairing of every video frame there as CSV. calibration: replays the capture under this
    calibration instead of its own. progress(done, total) after every frame of every pass.
    Video frames without a queried frame pass through with a VideoWarning.

    `video` may also be frames in hand, for a short clip: an N x H x W uint8 stack of grey
    levels or N x H x W x 3 in RGB order, or an iterator of H x W (x 3) uint8 arrays, read as
    the tool reads PNG frames (frame k at k / 30 s unless `times` gives each frame's time in
    seconds, rising). Frames held in memory, in hand or kept, are bounded: past
    FRAME_STACK_BYTES (1 GiB) of pixels, compensate raises ValueError naming the limit.
    Another dtype raises TypeError, another shape ValueError. threads: the command's thread
    budget, at most this many threads busy at once (its registrations, OpenCV, FFV1's slices:
    `--thread-budget`); None, one per processor."""
    if isinstance(video, (str, os.PathLike)):
        if times is not None:
            raise ValueError("compensate: times go with frames in hand; a video file has its own")
        path, frames = os.fspath(video), None
    else:
        path, frames = "", _frames_in_hand(video, "compensate", colour=True)[0]
    output = None if out is None else os.fspath(out)
    result = _fsc._video_compensate(
        _capture_path(capture),
        path,
        frames,
        None if times is None else [float(t) for t in times],
        "" if output is None else output,
        mode,
        frame_offset,
        "" if pairing is None else os.fspath(pairing),
        calibration,
        threads,
        _progress(progress),
    )
    printed = _finish("compensate", result)
    fields = result.get("pairing")
    return Compensation(
        output,
        printed,
        Pairing(fields) if fields is not None else None,
        result["max_scale"],
        result["scale_list"],
        result.get("frames"),
        result.get("times"),
    )


def calibrate(
    capture: Union[PathLike, Capture],
    video: PathLike,
    *,
    dac_inf: Optional[int] = None,
    dac_macro: Optional[int] = None,
    frame_offset: Optional[int] = None,
    pairing: Optional[PathLike] = None,
    plot: Optional[PathLike] = None,
    fit: Union[str, List[str], Tuple[str, ...]] = "ratio,af_time,readout",
    threads: Optional[int] = None,
    progress: Progress = None,
) -> Dict[str, Any]:
    """Measures the lens module's macro_to_inf_ratio from a focus sweep of a still, textured
    scene and its capture, as `fsc-video calibrate` does, and returns what its --json writes,
    as a dict (macro_to_inf_ratio, uncertainty, residual_ppm, fsc_init_struct, setprop, the
    frames measured, ...; docs/video-output.md lists every key).

    dac_inf, dac_macro: the DAC codes of the lens model (the capture's by default);
    frame_offset and pairing as compensate's; plot: also write the SVG plot there; fit: the
    values taken from the footage, a list or a comma string of ratio, af_time and readout (as
    --fit; the others stay at the capture's). progress(done, total) as the video is read.
    threads: the command's thread budget, at most this many threads busy at once (its
    registrations, OpenCV, FFV1's slices: `--thread-budget`); None, one per processor."""
    result = _fsc._video_calibrate(
        _capture_path(capture),
        os.fspath(video),
        dac_inf,
        dac_macro,
        frame_offset,
        "" if pairing is None else os.fspath(pairing),
        "",
        "" if plot is None else os.fspath(plot),
        _fit(fit),
        threads,
        _progress(progress),
    )
    _finish("calibrate", result)
    return result["calibration"]


_PAIRING_COLUMNS = (
    "queried_frame",
    "capture_line",
    "matched_scale",
    "measured_scale",
    "posterior",
    "expected_error_ppm",
    "outside",
)


class Pairing:
    """How the video's frames pair with the frames the capture queries, as `fsc-video pair`
    finds it; per video frame the fields of its --pairing CSV (docs/video-output.md):

    queried_frame       the queried frame, -1 for a frame without one
    capture_line        that frame's line in the capture, -1 likewise
    matched_scale       the library's mean scale of that frame, NaN likewise
    measured_scale      the frame's whole-frame magnification measured, NaN where not
    posterior           how sure the pairing of the frame is, NaN unless from the pictures
    expected_error_ppm  the compensation error its pairing risks, NaN likewise
    outside             "" or, for a frame without a queried frame, "before", "after" or
                        "foreign"

    and the summary: method ("pictures", "timestamps", "--frame-offset", "file"), offset,
    dropped, repeated, paired, confidence, noise_ppm, doubt_ppm, doubtful (video frames),
    gain, queried_frames (in the capture), summary (the tool's words), report (its lines).
    """

    method: str
    offset: int
    dropped: int
    repeated: int
    paired: int
    confidence: float
    noise_ppm: float
    doubt_ppm: float
    doubtful: List[int]
    gain: float
    queried_frames: int
    summary: str

    def __init__(self, fields: Dict[str, Any], report: Optional[List[str]] = None) -> None:
        self.report = report or []
        for name, value in fields.items():
            setattr(self, name, value)

    def __len__(self) -> int:
        return len(self.queried_frame)

    def to_pandas(self) -> Any:
        """The frames as a DataFrame indexed by video_frame (needs pandas), the summary in its
        attrs."""
        import pandas

        frame = pandas.DataFrame({name: getattr(self, name) for name in _PAIRING_COLUMNS})
        frame.index.name = "video_frame"
        frame.attrs.update(method=self.method, offset=self.offset, summary=self.summary)
        return frame

    def __repr__(self) -> str:
        return f"<fsc.video.Pairing {len(self)} video frames: {self.summary}>"


def pair(
    capture: Union[PathLike, Capture],
    video: PathLike,
    *,
    frame_offset: Optional[int] = None,
    pairing: Optional[PathLike] = None,
    calibration: Optional[Calibration] = None,
    threads: Optional[int] = None,
    progress: Progress = None,
) -> Pairing:
    """Pairs the video's frames with the frames the capture queries, from the pictures, as
    `fsc-video pair` does (frame_offset forces a plain offset; pairing also writes the CSV
    there; calibration replays the capture under another). progress(done, total) after every
    frame of the pairing pass. Doubtful frames are a VideoWarning, not an error.
    threads: the command's thread budget, at most this many threads busy at once (its
    registrations, OpenCV, FFV1's slices: `--thread-budget`); None, one per processor."""
    result = _fsc._video_pair(
        _capture_path(capture),
        os.fspath(video),
        frame_offset,
        "" if pairing is None else os.fspath(pairing),
        calibration,
        threads,
        _progress(progress),
    )
    report = _finish("pair", result)
    return Pairing(result["pairing"], report)


@dataclass(frozen=True)
class Report:
    """What report wrote and judged: verdict "PASS" or "FAIL" (None for a capture alone, which
    is not judged), reason (the residuals against the thresholds, and for a FAIL the diagnosis
    in words), diagnosis (None, or "estimator", "pairing", "gain", "moves", "unexplained"),
    page (OUT_DIR/index.html), video (the side-by-side video, None without), pairing (with a
    video: method, offset, dropped, repeated, given, summary, sessions) and the lines the tool
    printed (the breathing tables, the verdict line, where the page is)."""

    out_dir: str
    page: str
    verdict: Optional[str]
    reason: Optional[str]
    diagnosis: Optional[str]
    video: Optional[str] = None
    pairing: Optional[Dict[str, Any]] = None
    report: List[str] = field(default_factory=list)

    @property
    def passed(self) -> bool:
        return self.verdict == "PASS"


def _video_crop(crop: Union[None, str, Tuple[int, int, int, int]]) -> Any:
    """--video-crop's X,Y,W,H from a tuple or the text itself."""
    if isinstance(crop, str):
        fields = crop.split(",")
        if len(fields) != 4 or not all(re.fullmatch(r"\d+", f) for f in fields):
            raise ValueError(f"video_crop takes X,Y,W,H in input-image pixels, got {crop!r}")
        return tuple(int(f) for f in fields)
    return crop


def report(
    capture: Union[PathLike, Capture],
    video: Optional[PathLike] = None,
    out_dir: Optional[PathLike] = None,
    *,
    calibration: Optional[Calibration] = None,
    calibrate_json: Optional[PathLike] = None,
    video_crop: Union[None, str, Tuple[int, int, int, int]] = None,
    use_pairing: Optional[PathLike] = None,
    no_video: bool = False,
    title: Optional[str] = None,
    frame_offset: Optional[int] = None,
    reference: int = 0,
    truth: Optional[PathLike] = None,
    noise: float = 1.0,
    threads: Optional[int] = None,
    progress: Progress = None,
) -> Report:
    """Writes the report page OUT_DIR/index.html, as `fsc-video report CAPTURE [VIDEO] -o
    OUT_DIR` does, and returns its verdict (a Report). With a video, the video is paired with
    the capture from the pictures, compensated both ways and measured, and the verdict judged;
    with the capture alone, the page shows the library's answers and the replay summary.

    calibration replays the capture under another calibration; calibrate_json adds
    calibrate's fit (its --json); video_crop (x, y, width, height) or "X,Y,W,H": the part of
    the input image the video shows; use_pairing: a pairing CSV to pair by; no_video: the page
    alone, without the side-by-side video; title: the page's title (None: one made of the
    names); frame_offset: video frame k pairs with the (k + frame_offset)-th frame queried
    (None: the pairing is found from the pictures); reference: the frame every magnification
    is relative to; truth: a simulation's truth.csv, its series in the tables and plots and the
    estimator checked on the chart simulate renders at `noise` (the sigma it rendered with).
    These are the command line's --title, --frame-offset, --reference, --truth and --noise.
    progress(done, total) after every frame of the pairing pass and of the report's own
    pass. threads: the command's thread budget, at most this many threads busy at once (its
    registrations, OpenCV, FFV1's slices: `--thread-budget`); None, one per processor."""
    if out_dir is None:
        raise TypeError("report(capture, video=None, out_dir): out_dir is needed")
    out = os.fspath(out_dir)
    result = _fsc._video_report(
        _capture_path(capture),
        "" if video is None else os.fspath(video),
        out,
        calibration,
        "" if calibrate_json is None else os.fspath(calibrate_json),
        _video_crop(video_crop),
        "" if use_pairing is None else os.fspath(use_pairing),
        bool(no_video),
        "" if title is None else str(title),
        frame_offset,
        reference,
        "" if truth is None else os.fspath(truth),
        float(noise),
        threads,
        _progress(progress),
    )
    printed = _finish("report", result)
    return Report(
        out,
        result["page"],
        result["verdict"],
        result["reason"],
        result["diagnosis"],
        result["video"] or None,
        result.get("pairing"),
        printed,
    )


def __dir__() -> List[str]:
    # Tab completion offers the module's own names, not the typing and numpy names it uses.
    return sorted(__all__)
