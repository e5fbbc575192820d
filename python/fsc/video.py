# SPDX-License-Identifier: Apache-2.0
"""fsc-video's commands in this process: simulate a focus pull, measure the breathing a video
shows, compensate a video with the library's answers, calibrate a lens from a focus sweep.

They run the tool's own C++ (never the program), so they answer as `fsc-video` does::

    import fsc.video
    sim = fsc.video.simulate("pull", frames=40, size=(640, 360))
    raw = fsc.video.measure(sim.video)                  # per-frame magnification per band
    fsc.video.compensate(sim.capture, sim.video, "pull/warp.mkv")
    warp = fsc.video.measure("pull/warp.mkv")
    raw.bands["whole"]["peak_ppm"], warp.bands["whole"]["peak_ppm"]

Each long call releases the GIL and takes `progress`, a callable called on the caller's thread
as progress(done, total) after every frame (total None where the command cannot know it ahead,
such as the length of a video being read). An exception raised there, or by Ctrl-C, stops the
command; what it had written under temporary names is removed, and the exception is raised.

Bad options raise ValueError with the tool's message, an input that cannot be read or an output
that cannot be written OSError, a refusal of the data (a frame size the capture does not query,
a sweep that calibrate cannot fit) VideoError with the tool's exit status. The lines the tool
writes as warnings are issued as VideoWarning.
"""

import json
import os
import re
import sys
import tempfile
import warnings
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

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
    "Measurement",
    "Simulation",
    "VideoError",
    "VideoWarning",
    "calibrate",
    "compensate",
    "measure",
    "simulate",
]

BANDS = ("top", "middle", "bottom", "whole")

# "fsc-video: ", "fsc-video simulate: ": the tool's name before each of its lines.
_TOOL_PREFIX = re.compile(r"^fsc-video(?: [a-z]+)?: ")


class VideoError(RuntimeError):
    """The command refused its inputs; `status` is fsc-video's exit status for it."""

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.status = status


class VideoWarning(UserWarning):
    """A warning fsc-video writes (frames passed through, a gap in the capture's frames)."""


def _lines(text: str) -> List[str]:
    return [_TOOL_PREFIX.sub("", line) for line in text.splitlines() if line.strip()]


def _tool_lines(text: str) -> List[str]:
    """The tool's own lines of its standard error, without its name; the others (the library's
    log lines under FSC_LOG_STDERR=1, a decoder's) go on to sys.stderr as they were."""
    lines = []
    for line in text.splitlines(keepends=True):
        match = _TOOL_PREFIX.match(line)
        if match:
            lines.append(line[match.end() :].rstrip("\r\n"))
        elif line.strip():
            sys.stderr.write(line)
    return lines


def _warn(message: str, stacklevel: int = 4) -> None:
    """A warning at the line that called the command (through _finish by default)."""
    warnings.warn(message, VideoWarning, stacklevel=stacklevel)


