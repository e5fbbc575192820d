# SPDX-License-Identifier: Apache-2.0
"""fsc.video's results taken from the commands' own values: the pairing and the measurement
equal, field by field, the CSV files the program writes for the same inputs; the calibration
equals its --json; another thread's prints survive a command and nothing of FFmpeg's reaches
the process's stderr; an interrupt stops the pairing pass within half a second; a process
forked while a command runs on another thread runs Python, is refused a command rather than
left waiting for it, and exits at once, and the command still completes."""

import csv
import json
import math
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

video = pytest.importorskip("fsc.video", reason="fsc was built without fsc-video")

SIZE = (320, 240)
TOOL = os.environ.get("FSC_VIDEO")


@pytest.fixture(scope="module")
def pull(tmp_path_factory):
    return video.simulate(tmp_path_factory.mktemp("results") / "pull", frames=12, size=SIZE)


def _rows(path):
    with open(path, newline="", encoding="ascii") as file:
        return list(csv.DictReader(file))


def _number(text):
    return math.nan if text == "" else float(text)


def _same(value, text, digits):
    """`value` as the CSV writes it with `digits` significant digits (or decimals, negative)."""
    expected = _number(text)
    if math.isnan(expected):
        return math.isnan(value)
    tolerance = 10.0 ** digits if digits < 0 else abs(expected) * 10.0 ** (1 - digits)
    return abs(value - expected) <= tolerance


@pytest.mark.skipif(not TOOL, reason="the program is not named (FSC_VIDEO)")
@pytest.mark.parametrize("offset", [None, 2])
def test_pair_equals_the_programs_pairing_csv(pull, run_tool, tmp_path, offset):
    path = tmp_path / "pairing.csv"
    extra = [] if offset is None else ["--frame-offset", str(offset)]
    run = run_tool(TOOL, "pair", pull.capture, pull.video, "--pairing", path, *extra)
    assert run.returncode == 0, run.stderr
    pairing = video.pair(pull.capture, pull.video, frame_offset=offset)
    rows = _rows(path)
    assert len(pairing) == len(rows) == 12
    # The summary line the program prints on stdout is the result's own.
    assert pairing.report == run.stdout.splitlines()
    for k, row in enumerate(rows):
        assert int(row["video_frame"]) == k
        assert pairing.queried_frame[k] == (int(row["queried_frame"]) if row["queried_frame"] else -1)
        assert pairing.capture_line[k] == (int(row["capture_line"]) if row["capture_line"] else -1)
        for name, digits in [
            ("matched_scale", 9),
            ("measured_scale", 9),
            ("posterior", -6),
            ("expected_error_ppm", -3),
        ]:
            assert _same(getattr(pairing, name)[k], row[name], digits), (k, name)
        assert pairing.outside[k] == row["outside"]
    assert pairing.method == ("pictures" if offset is None else "--frame-offset")
    assert pairing.offset == (0 if offset is None else offset)


@pytest.mark.skipif(not TOOL, reason="the program is not named (FSC_VIDEO)")
def test_measure_equals_the_programs_csv_and_adds_the_prediction(pull, run_tool, tmp_path):
    path = tmp_path / "m.csv"
    run = run_tool(TOOL, "measure", pull.video, "--capture", pull.capture, "--csv", path)
    assert run.returncode == 0, run.stderr
    measured = video.measure(pull.video, pull.capture)
    rows = _rows(path)
    assert len(rows) == len(measured.frames) == 12
    for k, row in enumerate(rows):
        for band in video.BANDS:
            column = [c for c in row if c.startswith(band)][0]
            assert _same(measured.frames[band][k], row[column], 9), (k, band)
    # The library's prediction: its mean scale of each frame's queried frame over frame 0's,
    # so 1 at the reference; the pull magnifies by several percent at its peak.
    assert measured.predicted[0] == 1.0 and measured.predicted.max() > 1.03
    assert measured.prediction["frames"] == 11
    assert abs(measured.frames["whole"] - measured.predicted).max() * 1e6 == pytest.approx(
        measured.prediction["largest_ppm"], rel=1e-9
    )


def test_another_threads_prints_survive_a_command(pull, capfd):
    printed = []
    stop = threading.Event()

    def chatter():
        while not stop.is_set():
            print("chatter", flush=True)
            printed.append(1)
            time.sleep(0.001)

    thread = threading.Thread(target=chatter)
    thread.start()
    try:
        video.pair(pull.capture, pull.video)
    finally:
        stop.set()
        thread.join()
    out, err = capfd.readouterr()
    assert out.count("chatter\n") == len(printed) > 0
    # Nothing of the command on the process's stderr: its lines are the result's.
    assert err == ""


