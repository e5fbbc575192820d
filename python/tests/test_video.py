# SPDX-License-Identifier: Apache-2.0
"""fsc.video: measure against the renderer's known zoom, compensate then measure, calibrate
against the rendered lens and against fsc-video's own --json, the errors, and the progress
callback (called after every frame; raising stops the run and leaves no output behind).

The ground truth is the renderer's lens (truth.csv, and the figures worked out by hand from the
lens description below), never the estimator that measure runs."""

import json
import os
import re
import signal
import threading
import time
import warnings

import numpy as np
import pytest

video = pytest.importorskip("fsc.video", reason="fsc was built without fsc-video")

# The tools' example lens module: dac_Inf 300, dac_Macro 700, AF table [200, 800]; the capture
# says macro_to_inf_ratio 10500.
TRUE_RATIO = 10650  # 1/10000, the lens the sweep renders
SIZE = (320, 240)


@pytest.fixture(scope="module")
def sweep(tmp_path_factory):
    """Five steps of three frames through the AF table after three frames at dac_Inf, the
    lens resting through most of them."""
    out = tmp_path_factory.mktemp("video") / "sweep"
    return video.simulate(
        out, frames=20, size=SIZE, sweep="steps", true_ratio=TRUE_RATIO, noise=2.0
    )


@pytest.fixture(scope="module")
def pull(tmp_path_factory):
    """af_table_start to af_table_end and back in 12 frames, the lens moving in most."""
    return video.simulate(tmp_path_factory.mktemp("video") / "pull", frames=12, size=SIZE)


def test_measure_finds_the_rendered_zoom_of_every_resting_frame(sweep):
    truth = sweep.read_truth()
    measured = video.measure(sweep.video)
    frames = measured.frames
    assert len(frames) == 20 and frames.dtype.names == (
        "frame",
        "top",
        "middle",
        "bottom",
        "whole",
        "converged",
    )
    assert frames["converged"].all() and measured.failed_frames == 0
    # Frames in which the lens rests have one magnification in every row.
    resting = truth["top"] == truth["bottom"]
    assert resting.sum() >= 10
    expected = truth["mean"][resting] / truth["mean"][0]
    # 100 ppm: the estimator's 50 ppm on a uniform zoom (EstimatorTest) and as much again for
    # the sensor noise at this small size; the zooms themselves reach 81 250 ppm.
    np.testing.assert_allclose(frames["whole"][resting], expected, rtol=0, atol=100e-6)
    # By hand from the lens: m(d) = 1 + 0.0650 * (d - 300) / 400, so at af_table_end (800)
    # m = 1 + 0.0650 * 500 / 400 = 1.08125 against frame 0 at dac_Inf.
    assert abs(frames["whole"].max() - 1.08125) < 100e-6
    # Three bands of 240 / 5 = 48 rows: rows 0-47, (240 - 48) / 2 = 96 on, the last 48.
    assert [(measured.bands[b]["first_row"], measured.bands[b]["rows"]) for b in video.BANDS] == [
        (0, 48),
        (96, 48),
        (192, 48),
        (0, 240),
    ]
    assert 0 < measured.floor_ppm["whole"] < 100
    assert measured.bands["whole"]["peak_ppm"] == pytest.approx(81250, abs=100)


def test_a_thread_budget_bounds_the_threads_and_keeps_the_figures(sweep):
    """measure with threads=1 on this process: the threads it starts, read from /proc/self/task
    while it runs, stay within the budget's bound (2B + 1, the caller's thread among them: see
    test_batch), and a consistency test: its frames are the bits of the run without a budget,
    each frame registered alike on however many threads."""
    unbudgeted = video.measure(sweep.video)
    before = len(os.listdir("/proc/self/task"))
    peak = [0]
    running = threading.Event()
    running.set()

    def sample():
        while running.is_set():
            peak[0] = max(peak[0], len(os.listdir("/proc/self/task")))
            time.sleep(0.001)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        budgeted = video.measure(sweep.video, threads=1)
    finally:
        running.clear()
        sampler.join()
    # The sampler is one of the threads counted while it runs, not the command's.
    assert peak[0] - 1 - before <= 2 * 1 + 1 - 1
    np.testing.assert_array_equal(budgeted.frames, unbudgeted.frames)
    assert budgeted.bands == unbudgeted.bands


