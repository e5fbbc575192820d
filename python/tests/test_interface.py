# SPDX-License-Identifier: Apache-2.0
"""fsc.Instance against a plain C++ host of the library (InterfaceDriver.cpp) over random
sessions: every result bit for bit. Both call the same libfsc.so, so this is a consistency test
on purpose: it checks what the binding adds (records filled field by field, results copied back
as int32 and float32 without a detour through double, the exposure and geometry in the right
places), not the library's arithmetic."""

import random
import warnings
from dataclasses import dataclass
from typing import Callable, List, Tuple

import numpy as np
import pytest

import fsc

EXAMPLE = (10500, 1500, 300, 700, 200, 800, 30000, 10000)
SENSOR = (4032, 3024, 16, 12, 4000, 3000, 1920, 1080)


def sane_calibration(r: random.Random) -> Tuple[int, ...]:
    dac_inf = r.randint(100, 400)
    dac_macro = dac_inf + r.randint(100, 600)
    start = dac_inf - r.randint(0, 100)
    end = dac_macro + r.randint(0, 100)
    return (
        r.randint(10000, 11500),
        r.randint(300, 3000),
        dac_inf,
        dac_macro,
        start,
        end,
        r.randint(5000, 40000),
        r.randint(0, 20000),
    )


def degenerate_calibration(r: random.Random) -> Tuple[int, ...]:
    # One lens position for infinity and macro, an empty AF table, no readout time: the slope
    # and the frame time span divide by zero, so the results are infinities and NaNs, whose
    # bit patterns the interface fixes.
    dac = r.randint(100, 900)
    return (10500, r.choice([0, 1500]), dac, dac, dac, dac, 0, r.randint(0, 10000))


def sensor_geometry(r: random.Random) -> Tuple[int, ...]:
    return SENSOR


def random_geometry(r: random.Random) -> Tuple[int, ...]:
    h_out = r.randint(1, 4000)
    y = r.randint(0, h_out - 1)
    h = r.randint(1, h_out - y)
    w_out = r.randint(1, 5000)
    x = r.randint(0, w_out - 1)
    w = r.randint(1, w_out - x)
    return (w_out, h_out, x, y, w, h, r.randint(1, 4000), r.randint(1, 3000))


@dataclass
class Shape:
    what: str
    calibration: Callable[[random.Random], Tuple[int, ...]]
    geometry: Callable[[random.Random], Tuple[int, ...]]
    frames: int
    moves: Tuple[int, int]  # lens moves per frame, lowest and highest
    percent: Tuple[int, int]
    dac: Tuple[int, int]
    exposure: Tuple[int, int]
    ratio_updates: bool = False  # feature 1 between frames
    reinit: bool = False  # FSCInit again halfway


# fmt: off
SHAPES = [
    # The example lens resting: no move at all, one scale for every row.
    Shape("still lens", lambda r: EXAMPLE, sensor_geometry, frames=6, moves=(0, 0),
          percent=(0, 100), dac=(300, 700), exposure=(1000, 30000)),
    # A focus pull: one move in most frames, starting anywhere in the frame time span.
    Shape("focus pull", lambda r: EXAMPLE, sensor_geometry, frames=30, moves=(0, 1),
          percent=(0, 100), dac=(200, 800), exposure=(10000, 10000)),
    # Several moves per frame, more than the four a frame reports and the sixteen the ring holds.
    Shape("move bursts", sane_calibration, sensor_geometry, frames=12, moves=(2, 20),
          percent=(0, 100), dac=(0, 1000), exposure=(0, 60000)),
    # DAC codes and percentages outside the table and the frame, which the library clamps.
    Shape("out of range", sane_calibration, random_geometry, frames=12, moves=(0, 3),
          percent=(-200, 300), dac=(-5000, 5000), exposure=(0, 100000)),
    # Crop windows anywhere on the sensor, with a new crop cap and a new FSCInit on the way.
    Shape("crop windows", sane_calibration, random_geometry, frames=16, moves=(0, 2),
          percent=(0, 100), dac=(100, 900), exposure=(100, 40000), ratio_updates=True,
          reinit=True),
    # Division by zero in the lens model and the time base.
    Shape("degenerate lens", degenerate_calibration, random_geometry, frames=8, moves=(0, 2),
          percent=(0, 100), dac=(0, 1000), exposure=(0, 1000)),
]
# fmt: on


