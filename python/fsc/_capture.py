# SPDX-License-Identifier: Apache-2.0
"""Captures of the library's log, read and replayed by the tools' capture library."""

import os
import tempfile
from dataclasses import dataclass
from typing import IO, Any, Dict, List, Optional, Union

import numpy as np
from numpy.lib import recfunctions

from . import _fsc, _tables
from ._fsc import Calibration

CaptureSource = Union[str, "os.PathLike[str]", bytes, bytearray, IO[bytes], IO[str]]

# The tables of a session, in the order they are shown.
_SESSION_TABLES = ("af_updates", "crop_ratio_updates", "queries", "logged_results")
_REPLAY_TABLES = ("results", "scale_list_results", "crop_remain_results", "crop_results", "af_rows")
# The per-feature tables of a replayed session by the feature their queries asked for.
_FEATURE_TABLES = {4: "scale_list_results", 8: "crop_remain_results", 3: "crop_results"}


def _packed(fields: Dict[str, Any]) -> Dict[str, Any]:
    """The record arrays without the padding their C++ rows carry after a bool, so that their
    dtype reads as a plain list of fields."""
    return {
        name: recfunctions.repack_fields(value) if isinstance(value, np.ndarray) else value
        for name, value in fields.items()
    }


def _pick(tables: Dict[str, np.ndarray], table: Optional[str]) -> Any:
    if table is None:
        return _tables.frames(tables)
    if table not in tables:
        raise ValueError(f"no table {table!r}: {', '.join(tables)}")
    return _tables.frame(tables[table])


class Session:
    """One session of a capture: one FSCInit's calibration and what its process did next, in
    capture order, as fsc-replay splits a capture (per process, a new session at every FSCInit).

    number              1-based, in the order the sessions open
    pid                 process id of its lines, None for a line form without one
    calibration         fsc.Calibration the session was initialised with
    calibration_line    line of its first calibration line
    debug_enabled       the capture shows lines written only under the debug switch
    supplied_lines      calibration lines the capture lacked, taken from read_capture's
                        calibration=
    af_updates          structured array: line, frame, percent, dac, has_overrides
    crop_ratio_updates  structured array: line, max_cropped_ratio (1/10000)
    queries             structured array: line, feature (4, 3 or 8), frame, exposure_us,
                        the eight geometry fields (pixels), has_geometry (a feature-8 query
                        carries only frame, exposure_us, h_sensor_out, y_sensor_crop,
                        h_sensor_crop)
    logged_results      structured array, one row per CropRemain_ALL line: line,
                        query_line, frame, this_scale, max_scale (as logged with %f),
                        result_ratio (millionths)
    """

    number: int
    pid: Optional[int]
    calibration: Calibration
    calibration_line: int
    debug_enabled: bool
    supplied_lines: List[str]
    af_updates: np.ndarray
    crop_ratio_updates: np.ndarray
    queries: np.ndarray
    logged_results: np.ndarray

    def __init__(self, fields: Dict[str, Any]) -> None:
        for name, value in _packed(fields).items():
            setattr(self, name, value)

    def tables(self) -> Dict[str, np.ndarray]:
        return {name: getattr(self, name) for name in _SESSION_TABLES}

    def to_pandas(self, table: Optional[str] = None) -> Any:
        """The tables as pandas DataFrames: a dict of all four, or the one named (needs
        pandas)."""
        return _pick(self.tables(), table)

    def __repr__(self) -> str:
        pid = "" if self.pid is None else f" pid {self.pid}"
        return (
            f"<fsc.Session {self.number}{pid}: {len(self.af_updates)} AF updates, "
            f"{len(self.queries)} queries, {len(self.logged_results)} logged results>"
        )


class Capture(List[Session]):
    """A capture read by read_capture: the list of its sessions, with the reader's counts.

    path, lines, library_lines, foreign_lines (lines of other programs), framing_lines
    (logcat's long-form headers), unparseable_lines, problem_lines, lines_before_calibration
    (library lines no calibration precedes, not replayed), results_not_replayed,
    results_without_query; unparseable and problems hold the notes as dicts (line, text,
    reason)."""

    path: str
    lines: int
    library_lines: int
    foreign_lines: int
    framing_lines: int
    unparseable_lines: int
    problem_lines: int
    lines_before_calibration: int
    results_not_replayed: int
    results_without_query: int
    unparseable: List[Dict[str, Any]]
    problems: List[Dict[str, Any]]

    def __init__(self, path: str, source: Any, counts: Dict[str, Any], sessions: List[Session]):
        super().__init__(sessions)
        self.path = path
        self._source = source
        for name, value in counts.items():
            setattr(self, name, value)

    def to_pandas(self, table: str = "queries") -> Any:
        """One table of every session as one DataFrame, with a `session` column first."""
        pd = _tables.pandas()
        tables = [_tables.frame(getattr(s, table), session=s.number) for s in self]
        if not tables:
            return pd.DataFrame()
        return pd.concat(tables, ignore_index=True)

    def __repr__(self) -> str:
        return f"<fsc.Capture {self.path!r}: {len(self)} sessions, {self.lines} lines>"


