# SPDX-License-Identifier: Apache-2.0
"""fsc.video.frames (a video's frames as numpy arrays) and measure of frames in hand.

The frames' shape, count and times are checked against what the simulation was asked to render;
the lossless recording's frames against its PNG twin, a second decoder of the same pictures.
measure of arrays against measure of the file is a consistency test of two ways into one
estimator: they must agree bit for bit. So is compensate of arrays against the program's
compensation of the same frames as PNG files; the answers it keeps per frame are checked against
the ones the capture logged."""

import os
import warnings

import numpy as np
import pytest

import fsc

video = pytest.importorskip("fsc.video", reason="fsc was built without fsc-video")

TOOL = os.environ.get("FSC_VIDEO")

FRAMES = 10
WIDTH, HEIGHT = 320, 180
BANDS = ("top", "middle", "bottom", "whole")


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    """One focus pull rendered twice: as FFV1 (raw.mkv) and as PNG frames."""
    out = tmp_path_factory.mktemp("frames")
    mkv = video.simulate(out / "mkv", frames=FRAMES, size=(WIDTH, HEIGHT))
    png = video.simulate(out / "png", frames=FRAMES, size=(WIDTH, HEIGHT), png=True)
    return mkv.video, png.video


def test_frames_of_a_recording_are_its_grey_pictures_with_rising_times(recordings):
    mkv, png = recordings
    with video.frames(mkv) as frames:
        read = list(frames)
        assert (frames.width, frames.height, frames.rotation) == (WIDTH, HEIGHT, 0.0)
    assert frames.closed
    assert len(read) == FRAMES
    for frame in read:
        assert frame.image.shape == (HEIGHT, WIDTH) and frame.image.dtype == np.uint8
        assert frame.rotation == 0.0
    times = [frame.time for frame in read]
    assert times[0] == 0.0 and all(b > a for a, b in zip(times, times[1:]))
    # The PNG frames hold the same pixels (FFV1 is lossless) and no times of their own.
    twins = list(video.frames(png))
    assert len(twins) == FRAMES and all(frame.time is None for frame in twins)
    for frame, twin in zip(read, twins):
        np.testing.assert_array_equal(frame.image, twin.image)


def test_closed_frames_refuse_to_read(recordings):
    frames = video.frames(recordings[0])
    next(frames)
    frames.close()
    with pytest.raises(ValueError, match="closed"):
        next(frames)
    with pytest.raises(OSError):
        video.frames(recordings[0] + ".missing.mkv")


def test_measure_of_arrays_equals_measure_of_the_file(recordings):
    mkv, _ = recordings
    stack = np.stack([frame.image for frame in video.frames(mkv)])
    from_file = video.measure(mkv)
    from_stack = video.measure(stack)
    from_iterator = video.measure(iter(list(stack)))
    # The pull moves the lens: a measurement that saw nothing would agree trivially.
    assert from_file.bands["whole"]["peak_ppm"] > 1000
    for measured in (from_stack, from_iterator):
        assert measured.video is None and len(measured.frames) == FRAMES
        for band in BANDS:
            np.testing.assert_array_equal(measured.frames[band], from_file.frames[band])
        assert measured.bands == from_file.bands
        assert measured.noise_sigma == from_file.noise_sigma


def test_measure_names_what_frames_it_expects(recordings):
    stack = np.stack([frame.image for frame in video.frames(recordings[0])])
    with pytest.raises(TypeError, match="uint8"):
        video.measure(stack.astype(np.float32))
    with pytest.raises(ValueError, match="N x H x W"):
        video.measure(stack[0])
    with pytest.raises(ValueError, match="frame 1 has shape"):
        video.measure([stack[0], stack[1][:10]])
    with pytest.raises(ValueError, match="H x W"):
        video.measure(iter([np.zeros((HEIGHT, WIDTH, 3), np.uint8)]))

    def failing():
        yield stack[0]
        raise RuntimeError("camera gone")

    with pytest.raises(RuntimeError, match="camera gone"):
        video.measure(failing())


# Compensation of frames in hand, against the program compensating the same frames written as PNG
# files into a directory of PNG frames: a consistency test of two ways into one compensation
# stage (the arrays read and kept by the module, the files by the program), which must agree bit
# for bit. Each case: how the frames are handed, in colour or grey, the mode and the pairing
# (None: from the pictures). With offset 1 the last video frame has no queried frame and passes
# through unchanged, as the program warns.
_COMPENSATE_CASES = {
    "grey stack, warp, paired from the pictures": ("stack", False, "warp", None),
    "colour stack, crop, offset 0": ("stack", True, "crop", 0),
    "grey iterator, warp, offset 1": ("iterator", False, "warp", 1),
}


def _capture_of(recording):
    """The capture simulate wrote beside a recording (raw.mkv, or raw/%05d.png)."""
    folder = os.path.dirname(recording)
    if os.path.basename(folder) == "raw":
        folder = os.path.dirname(folder)
    return os.path.join(folder, "capture.log")


