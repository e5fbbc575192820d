# SPDX-License-Identifier: Apache-2.0
"""fsc.read_capture and fsc.replay against fsc-replay's own report of the same captures
(--jsonl): the counts of the reader, the sessions per process, every AF update and query, and
every reproduced or mismatched result. Both go through the capture library, so this is a
consistency test on purpose: it checks that the module reads, splits and replays a capture as
the tool does and hands every figure over unchanged."""

import gzip
import io
import json
import pathlib
import re
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional

import numpy as np
import pytest

import fsc


def threadtime_with_second_process(text: str) -> str:
    # The same focus pull by a second camera process (pid 3175), its lines interleaved with the
    # first's: two sessions, one per process.
    first = text.splitlines()
    second = [line.replace(" 2841  2907 ", " 3175  3180 ", 1) for line in first]
    return "".join(a + "\n" + b + "\n" for a, b in zip(first, second))


def logcat_long_form(text: str) -> str:
    # logcat -v long: a header line per entry ("[ time pid:tid level/tag ]"), the message, and
    # an empty separator line.
    entries = []
    for line in text.splitlines():
        m = re.match(r"(\S+ \S+)\s+(\d+)\s+(\d+) (\w) (\S+)\s*: (.*)", line)
        entries.append(f"[ {m[1]} {int(m[2]):5}:{int(m[3]):5} {m[4]}/{m[5]} ]\n{m[6]}\n\n")
    return "".join(entries)


def with_foreign_lines(text: str) -> str:
    foreign = "01-01 09:00:00.000  1021  1187 I CameraService: onTorchStatusChanged: cameraId=0"
    return "".join(line + "\n" + foreign + "\n" for line in text.splitlines())


def with_one_result_changed(text: str) -> str:
    # The ratio of the first CropRemain_ALL line, 941177, logged one millionth lower.
    return text.replace("1.075949,941177\n", "1.075949,941176\n", 1)


def with_a_byte_that_is_not_utf8(text: str) -> str:
    # Byte 0xff in place of the digit 0 of "3024" in the first ScaleList_ALL line (line 8 of the
    # bundled capture), as logcat's cut of a long message in the middle of a character leaves
    # one: the line no longer reads as its form. Carried in the text as the surrogate that
    # surrogateescape turns back into the byte.
    line = "ScaleList_ALL: 0,10000,4032,3024"
    return text.replace(line, line[:-3] + "\udcff24", 1)


def without_calibration(text: str) -> str:
    # The log started after FSCInit: the version and the three calibration lines are missing.
    return "".join(line + "\n" for line in text.splitlines()[5:])


@dataclass
class Variant:
    what: str
    example: str  # the bundled capture it is made from, or the --form of fsc-replay --simulate
    make: Callable[[str], str]
    gzip: bool = False
    calibration: bool = False  # read with the example calibration for lines no FSCInit precedes
    simulated: bool = False  # written by fsc-replay --simulate --form EXAMPLE


VARIANTS = [
    # The host stand-in's stderr form, as bundled.
    Variant("stderr form", "focus-pull.log", lambda t: t),
    # logcat threadtime, with a process id on every line.
    Variant("threadtime", "focus-pull-threadtime.log", lambda t: t),
    # logcat brief, as fsc-replay's simulation writes it.
    Variant("brief", "brief", lambda t: t, simulated=True),
    # logcat long: headers and separators between the messages.
    Variant("long form", "focus-pull-threadtime.log", logcat_long_form),
    # gzip-compressed, read directly.
    Variant("gzip", "focus-pull-threadtime.log", lambda t: t, gzip=True),
    # Carriage returns before every line end, as adb's terminal adds them.
    Variant("CRLF", "focus-pull.log", lambda t: t.replace("\n", "\r\n")),
    # Lines of other programs between the library's.
    Variant("foreign lines", "focus-pull-threadtime.log", with_foreign_lines),
    # Two camera processes at once.
    Variant("two processes", "focus-pull-threadtime.log", threadtime_with_second_process),
    # A library line with a byte that is not UTF-8.
    Variant("invalid UTF-8", "focus-pull.log", with_a_byte_that_is_not_utf8),
    # A logged result the library does not reproduce.
    Variant("mismatch", "focus-pull.log", with_one_result_changed),
    # No FSCInit in the capture: nothing to replay without a calibration...
    Variant("no calibration", "focus-pull.log", without_calibration),
    # ...and the lines replayed under the one given, as fsc-replay --calibration.
    Variant("calibration given", "focus-pull.log", without_calibration, calibration=True),
]


