# SPDX-License-Identifier: Apache-2.0
"""fsc.Calibration's forms (the eight integers, the --calibration text, calibrate's JSON, the
setprop lines) and the module's errors: bad arguments as ValueError or TypeError with the
tools' words, a result code other than FSC_OK as fsc.Error with the code under the header's
name; objects made by __new__ alone; the keywords' two spellings; fsc.check_calibration against
fsc-replay --check-calibration, and the warning a degenerate calibration gives an Instance."""

import copy
import enum
import json
import os
import pathlib
import pickle
import re
import subprocess
import sys
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Tuple, Type

import numpy as np
import pytest

import fsc

FIELDS = (
    "macro_to_inf_ratio",
    "max_cropped_ratio",
    "dac_Inf",
    "dac_Macro",
    "af_table_start",
    "af_table_end",
    "readout_time_mus",
    "af_time_mus",
)
EXAMPLE = (10500, 1500, 300, 700, 200, 800, 30000, 10000)


def test_the_eight_fields_by_name_in_the_structs_order():
    calibration = fsc.Calibration(*EXAMPLE)
    assert calibration.astuple() == EXAMPLE == tuple(calibration)
    assert list(calibration.asdict()) == list(FIELDS)
    assert calibration == fsc.Calibration(**dict(zip(FIELDS, EXAMPLE))) == fsc.Calibration.example()
    calibration.dac_Macro = 650
    assert calibration.astuple()[3] == 650
    assert pickle.loads(pickle.dumps(calibration)) == calibration
    assert repr(calibration).startswith(
        "fsc.Calibration(macro_to_inf_ratio=10500, max_cropped_ratio=1500,"
    )


def test_text_and_json_forms():
    calibration = fsc.Calibration.from_text("10650,1500,300,700,200,800,30000,10000")
    assert calibration.astuple() == (10650,) + EXAMPLE[1:]
    assert calibration.to_text() == "10650,1500,300,700,200,800,30000,10000"
    assert fsc.Calibration.from_json(calibration.to_json()) == calibration
    assert json.loads(calibration.to_json()) == dict(zip(FIELDS, calibration.astuple()))
    # The ratios as the properties write them: 1.05 and 0.15 are 10500 and 1500.
    assert fsc.Calibration.from_text("1.05,0.15,300,700,200,800,30000,10000") == fsc.Calibration(
        *EXAMPLE
    )
    # What `fsc-video calibrate --json` writes: its measured values and the whole struct, by
    # name in "calibration" (the list alone in an earlier calibrate's file).
    calibrate = {
        "macro_to_inf_ratio": 10650,
        "uncertainty": 2.5,
        "setprop": ["setprop vendor.debug.fsc.macro_to_inf_ratio 1.0650"],
        "fsc_init_struct": [10650, 1500, 300, 700, 200, 800, 30000, 10000],
        "calibration_option": "10650,1500,300,700,200,800,30000,10000",
        "calibration": json.loads(calibration.to_json()),
    }
    assert fsc.Calibration.from_json(json.dumps(calibrate)) == calibration
    assert fsc.Calibration.from_json(calibrate) == calibration
    del calibrate["calibration"]
    assert fsc.Calibration.from_json(calibrate) == calibration
    assert fsc.Calibration.from_json([10650, 1500, 300, 700, 200, 800, 30000, 10000]) == calibration


def test_printed_as_the_setprop_lines():
    # The ratios as the properties take them, plain numbers: 10500/10000 = 1.05, 1500/10000 =
    # 0.15; the overrides are read only under the debug switch, which comes first.
    assert str(fsc.Calibration.example()).splitlines() == [
        "setprop vendor.debug.fsc.debug_enable 1",
        "setprop vendor.debug.fsc.macro_to_inf_ratio 1.0500",
        "setprop vendor.debug.fsc.max_cropped_ratio 0.1500",
        "setprop vendor.debug.fsc.dac_inf 300",
        "setprop vendor.debug.fsc.dac_macro 700",
        "setprop vendor.debug.fsc.af_table_start 200",
        "setprop vendor.debug.fsc.af_table_end 800",
        "setprop vendor.debug.fsc.af_time_mus 10000",
    ]


