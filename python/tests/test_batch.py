# SPDX-License-Identifier: Apache-2.0
"""fsc.batch over a corpus of four small simulated recordings on a local cluster of two
workers: one that passes, one whose lens breathes more than its capture says (FAIL), one whose
video is another recording's (pair refuses it, status 10) and one whose video is missing.

The table is checked against fsc-video run by hand on each recording, field by field: a
consistency test of the batch's reading of the tool's outputs, not of the tool's figures. Then
a worker killed in the middle of a recording (the task is retried), --resume and --compare."""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import time

import pytest

pytest.importorskip("distributed", reason="fsc.batch needs Debian's python3-distributed")
batch = pytest.importorskip("fsc.batch")

SIZE = "320x180"
FRAMES = "24"
# The tools' example lens module, as the simulated capture states it.
CAPTURE_CALIBRATION = "10500,1500,300,700,200,800,30000,10000"


@pytest.fixture(scope="module")
def tool():
    value = os.environ.get("FSC_VIDEO")
    if not value:
        pytest.skip("FSC_VIDEO is not set (ctest sets it)")
    return value


def _run(*args, check=True):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True,
                          env={**os.environ, "FSC_LOG_STDERR": "0"}, check=False)
    if check:
        assert done.returncode == 0, done.stderr
    return done


@pytest.fixture(scope="module")
def corpus(tool, tmp_path_factory):
    root = tmp_path_factory.mktemp("corpus")
    _run(tool, "simulate", "-o", root / "pull", "--frames", FRAMES, "--size", SIZE)
    # The lens breathes 20 % at dac_Macro while the capture says 5 %.
    _run(tool, "simulate", "-o", root / "strong", "--frames", FRAMES, "--size", SIZE,
         "--true-ratio", "12000")
    # Another recording: a sweep in steps, which follows the pull's capture at no pairing.
    _run(tool, "simulate", "-o", root / "sweep", "--frames", FRAMES, "--size", SIZE,
         "--sweep", "steps", "--true-ratio", "12000")
    manifest = root / "manifest.csv"
    manifest.write_text(
        "id,capture,video,module,scene\n"
        "good,pull/capture.log,pull/raw.mkv,m1,chart\n"
        "wrongcal,strong/capture.log,strong/raw.mkv,m1,chart\n"
        "foreign,pull/capture.log,sweep/raw.mkv,m2,chart\n"
        "missing,pull/capture.log,gone/raw.mkv,m2,none\n"
    )
    return root, manifest


@pytest.fixture(scope="module")
def first_run(tool, corpus, tmp_path_factory):
    root, manifest = corpus
    calls = []
    out = tmp_path_factory.mktemp("batch") / "out"
    result = batch.run(manifest, out, workers=2, reports=True, tool=tool,
                       progress=lambda done, total: calls.append((done, total)))
    return result, out, calls


def _table(path):
    with open(path, newline="") as f:
        return {row["id"]: row for row in csv.DictReader(f)}