def write_variant(
    variant: Variant, examples: pathlib.Path, directory: pathlib.Path, run_tool, replay_tool
) -> pathlib.Path:
    path = directory / (variant.what.replace(" ", "-") + ".log")
    if variant.simulated:
        done = run_tool(replay_tool, "--simulate", "--form", variant.example, "-o", path)
        assert done.returncode == 0, done.stderr
        return path
    text = variant.make((examples / variant.example).read_text())
    data = text.encode("utf-8", "surrogateescape")
    if variant.gzip:
        path = path.with_suffix(".log.gz")
        path.write_bytes(gzip.compress(data))
    else:
        path.write_bytes(data)
    return path


def tool_records(
    run_tool, replay_tool, path: pathlib.Path, calibration: bool
) -> Dict[str, List[dict]]:
    args = [replay_tool, path, "--jsonl", "-", "-q"]
    if calibration:
        args += ["--calibration", fsc.Calibration.example().to_text()]
    done = run_tool(*args)
    assert done.returncode in (0, 4), done.stderr  # 4: a capture without a calibration
    records: Dict[str, List[dict]] = {}
    for line in done.stdout.splitlines():
        record = json.loads(line)
        records.setdefault(record["type"], []).append(record)
    return records


def by_session(records: List[dict]) -> Dict[int, List[dict]]:
    grouped: Dict[int, List[dict]] = {}
    for record in records:
        grouped.setdefault(record["session"], []).append(record)
    return grouped


def float32_of(value: Optional[float]) -> np.float32:
    # fsc-replay writes floats with nine significant digits, which give the float32 back
    # exactly, and a value that is not finite as null.
    return np.float32(np.nan if value is None else value)


def same_float32(a, b) -> bool:
    return bool((np.isnan(a) and np.isnan(b)) or np.float32(a) == np.float32(b))