NAMES = ",".join(FIELDS)


@dataclass
class Bad:
    what: str
    call: Callable[[], Any]
    error: Type[Exception]
    message: str  # the whole message


def with_instance(action: Callable[[fsc.Instance], Any]) -> Callable[[], Any]:
    def call():
        with fsc.Instance(fsc.Calibration.example()) as instance:
            return action(instance)

    return call


def closed_instance_call():
    instance = fsc.Instance(fsc.Calibration.example())
    instance.close()
    instance.max_scale()


SENSOR = (4032, 3024, 16, 12, 4000, 3000, 1920, 1080)

BAD = [
    # The tools' --calibration messages: the field count, then the first field that is refused.
    Bad(
        "three fields",
        lambda: fsc.Calibration.from_text("1,2,3"),
        ValueError,
        f"--calibration: takes eight values {NAMES} (the ratios in 1/10000, e.g. 10500 for 1.05), "
        "got 3",
    ),
    Bad(
        "a decimal point in a DAC code",
        lambda: fsc.Calibration.from_text("10500,1500,300.5,700,200,800,30000,10000"),
        ValueError,
        '--calibration: field 3 (dac_Inf) "300.5" is not a decimal integer',
    ),
    Bad(
        "an empty field",
        lambda: fsc.Calibration.from_text("10500,,300,700,200,800,30000,10000"),
        ValueError,
        "--calibration: field 2 (max_cropped_ratio) is empty",
    ),
    Bad(
        "beyond int32",
        lambda: fsc.Calibration.from_text("10500,1500,300,700,200,800,30000,2147483648"),
        ValueError,
        '--calibration: field 8 (af_time_mus) "2147483648" is outside the 32-bit range',
    ),
    Bad(
        "JSON that is no calibration",
        lambda: fsc.Calibration.from_json('{"dac_Inf": 300}'),
        ValueError,
        "calibration JSON: the document has no macro_to_inf_ratio "
        f"(a calibration object has {NAMES})",
    ),
    Bad(
        "JSON that is no JSON",
        lambda: fsc.Calibration.from_json("10500,1500"),
        ValueError,
        "calibration JSON: not a JSON document",
    ),
    Bad(
        "a field beyond int32",
        lambda: fsc.Calibration(*EXAMPLE[:7], 2**31),
        ValueError,
        'af_time_mus "2147483648" is not a 32-bit integer',
    ),
    Bad(
        "a field that is a float",
        lambda: fsc.Calibration(*EXAMPLE[:7], 1.5),
        TypeError,
        "af_time_mus takes an integer, not float",
    ),
    Bad(
        "seven fields",
        lambda: fsc.Calibration(*EXAMPLE[:7]),
        TypeError,
        "Calibration: af_time_mus is missing (" + ", ".join(FIELDS) + ")",
    ),
    Bad(
        "a frame below int32",
        with_instance(lambda i: i.update_af(-(2**31) - 1, 0, 500)),
        ValueError,
        'frame "-2147483649" is not a 32-bit integer',
    ),
    Bad(
        "an exposure beyond int32",
        with_instance(lambda i: i.scale_list(0, 2**40, SENSOR)),
        ValueError,
        'exposure_us "1099511627776" is not a 32-bit integer',
    ),
    Bad(
        "a geometry of seven fields",
        with_instance(lambda i: i.crop(SENSOR[:7])),
        TypeError,
        "Geometry: h_input is missing (w_sensor_out, h_sensor_out, x_sensor_crop, y_sensor_crop, "
        "w_sensor_crop, h_sensor_crop, w_input, h_input)",
    ),
    Bad("a closed instance", closed_instance_call, ValueError, "the instance is closed"),
]