def _finish(command: str, result: Dict[str, Any]) -> List[str]:
    """Raises the command's failure (its last line on standard error); issues its warnings,
    passes its notes (how the video was paired with the capture) on to sys.stderr, and returns
    the lines it printed."""
    lines = _tool_lines(result["err"])
    kind = result["failure"]
    if kind:
        message = lines.pop() if lines else f"fsc-video {command}: exit status {result['status']}"
    for line in lines:
        if line.startswith("warning: "):
            _warn(line[len("warning: ") :])
        else:
            sys.stderr.write(f"fsc-video: {line}\n")
    if kind == "value":
        raise ValueError(message)
    if kind == "os":
        raise OSError(message)
    if kind:
        raise VideoError(message, result["status"])
    return _lines(result["out"])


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
    by default); scene (an image instead of the generated chart); png (frames as PNG files).
    progress(done, total) after every frame rendered.
    """
    out = os.fspath(out_dir)
    width, height = _size(size)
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
            _progress(progress),
        )
        report = _finish("simulate", result)
    except BaseException:
        # The command removes what it wrote; the directory it made for it goes too.
        if created and os.path.isdir(out) and not os.listdir(out):
            os.rmdir(out)
        raise
    video = os.path.join(out, "raw.mkv")
    if not os.path.exists(video):
        video = os.path.join(out, "raw", "%05d.png")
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

    def __init__(self, video: str, fields: Dict[str, Any]) -> None:
        self.video = video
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


def measure(video: PathLike, reference: int = 0, *, progress: Progress = None) -> Measurement:
    """Measures every frame's magnification relative to frame `reference` by image
    registration, as `fsc-video measure` does. `video` is a video file, or a directory or a
    pattern (%05d) of PNG frames. progress(done, None) as frames are measured.

    A frame on which a registration did not converge is kept, with converged False, and left
    out of the summary (the tool exits with status 8 then; here it is no error)."""
    path = os.fspath(video)
    result = _fsc._video_measure(path, reference, _progress(progress))
    _finish("measure", result)
    fields = result["measurement"]
    incomplete = fields.pop("incomplete")
    if incomplete:
        _warn(incomplete, stacklevel=3)
    return Measurement(path, fields)


@dataclass(frozen=True)
class Compensation:
    """What compensate wrote, and the lines the tool printed (frames compensated, the capture's
    sessions paired)."""

    output: str
    report: List[str]


def compensate(
    capture: Union[PathLike, Capture],
    video: PathLike,
    out: PathLike,
    mode: str = "warp",
    *,
    frame_offset: Optional[int] = None,
    pairing: Optional[PathLike] = None,
    calibration: Optional[Calibration] = None,
    progress: Progress = None,
) -> Compensation:
    """Replays the capture through the library and compensates every frame of the video with
    its answers, as `fsc-video compensate` does: mode "warp" (every row by maxScale over its
    scale, feature 4) or "crop" (the frame's input crop rectangle scaled back, feature 3).

    out: a video file (FFV1, .mkv) or a directory for PNG frames. frame_offset: video frame k
    pairs with the (k + frame_offset)-th frame the capture queries (None: the pairing is found
    from the pictures, as the tool does without --frame-offset); pairing: also write the
    pairing of every video frame there as CSV. calibration: replays the capture under this
    calibration instead of its own. progress(done, None) after every frame written. Video
    frames without a queried frame pass through with a VideoWarning."""
    output = os.fspath(out)
    result = _fsc._video_compensate(
        _capture_path(capture),
        os.fspath(video),
        output,
        mode,
        frame_offset,
        "" if pairing is None else os.fspath(pairing),
        calibration,
        _progress(progress),
    )
    return Compensation(output, _finish("compensate", result))


def calibrate(
    capture: Union[PathLike, Capture],
    video: PathLike,
    *,
    dac_inf: Optional[int] = None,
    dac_macro: Optional[int] = None,
    frame_offset: Optional[int] = None,
    pairing: Optional[PathLike] = None,
    plot: Optional[PathLike] = None,
    progress: Progress = None,
) -> Dict[str, Any]:
    """Measures the lens module's macro_to_inf_ratio from a focus sweep of a still, textured
    scene and its capture, as `fsc-video calibrate` does, and returns what its --json writes,
    as a dict (macro_to_inf_ratio, uncertainty, residual_ppm, fsc_init_struct, setprop, the
    frames measured, ...; docs/video-output.md lists every key).

    dac_inf, dac_macro: the DAC codes of the lens model (the capture's by default);
    frame_offset and pairing as compensate's; plot: also write the SVG plot there.
    progress(done, total) as the video is read."""
    with tempfile.TemporaryDirectory(prefix="fsc-calibrate-") as scratch:
        json_path = os.path.join(scratch, "calibration.json")
        result = _fsc._video_calibrate(
            _capture_path(capture),
            os.fspath(video),
            dac_inf,
            dac_macro,
            frame_offset,
            "" if pairing is None else os.fspath(pairing),
            json_path,
            "" if plot is None else os.fspath(plot),
            _progress(progress),
        )
        _finish("calibrate", result)
        with open(json_path, encoding="utf-8") as file:
            return json.load(file)