def test_measure_to_pandas_holds_the_frames_and_the_bands(sweep):
    pytest.importorskip("pandas")
    measured = video.measure(sweep.video, reference=3)
    frame = measured.to_pandas()
    assert list(frame.columns) == ["frame", "top", "middle", "bottom", "whole", "converged"]
    assert frame["whole"][3] == 1.0 and frame.attrs["reference"] == 3
    assert frame.attrs["bands"]["whole"]["floor_ppm"] == measured.floor_ppm["whole"]


def test_warp_leaves_a_small_part_of_the_breathing(pull, tmp_path):
    out = tmp_path / "warp.mkv"
    progress = []
    done = video.compensate(pull.capture, pull.video, out, progress=lambda *a: progress.append(a))
    assert done.output == str(out) and "compensated 12 of 12 frames" in done.report[0]
    # Every frame of both passes reported, the pairing pass's 12 first, of the 24 in all.
    assert progress == [(k, 24) for k in range(1, 25)]
    raw = video.measure(pull.video)
    warp = video.measure(out)
    for band in video.BANDS:
        # The pull reaches af_table_end, 6.25 % above dac_Inf under the capture's 1.0500 lens
        # (0.0500 * 500 / 400): the warp leaves at most a twentieth of it.
        assert raw.bands[band]["peak_ppm"] > 50000
        assert warp.bands[band]["peak_ppm"] * 20 < raw.bands[band]["peak_ppm"]