def test_the_table_agrees_with_the_tools_run_one_by_one(tool, corpus, first_run, tmp_path):
    root, _ = corpus
    result, out, calls = first_run
    assert calls == [(1, 4), (2, 4), (3, 4), (4, 4)]
    table = _table(out / "results.csv")
    assert [row["id"] for row in result.rows] == ["good", "wrongcal", "foreign", "missing"]
    assert list(table) == ["good", "wrongcal", "foreign", "missing"]
    assert result.rows == list(table.values())
    frame = result.to_pandas()
    assert list(frame["id"]) == list(table) and frame["warp_whole_peak_ppm"].dtype == float
    assert [table[i]["module"] for i in table] == ["m1", "m1", "m2", "m2"]
    version = _run(tool, "--version").stdout
    expected_status = {"good": ("ok", "PASS"), "wrongcal": ("ok", "FAIL"),
                       "foreign": ("refused", ""), "missing": ("error", "")}
    for name, row in table.items():
        assert (row["status"], row["verdict"]) == expected_status[name], row
        assert f"fsc-video {row['fsc_video_version']}, library version {row['library_version']}" in version
    for name in ("good", "wrongcal"):
        row = table[name]
        capture = root / {"good": "pull", "wrongcal": "strong"}[name] / "capture.log"
        video = capture.parent / "raw.mkv"
        pairing = _run(tool, "pair", capture, video).stdout
        assert (f"offset {row['pairing_offset']}, {row['pairing_dropped']} frames dropped, "
                f"{row['pairing_repeated']} repeated") in pairing
        assert (f"least certain frame {row['least_certain_frame']} (posterior "
                f"{float(row['least_certain_posterior']):.3f}, expected error "
                f"{float(row['least_certain_error_ppm']):.1f} ppm), {row['pairing_doubtful']} "
                f"doubtful (above {float(row['doubtful_threshold_ppm']):.0f} ppm), noise "
                f"{float(row['pairing_noise_ppm']):.1f} ppm") in pairing
        warp = tmp_path / f"{name}.mkv"
        _run(tool, "compensate", capture, video, "-o", warp, "--mode", "warp")
        _run(tool, "measure", warp, "--json", tmp_path / f"{name}.json")
        bands = json.loads((tmp_path / f"{name}.json").read_text())["bands"]
        for band, figures in bands.items():
            for figure in ("peak_ppm", "rms_ppm", "floor_ppm"):
                assert float(row[f"warp_{band}_{figure}"]) == figures[figure], (name, band, figure)
        report = _run(tool, "report", capture, video, "-o", tmp_path / name, "--no-video", "--title", name)
        verdict = [line for line in report.stdout.splitlines() if line.startswith("verdict: ")]
        assert verdict == [row["verdict_line"]]
        assert all(float(row[f"time_{stage}_s"]) > 0 for stage in ("pair", "compensate", "measure", "report"))
        assert (out / row["report"]).is_file()
    # Under the wrong calibration the diagnosis is the gain, its value as the line prints it.
    assert re.search(r"fitted gain is (\d+\.\d{3})", table["wrongcal"]["diagnosis"]).group(1) == (
        f"{float(table['wrongcal']['fitted_gain']):.3f}")
    assert table["good"]["diagnosis"] == table["good"]["fitted_gain"] == ""

    refused = _run(tool, "pair", root / "pull/capture.log", root / "sweep/raw.mkv", check=False)
    assert refused.returncode == 10
    assert (table["foreign"]["stage"], table["foreign"]["exit_status"]) == ("pair", "10")
    assert table["foreign"]["error"] in refused.stderr
    missing = _run(tool, "pair", root / "pull/capture.log", root / "gone/raw.mkv", check=False)
    assert (table["missing"]["stage"], table["missing"]["exit_status"]) == ("pair", str(missing.returncode))
    assert missing.returncode == 2 and table["missing"]["error"] in missing.stderr
    assert table["missing"]["pairing_offset"] == table["missing"]["time_compensate_s"] == ""

    page = (out / "index.html").read_text()
    for name, (status, verdict) in expected_status.items():
        label = verdict or status
        assert re.search(rf">{name}<.*?<td class=\"{label.lower()}\">{label}</td>", page), name
    assert page.count('href="reports/') == 2


def _logging_tool(tmp_path, tool, kill_at=None):
    """A stand-in for fsc-video that logs each call and kills the worker process that runs it:
    at the first call of the command `kill_at` (mkdir of the marker makes it once, whichever
    worker gets there first), and at every call on a capture named doomed.log."""
    log, marker = tmp_path / "calls.log", tmp_path / "killed"
    kill = 'case "$2" in *doomed.log) kill -9 $PPID; exec sleep 30;; esac\n'
    if kill_at:
        kill += (f'if [ "$1" = {kill_at} ] && mkdir "{marker}" 2>/dev/null; then '
                 f"kill -9 $PPID; exec sleep 30; fi\n")
    script = tmp_path / "fsc-video"
    script.write_text(f'#!/bin/sh\necho "$1 $2 $3" >> "{log}"\n{kill}exec "{tool}" "$@"\n')
    script.chmod(0o755)
    return script, log, marker


