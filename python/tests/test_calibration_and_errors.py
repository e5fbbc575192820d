# SPDX-License-Identifier: Apache-2.0
"""fsc.Calibration's forms (the eight integers, the --calibration text, calibrate's JSON, the
setprop lines) and the module's errors: bad arguments as ValueError or TypeError with the
tools' words, a result code other than FSC_OK as fsc.Error with the code."""

import json
import pickle
from dataclasses import dataclass
from typing import Any, Callable, Type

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