def session_calls(shape: Shape, seed: int) -> List[Tuple]:
    r = random.Random(seed)
    calls: List[Tuple] = [("init",) + shape.calibration(r)]
    for frame in range(shape.frames):
        if shape.reinit and frame == shape.frames // 2:
            calls.append(("init",) + shape.calibration(r))
        if shape.ratio_updates and r.random() < 0.2:
            calls.append(("ratio", r.randint(0, 5000)))
        for _ in range(r.randint(*shape.moves)):
            calls.append(
                ("af", frame + r.randint(-1, 1), r.randint(*shape.percent), r.randint(*shape.dac))
            )
        calls.append(
            ("query", frame + r.randint(-1, 0), r.randint(*shape.exposure)) + shape.geometry(r)
        )
    return calls


def bits(value) -> str:
    return f"{int(np.asarray(value, dtype=np.float32).view(np.uint32)):08X}"


def module_results(calls: List[Tuple]) -> List[str]:
    # The degenerate lenses and crop ratios are driven on purpose, as a host may: the
    # CalibrationWarning they give is tested in test_calibration_and_errors.py.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", fsc.CalibrationWarning)
        return results_of(calls)


def results_of(calls: List[Tuple]) -> List[str]:
    lines: List[str] = []
    instance = None
    try:
        for call in calls:
            if call[0] == "init":
                calibration = fsc.Calibration(*call[1:])
                if instance is None:
                    instance = fsc.Instance(calibration)
                else:
                    instance.init(calibration)
            elif call[0] == "ratio":
                instance.set_max_cropped_ratio(call[1])
            elif call[0] == "af":
                instance.update_af(*call[1:])
            else:
                frame, exposure = call[1], call[2]
                geometry = fsc.Geometry(*call[3:])
                scalars = [
                    instance.mean_scale(frame, exposure, geometry),
                    instance.max_scale(),
                    instance.crop_remain_ratio(frame, exposure, geometry),
                ]
                assert all(isinstance(v, np.float32) for v in scalars)
                fields = [bits(v) for v in scalars]
                scale_list = instance.scale_list(frame, exposure, geometry)
                slices = instance.slice_scales(frame, exposure, geometry)
                assert scale_list.dtype == np.int32 and scale_list.shape == (19,)
                assert slices.dtype == np.float32 and slices.shape == (19,)
                fields += [str(v) for v in scale_list]
                fields += [bits(v) for v in slices]
                fields += [str(v) for v in instance.crop(geometry)]
                lines.append(" ".join(fields))
    finally:
        if instance is not None:
            instance.close()
    return lines


@pytest.mark.parametrize("shape", SHAPES, ids=[s.what for s in SHAPES])
def test_every_result_is_the_c_interface_bit_pattern(shape, interface_driver, run_tool):
    for seed in range(4):
        calls = session_calls(shape, seed)
        script = "".join(" ".join(str(v) for v in call) + "\n" for call in calls)
        driven = run_tool(interface_driver, stdin=script)
        assert driven.returncode == 0, driven.stderr
        assert module_results(calls) == driven.stdout.splitlines(), f"seed {seed}"


def test_version_is_feature_9():
    # The library's version is the project's, 1.0.3 (CMakeLists.txt, include/fsc/NUVFSC.h).
    assert fsc.version() == "1.0.3"
    assert fsc.__version__ == fsc.version()
    with fsc.Instance(fsc.Calibration.example()) as instance:
        assert instance.version() == "1.0.3"


def test_instance_is_a_context_manager_that_destroys_the_instance():
    with fsc.Instance(fsc.Calibration.example()) as instance:
        assert not instance.closed
        assert instance.calibration == fsc.Calibration.example()
    assert instance.closed
    instance.close()  # a second close does nothing


def test_geometry_may_be_eight_integers_or_a_dict():
    geometry = fsc.Geometry(*SENSOR)
    named = geometry.asdict()
    with fsc.Instance(fsc.Calibration.example()) as instance:
        instance.update_af(3, 50, 650)
        expected = instance.scale_list(3, 10000, geometry)
        assert np.array_equal(instance.scale_list(3, 10000, SENSOR), expected)
        assert np.array_equal(instance.scale_list(3, 10000, named), expected)
        assert np.array_equal(
            instance.scale_list(np.int64(3), np.int32(10000), list(SENSOR)), expected
        )
