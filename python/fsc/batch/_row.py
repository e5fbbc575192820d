# SPDX-License-Identifier: Apache-2.0
"""One recording through fsc-video, on whichever machine runs it: pair, compensate (warp),
measure the compensated video, and the report's verdict. Every figure is read from what the
tool prints or writes (the pairing line, measure's JSON, the verdict line); nothing is worked
out here."""

import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
from typing import Any, Dict, List, Optional, Tuple

BANDS = ("top", "middle", "bottom", "whole")
STAGES = ("pair", "compensate", "measure", "report")

# fsc-video's exit statuses that leave its outputs written (docs/video.md, "Errors and exit
# statuses"): frames passed through (9), a recording not whole (11), a doubtful pairing (12).
_WRITTEN_STATUSES = {0, 9, 11, 12}
_REFUSED = 10  # the video follows the capture at no pairing
_TOOL_PREFIX = re.compile(r"^fsc-video(?: [a-z]+)?: ")

_PAIRING_FIELDS = (
    ("pairing_offset", r"offset (-?\d+)", int),
    ("pairing_dropped", r"(\d+) frames? dropped", int),
    ("pairing_repeated", r"(\d+) repeated", int),
    ("least_certain_frame", r"least certain frame (\d+)", int),
    ("least_certain_posterior", r"least certain frame \d+ \(posterior ([0-9.]+)", float),
    ("least_certain_error_ppm", r"expected error ([0-9.]+) ppm", float),
    ("pairing_doubtful", r"(\d+) doubtful", int),
    ("doubtful_threshold_ppm", r"doubtful \(above ([0-9.]+) ppm\)", float),
    ("pairing_noise_ppm", r"noise ([0-9.]+) ppm", float),
)
_GAIN = re.compile(r"the pairing's fitted gain is (-?[0-9.]+)")
_VERSION = re.compile(r"^fsc-video (\S+), library version (\S+)")

_versions: Dict[str, Tuple[str, str]] = {}  # per tool path, once per worker process


def input_hash(capture: str, video: str, calibration: str, video_crop: str) -> str:
    """A content hash of what decides a row's results: the capture's and the video's bytes (a
    folder of PNG frames file by file in name order, a pattern's folder likewise), the
    calibration (a calibrate JSON by its bytes) and the crop. A missing input hashes as
    missing, so the row is redone once it appears."""
    digest = hashlib.sha256()

    def add_file(path: str) -> None:
        digest.update(os.path.basename(path).encode() + b"\0")
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)

    def add_path(label: str, path: str) -> None:
        digest.update(label.encode() + b"\0")
        folder = os.path.dirname(path) if "%" in os.path.basename(path) else path
        try:
            if os.path.isdir(folder):
                for name in sorted(os.listdir(folder)):
                    if os.path.isfile(os.path.join(folder, name)):
                        add_file(os.path.join(folder, name))
            else:
                add_file(path)
        except OSError:
            digest.update(b"missing\0")

    add_path("capture", capture)
    add_path("video", video)
    if calibration and not re.fullmatch(r"-?\d+(,-?\d+){7}", calibration):
        add_path("calibration", calibration)
    else:
        digest.update(b"calibration\0" + calibration.encode() + b"\0")
    digest.update(b"video_crop\0" + video_crop.encode())
    return digest.hexdigest()[:32]


def _die_with_parent() -> None:
    """The tool ends when the worker that started it is lost, rather than working on for a
    task that is already being retried elsewhere."""
    try:
        import ctypes

        ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _run(tool: str, args: List[str], env: Dict[str, str]) -> Tuple[int, str, str, float]:
    start = time.monotonic()
    done = subprocess.run(
        [tool, *args],
        capture_output=True,
        text=True,
        errors="replace",
        env=env,
        preexec_fn=_die_with_parent if sys.platform.startswith("linux") else None,
        check=False,
    )
    return done.returncode, done.stdout, done.stderr, time.monotonic() - start


def _last_tool_line(stderr: str) -> str:
    """The tool's own last line on standard error, its name taken off: the error that ended it."""
    lines = [line for line in stderr.splitlines() if _TOOL_PREFIX.match(line)]
    if not lines:
        lines = [line for line in stderr.splitlines() if line.strip()]
    return _TOOL_PREFIX.sub("", lines[-1]) if lines else ""


def versions(tool: str, env: Dict[str, str]) -> Tuple[str, str]:
    """fsc-video's version and the library's, from `fsc-video --version`."""
    if tool not in _versions:
        status, out, err, _ = _run(tool, ["--version"], env)
        match = _VERSION.match(out.strip())
        _versions[tool] = (match.group(1), match.group(2)) if match else ("", "")
    return _versions[tool]


def parse_pairing_line(text: str) -> Dict[str, Any]:
    """The pairing summary from the line `pairing: offset ...` among the tool's output."""
    line = next((l for l in text.splitlines() if "pairing: offset" in l), "")
    fields: Dict[str, Any] = {}
    for name, pattern, kind in _PAIRING_FIELDS:
        match = re.search(pattern, line)
        if match:
            fields[name] = kind(match.group(1))
    return fields