def test_frames_without_a_queried_frame_pass_through_with_a_warning(pull, tmp_path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        done = video.compensate(pull.capture, pull.video, tmp_path / "late.mkv", frame_offset=5)
    assert "compensated 7 of 12 frames" in done.report[0]
    assert [w.category for w in caught] == [video.VideoWarning]
    assert str(caught[0].message).startswith("5 of 12 video frames have no queried frame")


def test_calibrate_measures_the_rendered_lens_as_the_tool_does(sweep, run_tool, tmp_path):
    progress = []
    result = video.calibrate(
        sweep.capture, sweep.video, plot=tmp_path / "c.svg", progress=lambda *a: progress.append(a)
    )
    # +-5 in 1/10000 is 750 ppm of magnification across the sweep's 600 codes (CalibrateSweep
    # test); the capture's own value, 10500, is far outside.
    assert abs(result["macro_to_inf_ratio"] - TRUE_RATIO) <= 5
    assert result["capture_macro_to_inf_ratio"] == 10500
    assert (tmp_path / "c.svg").exists()
    # The pairing pass's 20 frames, then the 20 read again for the fit.
    assert progress[-1] == (40, 40)
    tool = os.environ.get("FSC_VIDEO")
    if tool:
        # A consistency test: the same command, run by the program, writes the same JSON.
        path = tmp_path / "c.json"
        run = run_tool(tool, "calibrate", sweep.capture, sweep.video, "--json", path)
        assert run.returncode == 0, run.stderr
        assert json.loads(path.read_text()) == result


@pytest.mark.parametrize(
    "call, error, message",
    [
        # The ranges the command line checks, in its words.
        (
            lambda d: video.simulate(d, frames=0),
            ValueError,
            "frames: 0 is not a whole number from 1 to 100000",
        ),
        (
            lambda d: video.simulate(d, noise=-1),
            ValueError,
            "noise: -1 is not a number from 0 to 255",
        ),
        (
            lambda d: video.simulate(d, true_ratio=0),
            ValueError,
            "true_ratio: 0 is not a whole number from 5000",
        ),
        # DAC codes whose difference would overflow an int in the lens fit.
        (
            lambda d: video.calibrate(d / "c.log", d / "v.mkv", dac_inf=-(2**31)),
            ValueError,
            "dac_inf: -2147483648 is not a whole number from -65535 to 65535",
        ),
        (lambda d: video.simulate(d, frames=2**31), ValueError, "frames"),
        (
            lambda d: video.calibrate(d / "c.log", d / "v.mkv", plot=d / "fit.png"),
            ValueError,
            "fit.png",
        ),
        # The command's own checks.
        (lambda d: video.simulate(d, size=(321, 240)), ValueError, "raw.mkv needs an even width"),
        (
            lambda d: video.simulate(d, size=(1, 1), png=True),
            ValueError,
            "--size must be between 2x2",
        ),
        # What the command line's choices refuse.
        (lambda d: video.simulate(d, lens="fisheye"), ValueError, "lens takes linear or curved"),
        (lambda d: video.simulate(d, shake=40), ValueError, "shake: 40 is not a number from 0 to 32"),
        (lambda d: video.simulate(d, size="640 by 360"), ValueError, "--size takes WIDTHxHEIGHT"),
        (lambda d: video.simulate(d, progress="dots"), TypeError, "progress takes a callable"),
        (lambda d: video.measure(d / "none.mkv"), OSError, "none.mkv"),
        (
            lambda d: video.measure(d / "none.mkv", threads=0),
            ValueError,
            "threads: 0 is not a whole number from 1 to 2147483647",
        ),
        (
            lambda d: video.compensate(d / "c.log", d / "v.mkv", d / "o.mkv", mode="zoom"),
            ValueError,
            "mode takes warp or crop",
        ),
    ],
)
def test_bad_options_raise_with_the_tools_message(tmp_path, call, error, message):
    with pytest.raises(error, match=message):
        call(tmp_path / "out")
    assert not (tmp_path / "out").exists()


def test_refusals_of_the_data(sweep, pull, tmp_path):
    with pytest.raises(ValueError, match=r"--reference 20 is not a frame of .* \(20 frames\)"):
        video.measure(sweep.video, reference=20)
    with pytest.raises(ValueError, match="is one of the inputs"):
        video.compensate(pull.capture, pull.video, pull.video)
    # The pull never rests on a code: calibrate refuses it with exit status 22.
    with pytest.raises(video.VideoError, match="rests at 1 distinct DAC code") as refused:
        video.calibrate(pull.capture, pull.video)
    assert refused.value.status == 22


class Stop(Exception):
    pass


def stop_at(frame):
    calls = []

    def progress(done, total):
        calls.append((done, total))
        if done == frame:
            raise Stop(done)

    return calls, progress


def test_a_raising_callback_stops_the_run_and_leaves_no_output(pull, tmp_path):
    calls, progress = stop_at(3)
    with pytest.raises(Stop):
        video.simulate(tmp_path / "sim", frames=12, size=SIZE, progress=progress)
    assert calls == [(1, 12), (2, 12), (3, 12)]
    assert not (tmp_path / "sim").exists()

    calls, progress = stop_at(4)
    with pytest.raises(Stop):
        video.compensate(pull.capture, pull.video, tmp_path / "warp.mkv", progress=progress)
    assert len(calls) == 4 and os.listdir(tmp_path) == []

    # The module is usable again after a stop.
    calls, progress = stop_at(None)
    video.compensate(pull.capture, pull.video, tmp_path / "warp.mkv", progress=progress)
    assert len(calls) == 24 and os.listdir(tmp_path) == ["warp.mkv"]


def test_a_command_lets_other_threads_run(sweep):
    # A thread that wakes every millisecond needs the GIL to return from each sleep: held
    # through the command, it would wait from one progress call (the only moments the command
    # takes the GIL) to the next, and measure calls it once per batch of frames, after reading
    # the reference and before the floor: most of the run.
    wakes = []
    finished = threading.Event()

    def tick():
        while not finished.is_set():
            wakes.append(time.monotonic())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.monotonic()
        video.measure(sweep.video)
        end = time.monotonic()
    finally:
        finished.set()
        ticker.join()
    during = [t for t in wakes if start <= t <= end]
    longest = max(b - a for a, b in zip([start] + during, during + [end]))
    assert longest < (end - start) / 2


def test_an_interrupt_is_a_keyboard_interrupt_during_and_after_a_run(tmp_path):
    # The tools' handlers of the signals that end a run would end the interpreter: here an
    # interrupt stops the command, which leaves no output, and the interpreter goes on.
    def interrupt(done, total):
        if done == 2:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        video.simulate(tmp_path / "sim", frames=6, size=(64, 64), progress=interrupt)
    assert not (tmp_path / "sim").exists()
    with pytest.raises(KeyboardInterrupt):
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(1)


@pytest.mark.parametrize("option", ["settle", "overlapping_moves"])
def test_each_move_option_renders_what_the_programs_option_renders(option, run_tool, tmp_path):
    # A consistency test on purpose: each keyword is handed over as the program's option of
    # its name, so the module renders the program's truth, and neither the other option's nor
    # the plain pull's (each option changes the truth of a 12-frame pull).
    tool = os.environ.get("FSC_VIDEO")
    if not tool:
        pytest.skip("fsc-video was not built")
    video.simulate(tmp_path / "module", frames=12, size=SIZE, **{option: True})
    for flag in ["", "--settle", "--overlapping-moves"]:
        out = tmp_path / ("tool" + flag)
        run = run_tool(tool, "simulate", "-o", out, "--frames", 12, "--size", "320x240",
                       *([flag] if flag else []))
        assert run.returncode == 0, run.stderr
        same = (out / "truth.csv").read_text() == (tmp_path / "module" / "truth.csv").read_text()
        assert same == (flag == "--" + option.replace("_", "-")), flag


@pytest.mark.parametrize(
    "keywords, flags, without",
    [
        ({"fps": 24}, ["--fps", "24"], []),
        ({"codec": "h264"}, ["--codec", "h264"], []),
        ({"record_start": 3}, ["--record-start", "3"], []),
        ({"drop": [4, 5]}, ["--drop", "4,5"], []),
        ({"record_size": (160, 120)}, ["--record-size", "160x120"], []),
        # The rotation is metadata of an MP4.
        ({"rotate": 90, "codec": "h264"}, ["--rotate", "90", "--codec", "h264"],
         ["--codec", "h264"]),
        ({"audio": True}, ["--audio"], []),
    ],
)
def test_each_phone_option_records_what_the_programs_option_records(keywords, flags, without,
                                                                     run_tool, tmp_path):
    # A consistency test on purpose: each keyword is handed over as the program's option of
    # its name, so the module's recording has the program's files, frames, times and rotation
    # and the same capture, and differs from a recording without the option.
    tool = os.environ.get("FSC_VIDEO")
    if not tool:
        pytest.skip("fsc-video was not built")

    def recorded(out):
        names = sorted(p.name for p in out.iterdir())
        path = next(out / n for n in names if n.startswith("raw"))
        with video.frames(path) as frames:
            seen = [(f.image.shape, f.time, f.rotation) for f in frames]
        # The container's bytes hold what the frames do not show (an audio track); the lossless
        # recording's alone, as H.264's encoder threads make its bytes differ from run to run.
        if path.suffix == ".mkv":
            seen.append(path.stat().st_size)
        # The log names the library's objects by address, which differs from run to run.
        capture = re.sub(r"0x[0-9a-f]+", "0x", (out / "capture.log").read_text())
        return names, seen, capture

    module = video.simulate(tmp_path / "module", frames=8, size=SIZE, **keywords)
    assert module.video.startswith(str(tmp_path / "module" / "raw"))
    run = run_tool(tool, "simulate", "-o", tmp_path / "tool", "--frames", 8, "--size",
                   "320x240", *flags)
    assert run.returncode == 0, run.stderr
    plain = run_tool(tool, "simulate", "-o", tmp_path / "plain", "--frames", 8, "--size",
                     "320x240", *without)
    assert plain.returncode == 0, plain.stderr
    assert recorded(tmp_path / "module") == recorded(tmp_path / "tool")
    assert recorded(tmp_path / "module") != recorded(tmp_path / "plain")


def test_tab_completion_offers_the_modules_own_names():
    names = dir(video)
    assert {"simulate", "pair", "measure", "compensate", "calibrate", "report", "frames"} <= set(
        names)
    assert not {"Any", "Dict", "np", "os", "re", "json", "warnings", "logging"} & set(names)