@pytest.mark.skipif(not TOOL, reason="the program is not named (FSC_VIDEO)")
@pytest.mark.parametrize("case", list(_COMPENSATE_CASES))
def test_compensate_of_arrays_equals_the_programs_png_frames(recordings, run_tool, tmp_path, case):
    how, colour, mode, offset = _COMPENSATE_CASES[case]
    png = recordings[1]
    capture = _capture_of(png)
    frames = np.stack([frame.image for frame in video.frames(png)])
    source = png
    if colour:
        image = pytest.importorskip("PIL.Image", reason="writing colour PNG frames needs PIL")
        # Three channels that differ, so that the frames are not read as grey.
        frames = np.stack([frames, frames // 2, 255 - frames], axis=-1)
        source = str(tmp_path / "colour")
        os.mkdir(source)
        for k, rgb in enumerate(frames):
            image.fromarray(rgb).save(os.path.join(source, f"{k:05d}.png"))
    out = str(tmp_path / "out") + "/"
    extra = [] if offset is None else ["--frame-offset", str(offset)]
    run = run_tool(TOOL, "compensate", capture, source, "-o", out, "--mode", mode, *extra)
    assert run.returncode == (9 if offset == 1 else 0), run.stderr
    expected = np.stack([frame.image for frame in video.frames(out)])

    handed = frames if how == "stack" else iter(list(frames))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = video.compensate(capture, handed, mode=mode, frame_offset=offset)
    assert result.output is None
    assert result.frames.shape == frames.shape and result.frames.dtype == np.uint8
    for k in range(FRAMES):
        np.testing.assert_array_equal(result.frames[k], expected[k], err_msg=f"frame {k}")
    # The pull moves the lens: a compensation that changed nothing would agree trivially.
    assert not np.array_equal(result.frames[FRAMES - 1 - (offset or 0)], frames[FRAMES - 1])
    # The program's lines, its names for the input and the output aside.
    printed = run.stdout.replace(source, "(frames in hand)").replace(out, "frames kept in memory")
    assert result.report == printed.splitlines()
    passed = [k for k in range(FRAMES) if np.isnan(result.max_scale[k])]
    assert passed == ([FRAMES - 1] if offset == 1 else [])
    for k in passed:
        np.testing.assert_array_equal(result.frames[k], frames[k])
    assert (len(caught) > 0) == (offset == 1)
    # No times given: the frames are PNG frames' k / 30 s.
    np.testing.assert_array_equal(result.times, np.arange(FRAMES) / 30.0)


def test_compensate_keeps_the_librarys_answers_for_every_frame(recordings):
    mkv = recordings[0]
    capture = _capture_of(mkv)
    kept = video.compensate(capture, mkv)
    # A consistency test: the recording's frames handed as an array give the same frames.
    stack = np.stack([frame.image for frame in video.frames(mkv)])
    times = np.arange(FRAMES) * 0.04
    in_hand = video.compensate(capture, stack, times=times)
    np.testing.assert_array_equal(in_hand.frames, kept.frames)
    np.testing.assert_array_equal(in_hand.times, times)
    assert kept.output is None and kept.pairing.method == "pictures" and len(kept.pairing) == FRAMES
    # maxScale per frame is the one the capture logged for its queried frame; at frame 0 the
    # lens rests, so every boundary of the scale list has the frame's logged scale; no boundary
    # exceeds maxScale.
    session = fsc.read_capture(capture)[0]
    logged = {int(r["frame"]): r for r in session.logged_results}
    queried = list(dict.fromkeys(int(f) for f in session.queries["frame"]))
    for k in range(FRAMES):
        row = logged[queried[kept.pairing.queried_frame[k]]]
        assert kept.max_scale[k] == pytest.approx(row["max_scale"], abs=1e-6), k
    np.testing.assert_allclose(kept.scale_list[0], logged[queried[0]]["this_scale"], atol=1e-6)
    assert kept.scale_list.shape == (FRAMES, 19)
    assert (kept.scale_list <= kept.max_scale[:, None] + 1e-6).all()


def test_compensate_names_what_frames_it_expects(recordings):
    png = recordings[1]
    capture = _capture_of(png)
    stack = np.stack([frame.image for frame in video.frames(png)])
    colour = np.stack([stack] * 3, axis=-1)
    for frames, keywords, error, words in [
        (stack.astype(np.float32), {}, TypeError, "dtype float32; expected uint8"),
        (stack[0], {}, ValueError, "N x H x W grey levels"),
        (np.zeros((2, 8, 8, 4), np.uint8), {}, ValueError, r"N x H x W x 3 in RGB order"),
        ([stack[0], stack[1][:10]], {}, ValueError, "frame 1 has shape"),
        ([stack[0], colour[1]], {}, ValueError, "frame 1 has shape"),
        ([stack[0], "frame"], {}, TypeError, "frame 1 is a str; expected a numpy array"),
        (42, {}, TypeError, "video takes a path"),
        (stack, {"times": [0.0, 0.1]}, ValueError, "2 times for 10 frames"),
        (stack, {"times": [0.0] * FRAMES}, ValueError, r"times\[1\] is 0"),
        (png, {"times": [0.0] * FRAMES}, ValueError, "times go with frames in hand"),
        # 1.2e9 bytes of pixels, above the limit (never touched: refused before any copy).
        (np.zeros((1, 20000, 20000, 3), np.uint8), {}, ValueError, "above the limit of 1 GiB"),
    ]:
        with pytest.raises(error, match=words):
            video.compensate(capture, frames, **keywords)
    assert video.FRAME_STACK_BYTES == 1 << 30
