# SPDX-License-Identifier: Apache-2.0
"""fsc.video.report against the program: on a small simulated pull, the verdict, its reason
and the printed lines are the ones `fsc-video report` prints for the same inputs, the page is
written where the result says, the progress counts both passes to a known total, and nothing
of the command reaches the process's stdout or stderr."""

import os
import subprocess

import pytest

video = pytest.importorskip("fsc.video", reason="fsc was built without fsc-video")

TOOL = os.environ.get("FSC_VIDEO")
FRAMES = 30

pytestmark = pytest.mark.skipif(not TOOL, reason="the program is not named (FSC_VIDEO)")


@pytest.fixture(scope="module")
def pull(tmp_path_factory):
    out = tmp_path_factory.mktemp("report") / "pull"
    run = subprocess.run(
        [TOOL, "simulate", "-o", str(out), "--size", "320x180", "--frames", str(FRAMES)],
        capture_output=True,
        text=True,
        check=False,
    )
    assert run.returncode == 0, run.stderr
    return out


def test_report_verdict_equals_the_programs_and_says_nothing_on_the_streams(
    pull, run_tool, tmp_path, capfd
):
    capture, raw = pull / "capture.log", pull / "raw.mkv"
    run = run_tool(TOOL, "report", capture, raw, "-o", tmp_path / "tool")
    assert run.returncode == 0, run.stderr
    verdicts = [line for line in run.stdout.splitlines() if line.startswith("verdict: ")]
    assert len(verdicts) == 1 and verdicts[0].startswith("verdict: PASS — ")
    capfd.readouterr()

    seen = []
    out_dir = tmp_path / "python"
    result = video.report(
        capture, raw, out_dir, progress=lambda done, total: seen.append((done, total))
    )
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    assert result.verdict == "PASS" and result.passed and result.diagnosis is None
    assert f"verdict: {result.verdict} — {result.reason}" == verdicts[0]
    # Every line the program printed, the tables and the page's place aside (another DIR).
    assert result.report == run.stdout.replace(str(tmp_path / "tool"), str(out_dir)).splitlines()
    assert result.page == str(out_dir / "index.html") and os.path.isfile(result.page)
    assert result.video == str(out_dir / "side-by-side.webm") and os.path.getsize(result.video) > 0
    assert result.pairing["method"] == "pictures" and result.pairing["offset"] == 0
    # The pairing pass, then the report's own, each over the 30 frames.
    assert seen[-1] == (2 * FRAMES, 2 * FRAMES)
    assert all(total == 2 * FRAMES for _, total in seen)


def test_report_of_the_capture_alone_is_not_judged(pull, tmp_path):
    result = video.report(pull / "capture.log", out_dir=tmp_path / "alone")
    assert result.verdict is None and result.reason is None and result.video is None
    assert os.path.isfile(result.page)
    assert result.report[0].startswith(f"replayed 1 sessions of {pull / 'capture.log'}: ")


def test_an_exception_in_progress_stops_the_report_and_leaves_nothing(pull, tmp_path):
    def stop(done, total):
        if done == FRAMES + 3:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        video.report(pull / "capture.log", pull / "raw.mkv", tmp_path / "stopped", progress=stop)
    assert not (tmp_path / "stopped").exists()
