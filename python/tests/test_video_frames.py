# SPDX-License-Identifier: Apache-2.0
"""fsc.video.frames (a video's frames as numpy arrays) and measure of frames in hand.

The frames' shape, count and times are checked against what the simulation was asked to render;
the lossless recording's frames against its PNG twin, a second decoder of the same pictures.
measure of arrays against measure of the file is a consistency test of two ways into one
estimator: they must agree bit for bit."""

import numpy as np
import pytest

video = pytest.importorskip("fsc.video", reason="fsc was built without fsc-video")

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