@pytest.mark.parametrize("bad", BAD, ids=[b.what for b in BAD])
def test_bad_arguments(bad):
    with pytest.raises(bad.error) as raised:
        bad.call()
    assert str(raised.value) == bad.message


def test_a_result_code_other_than_ok_is_an_fsc_error(examples):
    # The deprecated feature 3 writes its rectangles and answers FSC_ERR_UNSUPPORTED_FEATURE
    # (NUVFSC.h). fsc-replay computes the same rectangles for the capture's feature-3 queries.
    capture = fsc.read_capture(examples / "focus-pull.log")
    replayed = fsc.replay(capture)[0].results
    query = capture[0].queries[capture[0].queries["feature"] == 3][0]
    geometry = [int(query[name]) for name in fsc.Geometry(*SENSOR).asdict()]
    expected = replayed[replayed["line"] == query["line"]][0]["crop"]
    with fsc.Instance(capture[0].calibration) as instance:
        for update in capture[0].af_updates[capture[0].af_updates["line"] < query["line"]]:
            instance.update_af(update["frame"], update["percent"], update["dac"])
        with pytest.raises(fsc.Error) as raised:
            instance.frame_crop(query["frame"], query["exposure_us"], geometry)
    assert raised.value.code == 0x80000004 == fsc.ERR_UNSUPPORTED_FEATURE
    assert raised.value.code is fsc.Result.FSC_ERR_UNSUPPORTED_FEATURE
    assert str(raised.value) == "feature 3 returned FSC_ERR_UNSUPPORTED_FEATURE (0x80000004)"
    assert isinstance(raised.value, RuntimeError)
    assert list(raised.value.crop) == list(expected)


def test_result_codes_are_an_int_enum_under_the_headers_names(examples):
    # The names and values NUVFSC.h declares, read from the header itself.
    header = (examples.parent / "include" / "fsc" / "NUVFSC.h").read_text()
    declaration = r"constexpr FSC_RESULT (FSC_\w+) = (0x[0-9A-Fa-f]+)u;"
    declared = {name: int(value, 16) for name, value in re.findall(declaration, header)}
    assert len(declared) == 6
    assert {code.name: code.value for code in fsc.Result} == declared
    assert issubclass(fsc.Result, enum.IntEnum)
    # The short module constants of earlier releases are the members themselves.
    for name, value in declared.items():
        assert getattr(fsc, name[len("FSC_") :]) is fsc.Result(value) == value


# What Cls.__new__(Cls) alone gives, run in a child interpreter so that a crash fails the case
# instead of ending the test run. Each prints one line per statement: the value, or the
# exception's type and message.
NOT_INITIALISED = (
    "TypeError: fsc.Instance was not initialised (made by __new__ without __init__): "
    "create it as fsc.Instance(calibration)"
)
ZEROS = "(0, 0, 0, 0, 0, 0, 0, 0)"


@dataclass
class Bypassed:
    what: str
    statements: List[str]
    printed: List[str]


BYPASSED = [
    Bypassed(
        "Instance queries",
        [
            "i.max_scale()",
            "i.version()",
            "i.scale_list(1, 10000, sensor)",
            "i.slice_scales(1, 10000, sensor)",
            "i.mean_scale(1, 10000, sensor)",
            "i.crop_remain_ratio(1, 10000, sensor)",
            "i.crop(sensor)",
            "i.frame_crop(1, 10000, sensor)",
        ],
        [NOT_INITIALISED] * 8,
    ),
    Bypassed(
        "Instance calls that change it",
        [
            "i.update_af(1, 50, 500)",
            "i.set_max_cropped_ratio(1500)",
            "i.init(fsc.Calibration.example())",
            "i.close()",
            "i.__enter__()",
            "i.__exit__(None, None, None)",
        ],
        [NOT_INITIALISED] * 6,
    ),
    Bypassed(
        "Instance properties",
        ["i.closed", "i.calibration", "repr(i)"],
        [NOT_INITIALISED, NOT_INITIALISED, "<fsc.Instance not initialised>"],
    ),
    Bypassed(
        "records hold zeros",
        [
            "c.astuple()",
            "c.to_text()",
            "fsc.Geometry.__new__(fsc.Geometry).astuple()",
            "fsc.CropResult.__new__(fsc.CropResult).astuple()",
            "c == fsc.Calibration(*[0] * 8)",
        ],
        [ZEROS, "0,0,0,0,0,0,0,0", ZEROS, ZEROS, "True"],
    ),
    Bypassed(
        "a zero calibration is checked, not crashed on",
        ["fsc.check_calibration(c).sound"],
        ["False"],
    ),
]