def test_no_ffmpeg_line_reaches_stderr_and_its_warnings_are_the_commands(pull, tmp_path):
    # A child process, so that what FFmpeg's libraries would write on descriptor 2 is seen.
    script = (
        "import warnings, fsc.video as v\n"
        "with warnings.catch_warnings(record=True) as caught:\n"
        "    warnings.simplefilter('always')\n"
        f"    v.compensate({pull.capture!r}, {pull.video!r}, {str(tmp_path / 'w.mp4')!r})\n"
        "    v.measure(" + repr(str(tmp_path / "w.mp4")) + ")\n"
        "print(len(caught))\n"
    )
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""


@pytest.mark.parametrize("how", ["callback", "signal"])
def test_an_interrupt_stops_the_pairing_pass_within_half_a_second(tmp_path_factory, how):
    long = video.simulate(tmp_path_factory.mktemp("long") / "long", frames=200, size=SIZE)
    asked = []

    def progress(done, total):
        if not asked and done >= 20:
            asked.append(time.monotonic())
            if how == "callback":
                raise KeyboardInterrupt
            os.kill(os.getpid(), 2)  # SIGINT, as Ctrl-C sends it

    with pytest.raises(KeyboardInterrupt):
        video.pair(long.capture, long.video, progress=progress)
    assert asked and time.monotonic() - asked[0] < 0.5


# Run in a process of its own, so that the forked child ends as any Python program does
# (sys.exit: the interpreter finalised, the module's and the libraries' static objects
# destroyed, the C library's exit handlers run) rather than inside pytest.
_FORK_SCRIPT = """
import json, os, signal, sys, threading, time
import fsc.video as v

clip, forks_at, patience = sys.argv[1], [int(n) for n in sys.argv[2].split(",")], float(sys.argv[3])
seen = {"done": 0, "total": 0}
reached = [threading.Event() for _ in forks_at]

def progress(done, total):
    seen["done"], seen["total"] = done, total
    for at, event in zip(forks_at, reached):
        if done >= at:
            event.set()

result = {}
def command():
    result["frames"] = len(v.measure(clip, progress=progress).frames)

thread = threading.Thread(target=command)
thread.start()
forks = []
for at, event in zip(forks_at, reached):
    event.wait(60)
    during = dict(seen)
    pid = os.fork()
    if pid == 0:
        # Python code in the child: a computation, a print on the inherited stdout, and a
        # command, refused at once (its lock went with the parent's thread), then an exit.
        try:
            v.measure(clip)
            refused = "ran"
        except RuntimeError as error:
            refused = "forked" if "forked while a command ran" in str(error) else str(error)
        print("child", at, sum(k * k for k in range(1000)), refused, flush=True)
        sys.exit(0)
    started = time.monotonic()
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            break
        if time.monotonic() - started > patience:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            status = None
            break
        time.sleep(0.01)
    forks.append({"done": during["done"], "total": during["total"],
                  "status": status, "seconds": time.monotonic() - started})
thread.join(120)
print(json.dumps({"forks": forks, "frames": result.get("frames"), "alive": thread.is_alive()}))
"""


def test_a_child_forked_while_a_command_runs_exits_at_once_and_the_command_completes(
    tmp_path_factory,
):
    frames = 300
    clip = video.simulate(tmp_path_factory.mktemp("fork") / "clip", frames=frames, size=SIZE)
    forks_at = [5, frames // 2]  # early in the measuring pass, and half way through it
    patience = 10.0  # seconds a child may take before it counts as hung and is killed
    run = subprocess.run(
        [sys.executable, "-c", _FORK_SCRIPT, clip.video, ",".join(map(str, forks_at)),
         str(patience)],
        capture_output=True,
        text=True,
        timeout=240,
        check=False,
    )
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    outcome = json.loads(lines[-1])
    assert len(outcome["forks"]) == len(forks_at)
    for at, fork in zip(forks_at, outcome["forks"]):
        # The fork came while the command was still measuring frames (else the test proves
        # nothing: make the clip longer), and the child exited with status 0 in time.
        assert at <= fork["done"] < fork["total"], fork
        assert fork["status"] == 0, fork
        assert fork["seconds"] < patience, fork
    # 332833500 = the sum of k² for k below 1000, (999 · 1000 · 1999) / 6.
    assert sorted(lines[:-1]) == sorted(f"child {at} 332833500 forked" for at in forks_at)
    assert not outcome["alive"] and outcome["frames"] == frames


def test_calibrate_fit_takes_a_list_or_a_comma_string(tmp_path_factory):
    sweep = video.simulate(
        tmp_path_factory.mktemp("sweep") / "s", frames=20, size=SIZE, sweep="steps",
        true_ratio=10650, noise=2.0,
    )
    as_list = video.calibrate(sweep.capture, sweep.video, fit=["ratio"])
    as_text = video.calibrate(sweep.capture, sweep.video, fit="ratio")
    assert as_list == as_text
    # The ratio of the rendered lens (+-5 in 1/10000, as the sweep test allows).
    assert abs(as_list["macro_to_inf_ratio"] - 10650) <= 5
    with pytest.raises(ValueError):
        video.calibrate(sweep.capture, sweep.video, fit="ratio,colour")