def _read_path(path: str, name: str, calibration: Optional[Calibration]) -> Capture:
    try:
        # The file system's bytes of the path, as open() would use them.
        source, counts, sessions = _fsc._read_capture(os.fsencode(path), calibration)
    except OSError as error:
        raise OSError(f"cannot read capture {name}: {error}") from None
    return Capture(name, source, counts, [Session(s) for s in sessions])


def read_capture(source: CaptureSource, calibration: Optional[Calibration] = None) -> Capture:
    """Reads a capture of the library's log as fsc-replay reads it: plain or gzip-compressed,
    any of the line forms the tools read (the host stand-in's stderr lines, logcat threadtime,
    brief and long, lines of other programs between), any line end. `source` is a path or a
    file object (text or binary, read to its end); bytes are taken as the capture's contents.

    calibration: the calibration of the lines no FSCInit of their process precedes (a log
    started after the camera opened), as fsc-replay's --calibration.

    Returns a Capture: the list of its sessions (per process, as fsc-replay splits them). A
    library line that is not UTF-8 (logcat cuts messages at 4 KiB, in the middle of a
    character) is read as fsc-replay reads it: counted unparseable when it no longer reads as
    its line form, its text in Capture.unparseable with U+FFFD for each such byte, as the
    tool's JSON gives it. A capture that cannot be read raises OSError; a path with a NUL
    character raises ValueError ("embedded null byte"), as open() does.
    """
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        return _read_path(path, path, calibration)
    if isinstance(source, (bytes, bytearray, memoryview)):
        data, name = bytes(source), "<bytes>"
    elif hasattr(source, "read"):
        contents = source.read()
        # A text file's lines come back with their ends as Python read them ("\n"), which the
        # reader counts as it counts the originals.
        if isinstance(contents, str):
            data = contents.encode("utf-8", "surrogateescape")
        else:
            data = bytes(contents)
        name = str(getattr(source, "name", "<file>"))
    else:
        raise TypeError("read_capture takes a path, a file object or bytes")
    # The capture library reads files: the contents go through one that lives for the read.
    with tempfile.NamedTemporaryFile(prefix="fsc-capture-", suffix=".log") as file:
        file.write(data)
        file.flush()
        return _read_path(file.name, name, calibration)


@dataclass(frozen=True)
class Mismatch:
    """A logged value the replay did not reproduce, as fsc-replay reports it."""

    query_line: int
    frame: int
    field: str  # thisScale, maxScale or resultRatio
    logged: str  # as the capture shows it
    recomputed: str  # as the library prints it
    lines: List[int]  # the capture lines that show the logged value
    text: str  # fsc-replay's words: "FIELD logged VALUE, recomputed VALUE (lines ...)"

    def __str__(self) -> str:
        return self.text