CHILD = """
import warnings
import fsc
warnings.simplefilter("ignore", fsc.CalibrationWarning)
i = fsc.Instance.__new__(fsc.Instance)
c = fsc.Calibration.__new__(fsc.Calibration)
sensor = (4032, 3024, 16, 12, 4000, 3000, 1920, 1080)
for statement in STATEMENTS:
    try:
        print(eval(statement))
    except Exception as error:
        print(f"{type(error).__name__}: {error}")
"""


@pytest.mark.parametrize("case", BYPASSED, ids=[b.what for b in BYPASSED])
def test_an_object_made_by_new_alone_raises_or_holds_zeros(case):
    done = subprocess.run(
        [sys.executable, "-c", CHILD.replace("STATEMENTS", repr(case.statements))],
        capture_output=True,
        text=True,
        check=False,
    )
    assert done.returncode == 0, f"the child ended with {done.returncode}: {done.stderr}"
    assert done.stdout.splitlines() == case.printed


def test_a_record_made_by_new_and_filled_by_setstate_is_the_record():
    # copy and pickle make the object with __new__ and fill it through __setstate__.
    calibration = fsc.Calibration.example()
    assert copy.copy(calibration) == calibration
    assert copy.deepcopy(fsc.Geometry(*SENSOR)) == fsc.Geometry(*SENSOR)


@dataclass
class Keywords:
    what: str
    named: Dict[str, int]
    expected: Any  # the calibration's integers, or the TypeError's message


ALIASES = {"dac_Inf": "dac_inf", "dac_Macro": "dac_macro"}
BY_NAME = dict(zip(FIELDS, EXAMPLE))
BY_ALIAS = {ALIASES.get(name, name): value for name, value in BY_NAME.items()}

KEYWORDS = [
    Keywords("the struct's names", BY_NAME, EXAMPLE),
    Keywords("fsc-video calibrate's spellings", BY_ALIAS, EXAMPLE),
    Keywords(
        "one of each",
        {**{k: v for k, v in BY_NAME.items() if k != "dac_Macro"}, "dac_macro": 700},
        EXAMPLE,
    ),
    Keywords(
        "both spellings of one field",
        {**BY_NAME, "dac_inf": 300},
        "Calibration got dac_Inf twice (as dac_Inf and dac_inf)",
    ),
    Keywords(
        "an unknown keyword",
        {**BY_NAME, "dac_infinity": 300},
        "Calibration() got an unexpected keyword argument 'dac_infinity'",
    ),
    Keywords(
        "an unknown keyword in place of a field",
        {**{k: v for k, v in BY_NAME.items() if k != "dac_Inf"}, "dac_INF": 300},
        "Calibration() got an unexpected keyword argument 'dac_INF'",
    ),
    Keywords(
        "a field missing, under either spelling",
        {k: v for k, v in BY_ALIAS.items() if k != "dac_macro"},
        "Calibration: dac_Macro is missing (" + ", ".join(FIELDS) + ")",
    ),
]


