# SPDX-License-Identifier: Apache-2.0
"""fsc.video.report against the program: on a small simulated pull, the verdict, its reason
and the printed lines are the ones `fsc-video report` prints for the same inputs, under each
of the command line's options (the truth, the title, the noise, a forced offset, the reference
frame), the page is written where the result says, the progress counts every pass to a known
total, and nothing of the command reaches the process's stdout or stderr; the options are
checked as the command line checks them."""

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


# The report's options, each as the command line takes it and as Python does; the verdict, its
# reason and every printed line must be the program's for each. The truth adds its series to
# the tables and the estimator's check on the rendered chart; a forced offset pairs by count.
_CASES = {
    "defaults": ([], {}),
    "truth and title": (
        ["--truth", "{truth}", "--title", "A focus pull", "--noise", "1", "--no-video"],
        {"truth": "{truth}", "title": "A focus pull", "noise": 1.0, "no_video": True},
    ),
    "offset and reference": (
        ["--frame-offset", "0", "--reference", "2", "--no-video"],
        {"frame_offset": 0, "reference": 2, "no_video": True},
    ),
}


@pytest.mark.parametrize("case", list(_CASES))
def test_report_verdict_equals_the_programs_and_says_nothing_on_the_streams(
    pull, run_tool, tmp_path, capfd, case
):
    capture, raw, truth = pull / "capture.log", pull / "raw.mkv", str(pull / "truth.csv")
    arguments, keywords = _CASES[case]
    arguments = [a.format(truth=truth) for a in arguments]
    keywords = {k: v.format(truth=truth) if isinstance(v, str) else v for k, v in keywords.items()}
    run = run_tool(TOOL, "report", capture, raw, "-o", tmp_path / "tool", *arguments)
    assert run.returncode == 0, run.stderr
    verdicts = [line for line in run.stdout.splitlines() if line.startswith("verdict: ")]
    assert len(verdicts) == 1 and verdicts[0].startswith("verdict: PASS — ")
    capfd.readouterr()

    seen = []
    out_dir = tmp_path / "python"
    result = video.report(
        capture, raw, out_dir, progress=lambda done, total: seen.append((done, total)), **keywords
    )
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    assert result.verdict == "PASS" and result.passed and result.diagnosis is None
    assert f"verdict: {result.verdict} — {result.reason}" == verdicts[0]
    # Every line the program printed, the tables and the page's place aside (another DIR).
    assert result.report == run.stdout.replace(str(tmp_path / "tool"), str(out_dir)).splitlines()
    assert result.page == str(out_dir / "index.html") and os.path.isfile(result.page)
    page = open(result.page, encoding="utf-8").read()
    if keywords.get("no_video"):
        assert result.video is None
    else:
        assert result.video == str(out_dir / "side-by-side.webm")
        assert os.path.getsize(result.video) > 0
    if "title" in keywords:
        assert f"<title>{keywords['title']}" in page
    # The truth's own row in the breathing table, which a report without it lacks.
    assert any(line.startswith("| truth peak ") for line in result.report) == ("truth" in keywords)
    forced = "frame_offset" in keywords
    assert result.pairing["method"] == ("--frame-offset" if forced else "pictures")
    assert result.pairing["offset"] == 0
    # The pairing pass (none with a forced offset), then the report's own, each over the 30
    # frames.
    passes = 1 if forced else 2
    assert seen[-1] == (passes * FRAMES, passes * FRAMES)
    assert all(total == passes * FRAMES for _, total in seen)


def test_report_options_are_checked_as_the_command_line_checks_them(pull, tmp_path):
    capture, raw = pull / "capture.log", pull / "raw.mkv"
    for keywords, words in [
        ({"noise": -1.0}, "noise: -1 is not a number from 0 to 255"),
        ({"reference": -1}, "reference: -1 is not a whole number from 0"),
        ({"truth": pull / "missing.csv"}, "missing.csv"),
    ]:
        with pytest.raises((ValueError, OSError), match=words):
            video.report(capture, raw, tmp_path / "refused", no_video=True, **keywords)
    assert not (tmp_path / "refused").exists()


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