def parse_verdict(text: str) -> Dict[str, Any]:
    """The report's verdict line, `verdict: PASS — warp ...; crop ...[; diagnosis]`: the verdict,
    the diagnosis of a FAIL (what follows warp's and crop's figures) and the fitted gain when
    the diagnosis names it."""
    line = next((l for l in text.splitlines() if l.startswith("verdict: ")), "")
    if not line:
        return {}
    head, _, words = line[len("verdict: ") :].partition(" — ")
    parts = words.split("; ", 2)
    fields: Dict[str, Any] = {"verdict": head.strip(), "verdict_line": line}
    fields["diagnosis"] = parts[2] if len(parts) == 3 else ""
    gain = _GAIN.search(fields["diagnosis"])
    if gain:
        fields["fitted_gain"] = float(gain.group(1))
    return fields


def thread_budget(settings: Dict[str, Any]) -> int:
    """The tools' thread budget on this worker: the run's, else this worker's by its address,
    else one (a worker that joined after the budgets were shared out)."""
    if settings.get("threads"):
        return int(settings["threads"])
    try:
        from distributed import get_worker

        address = get_worker().address
    except (ImportError, ValueError):
        return 1
    return int(settings.get("budgets", {}).get(address, 1))


def process_row(row: Dict[str, str], settings: Dict[str, Any]) -> Dict[str, Any]:
    """Runs one manifest row (its paths already absolute) and returns its results row. A stage
    that fails ends the row with its stage, exit status and the tool's message; the row is
    returned all the same."""
    tool = settings["tool"]
    env = {**os.environ, **settings.get("environment", {}), "FSC_LOG_STDERR": "0"}
    row_id = row["id"]
    work = os.path.join(settings["out"], "rows", row_id)
    shutil.rmtree(work, ignore_errors=True)  # what a lost attempt left
    os.makedirs(work)
    result: Dict[str, Any] = {
        "status": "ok",
        "worker": socket.gethostname() + ":" + str(os.getpid()),
        "input_hash": input_hash(row["capture"], row["video"], row["calibration"], row["video_crop"]),
    }
    result["fsc_video_version"], result["library_version"] = versions(tool, env)

    budget = ["--thread-budget", str(thread_budget(settings))]
    options: List[str] = list(budget)
    if row["calibration"]:
        options += ["--calibration", row["calibration"]]
    if row["video_crop"]:
        options += ["--video-crop", row["video_crop"]]
    pairing_csv = os.path.join(work, "pairing.csv")
    warp = os.path.join(work, "warp.mkv")
    warp_json = os.path.join(work, "warp.json")
    if settings.get("reports"):
        report_dir = os.path.join(settings["out"], "reports", row_id)
        report_args = ["-o", report_dir, "--title", row_id]
    else:
        report_dir = os.path.join(work, "report")
        report_args = ["-o", report_dir, "--title", row_id, "--no-video"]
    os.makedirs(report_dir, exist_ok=True)
    stages = {
        "pair": ["pair", row["capture"], row["video"], "--pairing", pairing_csv, *options],
        "compensate": ["compensate", row["capture"], row["video"], "-o", warp, "--mode", "warp",
                       *options],
        "measure": ["measure", warp, "--json", warp_json, *budget]
        + (["--calibration", row["calibration"]] if row["calibration"] else []),
        "report": ["report", row["capture"], row["video"], *report_args, *options],
    }
    log = []
    total = time.monotonic()
    for stage in STAGES:
        status, out, err, seconds = _run(tool, stages[stage], env)
        result[f"time_{stage}_s"] = round(seconds, 3)
        log.append(f"$ fsc-video {' '.join(stages[stage])}\n{out}{err}exit status {status}\n")
        if status not in _WRITTEN_STATUSES:
            result.update(
                status="refused" if status == _REFUSED else "error",
                stage=stage,
                exit_status=status,
                error=_last_tool_line(err) or f"exit status {status}",
            )
            break
        if status != 0:
            note = f"{stage}: exit status {status}"
            result["warnings"] = f"{result['warnings']}; {note}" if "warnings" in result else note
        if stage == "pair":
            result.update(parse_pairing_line(out + err))
            result["pairing_status"] = status
        elif stage == "measure":
            with open(warp_json, encoding="utf-8") as f:
                measured = json.load(f)
            for band in BANDS:
                for figure in ("peak_ppm", "rms_ppm", "floor_ppm"):
                    result[f"warp_{band}_{figure}"] = measured["bands"][band][figure]
            result["warp_failed_frames"] = measured.get("failed_frames")
            os.remove(warp)  # the compensated video is large; its figures are kept
        elif stage == "report":
            verdict = parse_verdict(out)
            if not verdict:
                result.update(status="error", stage=stage, exit_status=status,
                              error="the report printed no verdict line")
            result.update(verdict)
    result["time_total_s"] = round(time.monotonic() - total, 3)
    if os.path.exists(warp):
        os.remove(warp)
    with open(os.path.join(work, "log.txt"), "w", encoding="utf-8") as f:
        f.writelines(log)
    if not settings.get("reports"):
        shutil.rmtree(report_dir, ignore_errors=True)
    elif os.path.exists(os.path.join(report_dir, "index.html")):
        result["report"] = os.path.join("reports", row_id, "index.html")
    return result