@pytest.mark.parametrize("case", KEYWORDS, ids=[k.what for k in KEYWORDS])
def test_calibration_keywords(case):
    if isinstance(case.expected, str):
        with pytest.raises(TypeError) as raised:
            fsc.Calibration(**case.named)
        assert str(raised.value) == case.expected
    else:
        calibration = fsc.Calibration(**case.named)
        assert calibration.astuple() == case.expected
        # The struct's names stay the canonical ones; the others are second names.
        assert list(calibration.asdict()) == list(FIELDS)
        assert (calibration.dac_inf, calibration.dac_macro) == (300, 700)


def test_the_lower_case_attributes_are_the_same_fields():
    calibration = fsc.Calibration.example()
    calibration.dac_inf = 250
    calibration.dac_macro = 750
    assert (calibration.dac_Inf, calibration.dac_Macro) == (250, 750)


def test_another_records_unknown_keyword():
    named = dict(zip(fsc.Geometry(*SENSOR).asdict(), SENSOR))
    with pytest.raises(TypeError) as raised:
        fsc.Geometry(**named, h_inputs=1080)
    assert str(raised.value) == "Geometry() got an unexpected keyword argument 'h_inputs'"


BAD_TYPES = [
    Bad(
        "an Instance of the --calibration text",
        lambda: fsc.Instance("10500,1500,300,700,200,800,30000,10000"),
        TypeError,
        "fsc.Instance takes an fsc.Calibration, not str "
        "(fsc.Calibration.from_text reads the --calibration text)",
    ),
    Bad(
        "an Instance of a tuple",
        lambda: fsc.Instance(EXAMPLE),
        TypeError,
        "fsc.Instance takes an fsc.Calibration, not tuple",
    ),
    Bad(
        "init with a Geometry",
        with_instance(lambda i: i.init(fsc.Geometry(*SENSOR))),
        TypeError,
        "Instance.init takes an fsc.Calibration, not fsc.Geometry",
    ),
    Bad(
        "check_calibration of None",
        lambda: fsc.check_calibration(None),
        TypeError,
        "check_calibration takes an fsc.Calibration, not NoneType",
    ),
    Bad(
        "from_text of an integer",
        lambda: fsc.Calibration.from_text(10500),
        TypeError,
        'Calibration.from_text takes a str, "A,B,C,D,E,F,G,H" as --calibration takes it, not int',
    ),
    Bad(
        "from_json of a float",
        lambda: fsc.Calibration.from_json(1.05),
        TypeError,
        "Calibration.from_json takes JSON text (str or bytes), a dict or a list, not float",
    ),
]


@pytest.mark.parametrize("bad", BAD_TYPES, ids=[b.what for b in BAD_TYPES])
def test_arguments_of_the_wrong_type_name_the_type_expected(bad):
    with pytest.raises(bad.error) as raised:
        bad.call()
    assert str(raised.value) == bad.message


def check_line(calibration: Tuple[int, ...]) -> str:
    return ",".join(str(v) for v in calibration)


# Calibrations for fsc.check_calibration and fsc-replay --check-calibration. The faults are the
# ones the check names (tools/capture/src/capture/CalibrationCheck.h): a maximum scale that is not a
# number, infinite, below 1.0, or 1.0 although the lens moves; a still lens whose scale is not
# finite; times that are zero or negative.
CHECKED = {
    "the example lens": EXAMPLE,
    "a crop ratio of -5": (10500, -5, 300, 700, 200, 800, 30000, 10000),
    "a crop ratio of 0": (10500, 0, 300, 700, 200, 800, 30000, 10000),
    "a crop ratio of 10000": (10500, 10000, 300, 700, 200, 800, 30000, 10000),
    "a crop ratio just inside": (10500, 9999, 300, 700, 200, 800, 30000, 10000),
    "no magnification toward macro": (10000, 1500, 300, 700, 200, 800, 30000, 10000),
    "a lens without slope": (10500, 1500, 500, 500, 200, 800, 30000, 10000),
    "a table of one code": (10500, 1500, 300, 700, 500, 500, 30000, 10000),
    "the table reversed": (10500, 1500, 300, 700, 800, 200, 30000, 10000),
    "macro below infinity": (10500, 1500, 700, 300, 200, 800, 30000, 10000),
    "no readout time": (10500, 1500, 300, 700, 200, 800, 0, 10000),
    "a negative move time": (10500, 1500, 300, 700, 200, 800, 30000, -1),
    "every field at an int32 end": (
        2**31 - 1,
        -(2**31),
        -(2**31),
        2**31 - 1,
        -(2**31),
        2**31 - 1,
        -(2**31),
        -(2**31),
    ),
}