@pytest.mark.parametrize("variant", VARIANTS, ids=[v.what for v in VARIANTS])
def test_capture_reads_and_replays_as_fsc_replay_reports_it(
    variant, examples, replay_tool, run_tool, tmp_path
):
    path = write_variant(variant, examples, tmp_path, run_tool, replay_tool)
    records = tool_records(run_tool, replay_tool, path, variant.calibration)
    calibration = fsc.Calibration.example() if variant.calibration else None
    capture = fsc.read_capture(path, calibration=calibration)
    replayed = fsc.replay(capture)

    end = records["captureEnd"][0]
    for name, key in [
        ("lines", "lines"),
        ("library_lines", "libraryLines"),
        ("foreign_lines", "foreignLines"),
        ("framing_lines", "framingLines"),
        ("unparseable_lines", "unparseableLines"),
        ("problem_lines", "problemLines"),
        ("lines_before_calibration", "linesBeforeCalibration"),
        ("results_not_replayed", "resultsNotReplayed"),
        ("results_without_query", "resultsWithoutQuery"),
        ("unparseable", "unparseable"),
        ("problems", "problems"),
    ]:
        assert getattr(capture, name) == end[key], name
    assert len(capture) == end["sessions"]
    assert (replayed.logged_results, replayed.reproduced_results) == (
        end["loggedResults"],
        end["reproducedResults"],
    )
    assert (replayed.override_updates, replayed.followed_overrides) == (
        end["overrideUpdates"],
        end["followedOverrides"],
    )

    opened = {r["session"]: r for r in records.get("session", [])}
    closed = {r["session"]: r for r in records.get("sessionEnd", [])}
    queries = by_session(records.get("query", []))
    updates = by_session(records.get("afUpdate", []))
    assert [s.number for s in capture] == sorted(opened)
    for session, result in zip(capture, replayed):
        number = session.number
        assert result.number == number
        assert session.pid == opened[number]["pid"]
        assert session.calibration.asdict() == opened[number]["calibration"]
        assert session.calibration_line == opened[number]["calibrationLine"]
        assert session.supplied_lines == opened[number]["suppliedLines"]
        assert same_float32(result.initial_max_scale, float32_of(opened[number]["initialMaxScale"]))
        assert session.debug_enabled == closed[number]["debugEnabled"]
        assert len(session.af_updates) == closed[number]["afUpdates"]
        assert len(session.crop_ratio_updates) == closed[number]["cropRatioUpdates"]
        assert len(session.queries) == closed[number]["queries"]
        assert result.logged_results == closed[number]["loggedResults"]
        assert result.reproduced_results == closed[number]["reproducedResults"]
        assert result.warnings == closed[number]["warnings"]
        assert result.failures == closed[number]["failures"]

        tool_updates = updates.get(number, [])
        assert [tuple(u) for u in session.af_updates[["line", "frame", "percent", "dac"]]] == [
            (u["line"], u["requestFrameNum"], u["rollingShutterPercentage"], u["targetDAC"])
            for u in tool_updates
        ]
        assert list(result.af_rows["overrides_followed"]) == [
            u.get("overridesFollowed", True) for u in tool_updates
        ]

        tool_queries = queries.get(number, [])
        assert list(session.queries["line"]) == [q["line"] for q in tool_queries]
        assert list(session.queries["feature"]) == [q["feature"] for q in tool_queries]
        assert list(session.queries["frame"]) == [q["requestFrameNum"] for q in tool_queries]
        logged_lines = [line["line"] for q in tool_queries for line in q.get("logged", [])]
        assert list(session.logged_results["line"]) == logged_lines
        mismatches = []
        for row, q in zip(result.results, tool_queries):
            assert list(row["scale_list"]) == q["scaleList"]
            assert same_float32(row["mean_scale"], float32_of(q["meanScale"]))
            assert same_float32(row["max_scale"], float32_of(q["maxScale"]))
            assert same_float32(row["remain_ratio"], float32_of(q["remainRatio"]))
            assert bool(row["logged"]) == ("logged" in q)
            assert bool(row["reproduced"]) == q.get("reproduced", True)
            if row["has_geometry"]:
                assert list(row["min_crop"]) == q["minCrop"]["sensor"] + q["minCrop"]["input"]
            for d in q.get("differences", []):
                mismatches.append(
                    (q["line"], d["field"], d["loggedText"], d["recomputedText"], d["lines"])
                )
        assert [
            (m.query_line, m.field, m.logged, m.recomputed, m.lines) for m in result.mismatches
        ] == mismatches
        check_feature_tables(result, tool_queries)


def rectangle(record) -> dict:
    # fsc-replay's {"sensor": [left, top, width, height], "input": [...]} by the field names of
    # FSC_CROP_RESULT_STRUCT.
    return dict(zip(fsc.CropResult(*range(8)).asdict(), record["sensor"] + record["input"]))


def as_dict(row) -> dict:
    return {name: int(row[name]) for name in row.dtype.names}