def test_a_killed_worker_is_retried_and_resume_runs_only_what_changed(tool, corpus, first_run, tmp_path):
    root, _ = corpus
    manifest = tmp_path / "two.csv"
    rows = "id,capture,video,calibration,scene\ngood,{0}/pull/capture.log,{0}/pull/raw.mkv,,{2}\n" \
           "wrongcal,{0}/strong/capture.log,{0}/strong/raw.mkv,\"{1}\",{2}\n"
    manifest.write_text(rows.format(root, "", "chart"))
    script, log, marker = _logging_tool(tmp_path, tool, kill_at="compensate")
    out = tmp_path / "out"
    result = batch.run(manifest, out, workers=2, tool=script)
    compensations = [line for line in log.read_text().splitlines() if line.startswith("compensate")]
    assert marker.exists() and len(compensations) == 3  # one of them killed
    assert [row["status"] for row in result.rows] == ["ok", "ok"]

    log.unlink()
    first = _table(first_run[1] / "results.csv")
    for row in result.rows:  # the same figures as the run without a lost worker
        for key in ("verdict_line", "warp_whole_peak_ppm", "input_hash"):
            assert str(row[key]) == first[row["id"]][key], key

    # The same inputs: both rows kept. The capture's own calibration given to one row changes
    # its inputs' hash (not its figures): that row alone runs again.
    before = _table(out / "results.csv")
    kept = batch.run(manifest, out, workers=2, tool=script, resume=True)
    assert kept.resumed == 2 and not log.exists()
    assert _table(out / "results.csv") == before
    # A tag edited meanwhile is the manifest's in the kept row as well.
    manifest.write_text(rows.format(root, CAPTURE_CALIBRATION, "lab"))
    again = batch.run(manifest, out, workers=2, tool=script, resume=True)
    assert again.resumed == 1
    assert [line.split()[:2] for line in log.read_text().splitlines() if not line.startswith("--version")] == [
        ["pair", str(root / "strong/capture.log")], ["compensate", str(root / "strong/capture.log")],
        ["measure", str(out / "rows/wrongcal/warp.mkv")], ["report", str(root / "strong/capture.log")]]
    table = _table(out / "results.csv")
    assert table["wrongcal"]["calibration"] == CAPTURE_CALIBRATION
    assert table["wrongcal"]["verdict_line"] == first["wrongcal"]["verdict_line"]
    assert table["good"] == {**before["good"], "scene": "lab"}


def test_a_recording_whose_worker_is_lost_at_every_attempt_is_a_row_of_its_own(tool, corpus, tmp_path):
    root, _ = corpus
    script, _, _ = _logging_tool(tmp_path, tool)
    doomed = tmp_path / "doomed.log"
    doomed.write_bytes((root / "pull/capture.log").read_bytes())
    manifest = tmp_path / "lost.csv"
    manifest.write_text(f"capture,video\n{doomed},{root}/pull/raw.mkv\n"
                        f"{root}/pull/capture.log,{root}/pull/raw.mkv\n")
    lost = batch.run(manifest, tmp_path / "out", workers=2, tool=script)
    assert [row["status"] for row in lost.rows] == ["lost", "ok"]
    assert "KilledWorker" in lost.rows[0]["error"]
    assert [row["id"] for row in _table(tmp_path / "out/results.csv").values()] == ["0001", "0002"]