def tool_check(run_tool, replay_tool, calibration: Tuple[int, ...]):
    done = run_tool(replay_tool, "--check-calibration", check_line(calibration))
    assert done.returncode in (0, 3), done.stderr  # 3: a degenerate calibration
    return done.returncode, done.stdout.splitlines()


@pytest.mark.parametrize("calibration", CHECKED.values(), ids=list(CHECKED))
def test_check_calibration_gives_fsc_replays_verdict(calibration, run_tool, replay_tool):
    status, lines = tool_check(run_tool, replay_tool, calibration)
    check = fsc.check_calibration(fsc.Calibration(*calibration))
    assert check.sound == (status == 0)
    prefix = "warning: "
    assert check.warnings == [line[len(prefix) :] for line in lines if line.startswith(prefix)]
    assert ("calibration is sound" in lines) == check.sound
    # The figures as the tool prints them, with %f.
    assert f"maximum scale (feature 7): {check.max_scale:f}" in lines
    for end in ("start", "end"):
        scale = getattr(check, f"still_scale_at_{end}")
        millionths = getattr(check, f"still_list_at_{end}")
        assert (
            f"lens resting at af_table_{end}: scale {scale:f} (feature 5), "
            f"{millionths} millionths (feature 4)"
        ) in lines
    assert all(isinstance(v, np.float32) for v in (check.max_scale, check.still_scale_at_end))


def test_the_example_lens_is_sound_by_hand():
    # Worked out from the calibration: the magnification rises by 0.05 from dac_Inf 300 to
    # dac_Macro 700, 0.05 / 400 per code, and the scale is taken against af_table_start 200
    # (scale 1.0 there). At af_table_end 800: (1 + 500 * 0.05 / 400) / (1 - 100 * 0.05 / 400)
    # = 1.0625 / 0.9875 = 1.0759494, below the crop cap of 0.15, 1 / 0.85 = 1.176: the maximum.
    check = fsc.check_calibration(fsc.Calibration.example())
    assert check.sound and check.warnings == []
    assert check.still_scale_at_start == np.float32(1.0)
    assert check.still_list_at_start == 1000000
    assert abs(float(check.max_scale) - 1.0625 / 0.9875) < 1e-6
    assert abs(float(check.still_scale_at_end) - 1.0625 / 0.9875) < 1e-6
    assert check.still_list_at_end == 1075949


LENS_MOVES = [(1, 50, 400), (2, 30, 800)]
MOVES_GEOMETRY = (4032, 3024, 16, 12, 4000, 3000, 1920, 1080)


def lens_moves(calibration, between: Callable[[], Any]):
    with fsc.Instance(calibration) as instance:
        instance.update_af(*LENS_MOVES[0])
        between()
        instance.update_af(*LENS_MOVES[1])
        scales = instance.scale_list(2, 10000, MOVES_GEOMETRY)
        return [int(s) for s in scales], float(instance.max_scale())


def test_a_check_leaves_the_callers_instances_as_they_were():
    # The check builds models of its own, which rewrites the library's process-wide globals;
    # an instance that lives across it goes on with its own calibration.
    calibration = fsc.Calibration(10200, 2500, 250, 750, 150, 850, 20000, 5000)
    other = fsc.Calibration(11500, 500, 100, 900, 50, 950, 10000, 2000)
    alone = lens_moves(calibration, lambda: None)
    assert lens_moves(calibration, lambda: fsc.check_calibration(other)) == alone