def check_feature_tables(result: fsc.SessionReplay, tool_queries: List[dict]) -> None:
    by_feature = {f: [q for q in tool_queries if q["feature"] == f] for f in (4, 8, 3)}
    assert set(result.by_feature) == {4, 8, 3}
    geometry_fields = list(fsc.Geometry(*range(8)).asdict())

    lists = result.scale_list_results
    assert [int(v) for v in lists["line"]] == [q["line"] for q in by_feature[4]]
    for row, q in zip(lists, by_feature[4]):
        assert (row["frame"], row["exposure_us"]) == (q["requestFrameNum"], q["exposureTime_mus"])
        assert as_dict(row["geometry"]) == {name: q[name] for name in geometry_fields}
        assert list(row["scale_list"]) == q["scaleList"]

    remains = result.crop_remain_results
    assert [int(v) for v in remains["line"]] == [q["line"] for q in by_feature[8]]
    for row, q in zip(remains, by_feature[8]):
        assert (row["h_sensor_out"], row["y_sensor_crop"], row["h_sensor_crop"]) == (
            q["h_sensor_out"],
            q["y_sensor_crop"],
            q["h_sensor_crop"],
        )
        assert same_float32(row["mean_scale"], float32_of(q["meanScale"]))
        assert same_float32(row["max_scale"], float32_of(q["maxScale"]))
        assert same_float32(row["remain_ratio"], float32_of(q["remainRatio"]))
        assert bool(row["reproduced"]) == q.get("reproduced", True)

    crops = result.crop_results
    assert [int(v) for v in crops["line"]] == [q["line"] for q in by_feature[3]]
    for row, q in zip(crops, by_feature[3]):
        assert as_dict(row["crop"]) == rectangle(q["crop"])
        assert as_dict(row["min_crop"]) == rectangle(q["minCrop"])

    # The table of every query keeps its rows: the per-feature tables are taken from it.
    all_rows = result.results
    assert np.array_equal(
        all_rows[all_rows["feature"] == 4]["scale_list"], lists["scale_list"].reshape(-1, 19)
    )
    assert [list(r) for r in all_rows[all_rows["feature"] == 3]["crop"]] == [
        list(r["crop"].item()) for r in crops
    ]


def test_the_changed_result_is_a_mismatch_in_fsc_replays_words(
    examples, tmp_path, run_tool, replay_tool
):
    (variant,) = [v for v in VARIANTS if v.what == "mismatch"]
    path = write_variant(variant, examples, tmp_path, run_tool, replay_tool)
    replayed = fsc.replay(path)
    assert not replayed.reproduced
    assert replayed.reproduced_results == replayed.logged_results - 1
    (mismatch,) = replayed.mismatches
    # The first CropRemain_ALL line is line 11 of the bundled capture; its query (line 11 too)
    # logged 941177 millionths, changed here to 941176.
    assert (mismatch.field, mismatch.logged, mismatch.recomputed) == (
        "resultRatio",
        "941176",
        "941177",
    )
    assert str(mismatch) == "resultRatio logged 941176, recomputed 941177 (line 11)"


def test_file_objects_and_bytes_read_like_the_path(examples):
    path = examples / "focus-pull-threadtime.log"
    expected = fsc.read_capture(path)
    with open(path) as text, open(path, "rb") as binary:
        sources = [
            text,
            binary,
            io.BytesIO(gzip.compress(path.read_bytes())),
            path.read_bytes(),
            str(path),
        ]
        for source in sources:
            capture = fsc.read_capture(source)
            assert len(capture) == len(expected) and capture.lines == expected.lines
            assert np.array_equal(capture[0].queries, expected[0].queries)
            assert np.array_equal(capture[0].logged_results, expected[0].logged_results)


def test_a_byte_that_is_not_utf8_costs_its_line_alone(examples, tmp_path, run_tool, replay_tool):
    (variant,) = [v for v in VARIANTS if v.what == "invalid UTF-8"]
    path = write_variant(variant, examples, tmp_path, run_tool, replay_tool)
    intact = fsc.read_capture(examples / variant.example)
    capture = fsc.read_capture(path)
    # Line 8, the first ScaleList_ALL line, is unparseable; its text as the tool's JSON gives
    # it, the byte as U+FFFD; every other line reads as in the intact capture, so one feature-4
    # query fewer.
    (note,) = capture.unparseable
    assert (capture.unparseable_lines, note["line"]) == (1, 8)
    assert note["text"] == (
        "D/AlgoFSC: ScaleList_ALL: 0,10000,4032,3\ufffd24,16,12,4000,3000,1920,1080"
    )
    records = tool_records(run_tool, replay_tool, path, False)
    assert capture.unparseable == records["captureEnd"][0]["unparseable"]
    assert capture.lines == intact.lines
    queries, intact_queries = capture[0].queries, intact[0].queries
    assert len(queries) == len(intact_queries) - 1
    assert 8 not in queries["line"]
    assert np.array_equal(queries, intact_queries[intact_queries["line"] != 8])
    assert fsc.replay(capture).reproduced