class SessionReplay:
    """One session replayed through the library, as fsc-replay reports it.

    number, initial_max_scale (feature 7 after FSCInit, numpy float32), warnings (the
    calibration checks), failures (unexpected result codes), the counts queries, af_updates
    (count), crop_ratio_updates, logged_results, reproduced_results, override_updates,
    followed_overrides;
    One table per feature, each row a query of the capture that asked for it, with the fields
    of the records in NUVFSC.h:
    scale_list_results   feature 4 (ScaleList_ALL): line, frame, exposure_us, geometry (the
                         eight fields of FSC_CROP_GEOMETRY_STRUCT by name), scale_list
                         (int32[19], millionths)
    crop_remain_results  feature 8 (CropRemain_ALL): line, frame, exposure_us, h_sensor_out,
                         y_sensor_crop, h_sensor_crop, mean_scale (feature 5, the line's
                         thisScale), max_scale (feature 7), remain_ratio (float32 holding
                         millionths), logged, reproduced
    crop_results         feature 3 (MdpCrop_ALL): line, frame, exposure_us, geometry, crop
                         (feature 3) and min_crop (feature 6), each with the fields of
                         FSC_CROP_RESULT_STRUCT: sensorCropLeft, sensorCropTop,
                         sensorCropWidth, sensorCropHeight, inputCropLeft, inputCropTop,
                         inputCropWidth, inputCropHeight (1/256 px)
    by_feature           the three by feature number: {4: ..., 8: ..., 3: ...}

    results       every query in capture order, all features in one table: line, feature,
                  frame, exposure_us, mean_scale, max_scale, remain_ratio (float32 as the
                  interface wrote them), scale_list (int32[19]), crop and min_crop (int32[8]
                  in the order of FSC_CROP_RESULT_STRUCT, with has_geometry), logged,
                  reproduced
    af_rows       structured array, one row per AF update: line, frame, percent, dac,
                  has_overrides, overrides_followed
    mismatches    list of Mismatch
    """

    number: int
    initial_max_scale: np.float32
    warnings: List[str]
    failures: List[str]
    queries: int
    af_updates: int
    crop_ratio_updates: int
    logged_results: int
    reproduced_results: int
    override_updates: int
    followed_overrides: int
    results: np.ndarray
    scale_list_results: np.ndarray
    crop_remain_results: np.ndarray
    crop_results: np.ndarray
    af_rows: np.ndarray
    mismatches: List[Mismatch]

    def __init__(self, fields: Dict[str, Any]) -> None:
        for name, value in _packed(fields).items():
            setattr(self, name, value)
        self.mismatches = [Mismatch(**m) for m in fields["mismatches"]]

    @property
    def by_feature(self) -> Dict[int, np.ndarray]:
        """The per-feature tables by feature number: 4, 8 and 3."""
        return {feature: getattr(self, name) for feature, name in _FEATURE_TABLES.items()}

    @property
    def reproduced(self) -> bool:
        """Every logged result reproduced and every logged override followed, no failures."""
        return (
            self.reproduced_results == self.logged_results
            and self.followed_overrides == self.override_updates
            and not self.failures
        )

    def to_pandas(self, table: Optional[str] = None) -> Any:
        """The tables as DataFrames (results, scale_list_results, crop_remain_results,
        crop_results, af_rows): a dict of all, or the one named. A record field becomes one
        column per field (crop_sensorCropLeft, geometry_w_input), a list one per element
        (scale_list_0 ... scale_list_18)."""
        return _pick({name: getattr(self, name) for name in _REPLAY_TABLES}, table)

    def __repr__(self) -> str:
        return (
            f"<fsc.SessionReplay {self.number}: {self.reproduced_results} of "
            f"{self.logged_results} logged results reproduced>"
        )


class Replay(List[SessionReplay]):
    """A capture replayed: the list of its sessions' replays, with fsc-replay's totals
    logged_results, reproduced_results, override_updates, followed_overrides, failures."""

    logged_results: int
    reproduced_results: int
    override_updates: int
    followed_overrides: int
    failures: int

    def __init__(self, fields: Dict[str, Any]) -> None:
        super().__init__(SessionReplay(s) for s in fields["sessions"])
        for name in (
            "logged_results",
            "reproduced_results",
            "override_updates",
            "followed_overrides",
            "failures",
        ):
            setattr(self, name, fields[name])

    @property
    def reproduced(self) -> bool:
        """Every logged result reproduced, every logged override followed, no failures."""
        return (
            self.reproduced_results == self.logged_results
            and self.followed_overrides == self.override_updates
            and self.failures == 0
        )

    @property
    def mismatches(self) -> List[Mismatch]:
        return [m for session in self for m in session.mismatches]

    def __repr__(self) -> str:
        return (
            f"<fsc.Replay: {self.reproduced_results} of {self.logged_results} logged results "
            f"reproduced in {len(self)} sessions>"
        )


def replay(
    capture: Union[Capture, CaptureSource], calibration: Optional[Calibration] = None
) -> Replay:
    """Replays every session of a capture through the library, as fsc-replay does: a fresh
    instance per session, the logged calibration, the debug overrides served as the capture
    shows them, every query recomputed and compared with what the capture logged.

    capture: a Capture from read_capture (replayed as read), or what read_capture takes
    (read first, with `calibration`)."""
    if not isinstance(capture, Capture):
        capture = read_capture(capture, calibration)
    elif calibration is not None:
        raise ValueError("calibration= applies when the capture is read: pass it to read_capture")
    return Replay(_fsc._replay(capture._source))