def test_a_check_leaves_the_debug_overrides_of_fsc_properties_in_place(tmp_path):
    # Overrides loaded from FSC_PROPERTIES at start (here a macro ratio of 1.10 under the debug
    # switch) still apply to the lens moves after a check, which clears the properties while it
    # runs. Run in a child, as the properties are read when the library loads.
    properties = tmp_path / "fsc.properties"
    properties.write_text(
        "vendor.debug.fsc.debug_enable=1\nvendor.debug.fsc.macro_to_inf_ratio=1.10\n"
    )
    child = """
import fsc, json, sys
sys.path.insert(0, sys.argv[1])
from test_calibration_and_errors import lens_moves
calibration = fsc.Calibration.example()
other = fsc.Calibration(11500, 500, 100, 900, 50, 950, 10000, 2000)
print(json.dumps([lens_moves(calibration, lambda: None),
                  lens_moves(calibration, lambda: fsc.check_calibration(other))]))
"""
    env = {**os.environ, "FSC_PROPERTIES": str(properties), "FSC_LOG_STDERR": "0"}
    done = subprocess.run(
        [sys.executable, "-c", child, str(pathlib.Path(__file__).parent)],
        capture_output=True,
        text=True,
        env=env,
        check=False,
    )
    assert done.returncode == 0, done.stderr
    alone, across_check = json.loads(done.stdout)
    assert across_check == alone
    # The override is in force: the ratio of 1.10 gives a larger maximum than the example's 1.05.
    assert alone[1] > float(fsc.check_calibration(fsc.Calibration.example()).max_scale)


CROP_CAP_FAULT = (
    "calibration: maximum scale (feature 7) 1.000000 is exactly 1.0 although the lens moves "
    "across the AF table: nothing is compensated; caused by max_cropped_ratio {ratio}: the crop "
    "cap it gives is 1.0 (maximum scale 1.000000 with a sound lens), it must lie strictly "
    "between 0 and 10000"
)


@pytest.mark.parametrize("ratio", [-5, 0, 10000, 20000])
def test_a_crop_ratio_that_turns_compensation_off_is_warned_about(ratio):
    with fsc.Instance(fsc.Calibration.example()) as instance:
        with pytest.warns(fsc.CalibrationWarning) as warned:
            instance.set_max_cropped_ratio(ratio)
        assert [str(w.message) for w in warned] == [CROP_CAP_FAULT.format(ratio=ratio)]
        # The library took it: the crop cap of 1.0 is the maximum scale now.
        assert instance.max_scale() == np.float32(1.0)


def test_a_sound_crop_ratio_and_a_sound_calibration_give_no_warning():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with fsc.Instance(fsc.Calibration.example()) as instance:
            instance.set_max_cropped_ratio(1000)
            instance.set_max_cropped_ratio(9999)
            instance.init(fsc.Calibration(10200, 2500, 250, 750, 150, 850, 20000, 5000))


def test_a_degenerate_calibration_handed_to_an_instance_is_warned_about():
    calibration = fsc.Calibration(*CHECKED["no readout time"])
    with pytest.warns(fsc.CalibrationWarning) as warned:
        instance = fsc.Instance(calibration)
    instance.close()
    assert [str(w.message) for w in warned] == [
        "calibration: readout_time_mus 0 is zero: the rows of a frame are not read out one after "
        "another in time"
    ]


def test_under_an_error_filter_the_warning_refuses_the_call():
    with fsc.Instance(fsc.Calibration.example()) as instance:
        before = instance.max_scale()
        with warnings.catch_warnings():
            warnings.simplefilter("error", fsc.CalibrationWarning)
            with pytest.raises(ValueError, match="caused by max_cropped_ratio -5"):
                instance.set_max_cropped_ratio(-5)
            with pytest.raises(fsc.CalibrationWarning):
                instance.init(fsc.Calibration(*CHECKED["a lens without slope"]))
        # Neither reached the library.
        assert instance.max_scale() == before
        assert instance.calibration == fsc.Calibration.example()