@pytest.mark.parametrize(
    "path", ["focus\0pull.log", pathlib.Path("focus\0pull.log")], ids=["str", "Path"]
)
def test_a_nul_in_the_path_is_refused_as_open_refuses_it(path):
    with pytest.raises(ValueError) as refused_by_open:
        open(path)
    with pytest.raises(ValueError) as raised:
        fsc.read_capture(path)
    assert str(raised.value) == str(refused_by_open.value) == "embedded null byte"


def test_a_capture_that_cannot_be_read_is_an_oserror(tmp_path):
    missing = tmp_path / "missing.log"
    with pytest.raises(OSError, match=f"cannot read capture {missing}: No such file or directory"):
        fsc.read_capture(missing)
    with pytest.raises(TypeError):
        fsc.read_capture(42)


def test_tables_as_pandas(examples):
    pandas = pytest.importorskip("pandas")
    capture = fsc.read_capture(examples / "focus-pull.log")
    queries = capture.to_pandas("queries")
    assert isinstance(queries, pandas.DataFrame)
    assert len(queries) == len(capture[0].queries)
    assert list(queries.columns[:3]) == ["session", "line", "feature"]
    tables = capture[0].to_pandas()
    assert set(tables) == {"af_updates", "crop_ratio_updates", "queries", "logged_results"}
    crops = fsc.replay(capture)[0].to_pandas("crop_results")
    # A rectangle's fields as columns by the record's names.
    assert "crop_sensorCropLeft" in crops.columns and "min_crop_inputCropHeight" in crops.columns
    assert "geometry_w_input" in crops.columns
    results = fsc.replay(capture)[0].to_pandas("results")
    # The 19 scales of a row become scale_list_0 ... scale_list_18, as fsc-replay's CSV.
    assert [c for c in results.columns if c.startswith("scale_list_")] == [
        f"scale_list_{i}" for i in range(19)
    ]
    assert results["scale_list_18"].tolist() == [
        int(r["scale_list"][18]) for r in fsc.replay(capture)[0].results
    ]


def test_a_replay_leaves_the_callers_instances_as_they_were(examples):
    # A replay puts each session's copy of the library's process-wide globals in place (debug
    # switch on, the capture's calibration); an instance that lives across it must go on with
    # its own calibration. The lens moves after the replay are checked against an instance that
    # saw no replay.
    calibration = fsc.Calibration(10200, 2500, 250, 750, 150, 850, 20000, 5000)
    geometry = (4032, 3024, 16, 12, 4000, 3000, 1920, 1080)

    def lens_moves(instance, replay_between):
        instance.update_af(1, 50, 400)
        if replay_between:
            fsc.replay(examples / "focus-pull.log")
        instance.update_af(2, 30, 800)
        return instance.scale_list(2, 10000, geometry), instance.max_scale()

    with fsc.Instance(calibration) as alone:
        expected = lens_moves(alone, False)
    with fsc.Instance(calibration) as lived:
        after_replay = lens_moves(lived, True)
    assert np.array_equal(after_replay[0], expected[0])
    assert after_replay[1] == expected[1]


def test_logged_scales_are_the_ones_each_line_gives(examples):
    # A result is logged as "CropRemain: thisScale(T) maxScale(M) resultRatio(R)" or as a
    # CropRemain_ALL line ending "..., T, M, R": each row's figures are read here from the text
    # of the line it names (numbered from 1).
    path = examples / "focus-pull.log"
    lines = path.read_text().splitlines()
    rows = np.concatenate([session.logged_results for session in fsc.read_capture(path)])
    assert len(rows) > 0
    for row in rows:
        text = lines[row["line"] - 1]
        named = re.search(r"thisScale\(([\d.]+)\) maxScale\(([\d.]+)\) resultRatio\((\d+)\)", text)
        fields = named.groups() if named else text.split("CropRemain_ALL:")[1].split(",")[-3:]
        assert row["this_scale"] == pytest.approx(float(fields[0]), abs=1e-9)
        assert row["max_scale"] == pytest.approx(float(fields[1]), abs=1e-9)
        assert row["result_ratio"] == int(fields[2])
    # The two differ on every line, so a swap of them cannot pass.
    assert np.all(rows["this_scale"] != rows["max_scale"])