@pytest.mark.parametrize(
    "edit, flagged",
    [
        ({}, []),
        ({("good", "verdict"): "FAIL"}, ["good"]),
        # The residual now 30 ppm above the earlier one: beyond 10 ppm; 5 ppm above is within.
        ({("wrongcal", "warp_top_peak_ppm"): -30, ("good", "warp_whole_peak_ppm"): -5}, ["wrongcal"]),
        ({("foreign", "verdict"): "PASS"}, ["foreign"]),
    ],
)
def test_compare_names_changed_verdicts_and_grown_residuals(corpus, first_run, tmp_path, edit, flagged):
    _, manifest = corpus
    _, out, _ = first_run
    rows = list(_table(out / "results.csv").values())
    for (name, key), value in edit.items():
        row = next(r for r in rows if r["id"] == name)
        row[key] = value if isinstance(value, str) else str(float(row[key]) + value)
    previous = tmp_path / "previous.csv"
    with open(previous, "w", newline="") as f:
        writer = csv.DictWriter(f, list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    done = subprocess.run(
        [sys.executable, "-m", "fsc.batch", str(manifest), "-o", str(out), "--resume",
         "--workers", "1", "--compare", str(previous), "--tolerance", "10"],
        capture_output=True, text=True, check=False)
    assert done.returncode == (3 if flagged else 0), done.stderr
    named = re.findall(r"^changed: (\S+):", done.stdout, re.M)
    assert named == flagged


def test_an_existing_cluster_by_its_address(tool, corpus, first_run, tmp_path):
    from distributed import LocalCluster

    root, _ = corpus
    manifest = tmp_path / "one.csv"
    manifest.write_text(f"id,capture,video\ngood,{root}/pull/capture.log,{root}/pull/raw.mkv\n")
    with LocalCluster(n_workers=1, threads_per_worker=1, dashboard_address=None) as cluster:
        done = subprocess.run(
            [sys.executable, "-m", "fsc.batch", str(manifest), "-o", str(tmp_path / "out"),
             "--scheduler", cluster.scheduler_address, "--fsc-video", tool],
            capture_output=True, text=True, check=False)
        assert done.returncode == 0, done.stderr
        assert len(cluster.workers) == 1  # the cluster outlives the run
    row = _table(tmp_path / "out/results.csv")["good"]
    assert row["verdict_line"] == _table(first_run[1] / "results.csv")["good"]["verdict_line"]


def test_the_video_crop_reaches_every_tool(tool, corpus, tmp_path):
    """A video of a part of the capture's input image, not at its aspect ratio: with its crop
    it is the pull and passes; with another part named it fails; without one, compensate
    refuses its size (status 3)."""
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        pytest.skip("the cropped video is made with ffmpeg (scripts/install-deps.sh video)")
    root, _ = corpus
    video = tmp_path / "part.mkv"
    _run(ffmpeg, "-loglevel", "error", "-i", root / "pull/raw.mkv", "-vf", "crop=192:96:64:40",
         "-c:v", "ffv1", video)
    capture = root / "pull/capture.log"
    manifest = tmp_path / "crop.csv"
    manifest.write_text("id,capture,video,video_crop\n"
                        f'part,{capture},{video},"64,40,192,96"\n'
                        f'otherpart,{capture},{video},"0,0,192,96"\n'
                        f"uncropped,{capture},{video},\n")
    table = _table(batch.run(manifest, tmp_path / "out", workers=2, tool=tool).table)
    assert (table["part"]["status"], table["part"]["verdict"]) == ("ok", "PASS")
    assert (table["otherpart"]["status"], table["otherpart"]["verdict"]) == ("ok", "FAIL")
    assert (table["uncropped"]["stage"], table["uncropped"]["exit_status"]) == ("compensate", "3")
    assert table["part"]["video_crop"] == "64,40,192,96"
    for name, crop in (("part", "64,40,192,96"), ("otherpart", "0,0,192,96")):
        report = _run(tool, "report", capture, video, "-o", tmp_path / name, "--no-video",
                      "--title", name, "--video-crop", crop).stdout
        assert [line for line in report.splitlines() if line.startswith("verdict: ")] == [
            table[name]["verdict_line"]]


@pytest.mark.parametrize("processors, budgets", [
    # Three workers sharing one host of 15 processors, one alone on a host of 8.
    ({"tcp://10.0.0.1:4001": 15, "tcp://10.0.0.1:4002": 15, "tcp://10.0.0.1:4003": 15,
      "tcp://10.0.0.2:4001": 8},
     {"tcp://10.0.0.1:4001": 5, "tcp://10.0.0.1:4002": 5, "tcp://10.0.0.1:4003": 5,
      "tcp://10.0.0.2:4001": 8}),
    # More workers than processors: one thread each, never none; 7 over 2 rounds down to 3.
    ({"tcp://h:1": 2, "tcp://h:2": 2, "tcp://h:3": 2, "tcp://[::1]:1": 7, "tcp://[::1]:2": 7},
     {"tcp://h:1": 1, "tcp://h:2": 1, "tcp://h:3": 1, "tcp://[::1]:1": 3, "tcp://[::1]:2": 3}),
])
def test_each_worker_gets_its_hosts_processors_over_its_workers(processors, budgets):
    assert batch.thread_budgets(processors) == budgets


def test_every_tool_of_a_row_runs_under_its_workers_budget(first_run):
    """The first run's two local workers share this machine: each budget is half the processors
    the test may run on (at least one), given to all four calls of every recording run."""
    _, out, _ = first_run
    expected = max(1, len(os.sched_getaffinity(0)) // 2)
    for name in ("good", "wrongcal"):
        calls = [line for line in (out / "rows" / name / "log.txt").read_text().splitlines()
                 if line.startswith("$ fsc-video ")]
        assert [call.split()[2] for call in calls] == ["pair", "compensate", "measure", "report"]
        for call in calls:
            assert f" --thread-budget {expected}" in call, call


def _peak_threads(args):
    """The most threads the process running `args` had at once, its /proc task list read every
    millisecond or so while it runs."""
    process = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env={**os.environ, "FSC_LOG_STDERR": "0"})
    peak = 0
    tasks = f"/proc/{process.pid}/task"
    while process.poll() is None:
        try:
            peak = max(peak, len(os.listdir(tasks)))
        except OSError:
            break
        time.sleep(0.001)
    assert process.wait() in (0, 9, 11, 12), args
    return peak


# Threads a command holds beside the budget B's own: the stage registers on B threads (its
# calling thread one of them) while OpenCV's B - 1 wait, and one more reads the next frames or
# writes; the report's side-by-side video adds VP9's fixed four encoding threads less the one
# that hands them the frames. So at most 2B + 1, and 2B + 4 with the video.
_BESIDE_THE_BUDGET = 1
_SIDE_BY_SIDE_VIDEO = 3


@pytest.fixture(scope="module")
def recording(tool, tmp_path_factory):
    root = tmp_path_factory.mktemp("threads")
    _run(tool, "simulate", "-o", root / "rec", "--frames", "60", "--size", "640x360",
         "--record-start", "1")
    _run(tool, "compensate", root / "rec/capture.log", root / "rec/raw.mkv", "-o",
         root / "warp.mkv", "--mode", "warp")
    return root


@pytest.mark.parametrize("budget", [1, 3])
def test_a_tool_under_a_budget_holds_no_more_threads_than_it_allows(tool, recording, budget):
    root = recording
    capture, video = root / "rec/capture.log", root / "rec/raw.mkv"
    stages = {
        "pair": (["pair", capture, video], 0),
        "compensate": (["compensate", capture, video, "-o", root / f"out-{budget}.mkv"], 0),
        "measure": (["measure", root / "warp.mkv"], 0),
        "report": (["report", capture, video, "-o", root / f"page-{budget}", "--no-video"], 0),
        "report with its video": (["report", capture, video, "-o", root / f"video-{budget}"],
                                  _SIDE_BY_SIDE_VIDEO),
    }
    for name, (args, extra) in stages.items():
        peak = _peak_threads([tool, *args, "--thread-budget", budget])
        assert peak <= 2 * budget + _BESIDE_THE_BUDGET + extra, (name, peak)
    # Without a budget the registrations take every processor: the bound above is the budget's.
    if len(os.sched_getaffinity(0)) >= 8:
        assert _peak_threads([tool, "measure", root / "warp.mkv"]) > 2 * 1 + _BESIDE_THE_BUDGET
