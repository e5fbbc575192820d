# SPDX-License-Identifier: Apache-2.0
"""Phone-like recordings of simulated captures, each with its known pairing.

A recording is planned from its seed: the capture (one or two capture sessions of simulate, a chart or
a photograph scene, a pull or a calibration sweep), the slots a phone would record (a start
before or after the first queried frame, repeats, a foreign stretch), the frames lost on the
way (drops in lens moves or in rests), the presentation times (honest, jittered, even, absent,
a stall), a frame-rate conversion, the picture's treatment (hand shake, noise, blur, scaling)
and the codec. simulate renders only the scene frames and the capture; ffmpeg makes the
recording. The truth of every output frame is read from a proxy: the same timing filters run
on a sequence of tiny frames each holding its slot number, so the frames ffmpeg's select, setpts
and fps filters keep are read back rather than predicted.
"""

import csv
import json
import os
import random
import shutil
import subprocess
from dataclasses import dataclass, field, asdict
from typing import List, Optional, Tuple

SOURCE_FPS = 30
SIZES = [(320, 180), (384, 216), (448, 252), (480, 270), (512, 288), (640, 360)]
PROXY_SIDE = 16


@dataclass
class Plan:
    seed: int
    width: int
    height: int
    frames: int                      # frames of the first capture session
    sweep: str = "pull"
    scene: str = "chart"             # chart, or a photograph made by an ffmpeg source
    noise: float = 1.0               # simulate's sensor noise
    true_ratio: Optional[int] = None
    settle: bool = False
    second_frames: int = 0           # frames of a second capture session, 0 for none
    second_sweep: str = "pull"
    foreign: str = "none"            # none, stretch (spliced in) or whole (another recording)
    start: str = "at"                # at, late (k frames into the queried frames), early
    start_frames: int = 0
    end_cut: int = 0                 # queried frames after the recording stopped
    drops: List[Tuple[str, str, int]] = field(default_factory=list)  # (single|burst, move|rest, length)
    repeats: int = 0
    stall: int = 0                   # frame intervals of a gap with every picture present
    fps: Optional[str] = None        # frame-rate conversion: 24, 25, 30000/1001, 60
    times: str = "honest"            # honest, jitter, even, absent
    codec: str = "ffv1"              # ffv1, h264, hevc, png
    crf: int = 20
    scale: Optional[Tuple[int, int]] = None
    crop: Optional[Tuple[int, int, int, int]] = None
    shake: int = 0                   # largest translation, pixels
    grain: int = 0                   # ffmpeg noise strength
    blur: float = 0.0                # gblur sigma

    def kind(self) -> str:
        """The recording in a few words, for the table."""
        words = []
        if self.start != "at":
            words.append(f"{self.start}{self.start_frames}")
        for what, where, length in self.drops:
            words.append(f"drop{length}{where[0]}")
        if self.repeats:
            words.append(f"rep{self.repeats}")
        if self.stall:
            words.append(f"stall{self.stall}")
        if self.fps:
            words.append("fps" + {"30000/1001": "29.97"}.get(self.fps, self.fps))
        words.append(self.times)
        words.append(self.codec)
        if self.scale:
            words.append(f"to{self.scale[0]}")
        if self.crop:
            words.append("crop")
        if self.shake:
            words.append(f"shake{self.shake}")
        if self.grain:
            words.append("grain")
        if self.blur:
            words.append("blur")
        if self.scene != "chart":
            words.append(self.scene)
        if self.sweep != "pull":
            words.append(self.sweep)
        if self.true_ratio:
            words.append(f"true{self.true_ratio}")
        if self.second_frames:
            words.append("2sessions")
        if self.foreign != "none":
            words.append(f"foreign-{self.foreign}")
        return " ".join(words)


def make_plan(seed: int, small: bool, crop_supported: bool) -> Plan:
    """A random recording for SEED; SMALL keeps it to the sizes and lengths of a quick test."""
    rng = random.Random(seed)
    if small:
        width, height = 320, 180
        frames = rng.randint(60, 100)
    else:
        width, height = rng.choice(SIZES[:4] if rng.random() < 0.8 else SIZES)
        frames = rng.randint(60, 200) if rng.random() < 0.85 else rng.randint(300, 1000)
    p = Plan(seed=seed, width=width, height=height, frames=frames)
    p.sweep = "steps" if rng.random() < 0.3 else "pull"
    p.scene = rng.choice(["mandelbrot", "testsrc2", "cellauto"]) if rng.random() < 0.35 else "chart"
    p.noise = round(rng.uniform(0.5, 3.0), 1)
    if rng.random() < 0.2:
        p.true_ratio = rng.choice([10300, 10600, 10800])
    p.settle = rng.random() < 0.15
    if rng.random() < 0.15:
        p.second_frames = 60 if small else rng.randint(60, 150)
        p.second_sweep = rng.choice(["pull", "steps"])
    u = rng.random()
    p.foreign = "whole" if u < 0.06 else "stretch" if u < 0.18 else "none"
    u = rng.random()
    if u < 0.35:
        p.start, p.start_frames = "late", rng.randint(1, max(1, frames // 5))
    elif u < 0.6:
        p.start, p.start_frames = "early", rng.randint(1, 12)
    if rng.random() < 0.3:
        p.end_cut = rng.randint(1, frames // 6)
    u = rng.random()
    if u < 0.35:
        p.drops = [("single", rng.choice(["move", "rest"]), 1) for _ in range(rng.randint(1, 3))]
    elif u < 0.65:
        p.drops = [("burst", rng.choice(["move", "rest"]), rng.randint(2, 4))]
        if rng.random() < 0.5:
            p.drops.append(("single", rng.choice(["move", "rest"]), 1))
    if rng.random() < 0.2:
        p.repeats = rng.randint(1, 2)
    if rng.random() < 0.15:
        p.stall = rng.randint(2, 8)
    if rng.random() < 0.4:
        p.fps = rng.choice(["24", "25", "30000/1001", "60"])
    u = rng.random()
    p.times = "honest" if u < 0.45 else "jitter" if u < 0.65 else "even" if u < 0.8 else "absent"
    if p.times == "even":
        p.stall = 0
    if p.times == "absent":
        p.codec = "png"
    else:
        u = rng.random()
        p.codec = "ffv1" if u < 0.35 else "h264" if u < 0.75 else "hevc"
        p.crf = rng.randint(18, 28)
    # The same draws whether or not pair takes --video-crop, so a seed makes the same recording
    # but for the crop; without the option a cropped recording is made scaled instead.
    u = rng.random()
    w, h = (width * 3 // 4) & ~1, (height * 3 // 4) & ~1
    region = (rng.randint(0, width - w) & ~1, rng.randint(0, height - h) & ~1, w, h)
    other_size = rng.choice([s for s in SIZES if s != (width, height)])
    if u < 0.12 and crop_supported:
        p.crop = region
    elif u < 0.35:
        p.scale = other_size
    if rng.random() < 0.2:
        p.shake = rng.randint(1, 4)
    if rng.random() < 0.25:
        p.grain = rng.randint(2, 8)
    if rng.random() < 0.2:
        p.blur = round(rng.uniform(0.5, 1.2), 2)
    return p


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def ffmpeg(*args):
    return run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args])


def read_truth_csv(path):
    with open(path, newline="") as f:
        return [{k: float(v) for k, v in row.items()} for row in csv.DictReader(f)]


@dataclass
class Slot:
    picture: str                     # the PNG shown
    truth: Optional[int]             # the queried frame it pairs with, None for none
    shows: Optional[int]             # the queried frame whose picture it is, None for foreign
    source: str                      # capture, before or foreign


def moving(mags, q):
    """Whether the lens moves in queried frame q: its magnification differs from the frame
    before's, or its rows differ (a move during the readout)."""
    m = mags[q]
    if abs(m["top"] - m["bottom"]) > 1e-6:
        return True
    return q > 0 and abs(m["mean"] - mags[q - 1]["mean"]) > 1e-6


def simulate(fsc_video, out, plan, frames, sweep, scene_image):
    cmd = [fsc_video, "simulate", "-o", out, "--png", "--frames", str(frames),
           "--size", f"{plan.width}x{plan.height}", "--noise", str(plan.noise), "--sweep", sweep]
    if scene_image:
        cmd += ["--scene", scene_image]
    if plan.true_ratio:
        cmd += ["--true-ratio", str(plan.true_ratio)]
    if plan.settle:
        cmd += ["--settle"]
    run(cmd, env=dict(os.environ, FSC_LOG_STDERR="0"))


def scene_picture(kind, width, height, path, seed):
    """A grey photograph-like scene made by one of ffmpeg's sources, twice the frame size (the
    cellular automaton's random start seeded, so a seed makes the same scene)."""
    size = f"{2 * width}x{2 * height}"
    source = {"mandelbrot": f"mandelbrot=size={size}:start_scale=2",
              "testsrc2": f"testsrc2=size={size}",
              "cellauto": f"cellauto=size={size}:rule=110:random_fill_ratio=0.5:random_seed={seed}"}[kind]
    ffmpeg("-f", "lavfi", "-i", source, "-frames:v", "1", "-pix_fmt", "gray", path)


def timing_filters(p: Plan, dropped):
    """The filters that decide which pictures the recording keeps and when it shows them."""
    chain = ["settb=1/90000"]
    if dropped:
        chain.append("select='not(" + "+".join(f"eq(n,{s})" for s in sorted(dropped)) + ")'")
    rng = random.Random(p.seed * 7 + 1)
    if p.times == "even":
        chain.append(f"setpts='N/({SOURCE_FPS}*TB)'")
    else:
        terms = []
        if p.stall:
            p_stall = getattr(p, "_stall_at", 0)
            terms.append(f"gte(N,{p_stall})*{p.stall}/{SOURCE_FPS}")
        if p.times == "jitter":
            a = rng.uniform(0.002, 0.008)
            terms.append(f"{a:.4f}*sin(N*{rng.uniform(1.1, 2.9):.3f})*sin(N*{rng.uniform(0.2, 0.9):.3f}+1)")
        if terms:
            chain.append("setpts='PTS+(" + "+".join(terms) + ")/TB'")
    if p.fps:
        chain.append(f"fps=fps={p.fps}")
    return chain


def picture_filters(p: Plan):
    """The filters that change the picture only: hand shake, grain, blur, crop, scaling."""
    chain = []
    rng = random.Random(p.seed * 7 + 2)
    if p.shake:
        m = p.shake
        fx, fy = rng.uniform(1.3, 2.9), rng.uniform(0.9, 2.3)
        chain.append(f"crop=iw-{2 * m}:ih-{2 * m}:'{m}+{m}*sin(n*{fx:.3f})':'{m}+{m}*sin(n*{fy:.3f}+2)'")
        chain.append(f"pad=iw+{2 * m}:ih+{2 * m}:{m}:{m}")
    if p.grain:
        chain.append(f"noise=alls={p.grain}:allf=t:all_seed={p.seed % 100000}")
    if p.blur:
        chain.append(f"gblur=sigma={p.blur}")
    if p.crop:
        x, y, w, h = p.crop
        chain.append(f"crop={w}:{h}:{x}:{y}")
    if p.scale:
        chain.append(f"scale={p.scale[0]}:{p.scale[1]}:flags=bicubic")
    return chain


def encoder_args(p: Plan, out_base):
    if p.codec == "png":
        os.makedirs(out_base, exist_ok=True)
        return ["-pix_fmt", "gray", os.path.join(out_base, "%05d.png")], out_base
    container = "mkv" if p.times == "jitter" or p.codec == "ffv1" else "mp4"
    path = f"{out_base}.{container}"
    if p.codec == "ffv1":
        return ["-c:v", "ffv1", "-pix_fmt", "gray", path], path
    if p.codec == "h264":
        return ["-c:v", "libx264", "-preset", "veryfast", "-crf", str(p.crf), "-pix_fmt", "yuv420p",
                path], path
    tag = ["-tag:v", "hvc1"] if container == "mp4" else []
    return ["-c:v", "libx265", "-preset", "ultrafast", "-crf", str(p.crf), "-pix_fmt", "yuv420p",
            "-x265-params", "log-level=error", *tag, path], path


def frame_times(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
               "frame=best_effort_timestamp_time", "-of", "default=nw=1:nk=1", path]).stdout.decode()
    return [float(x) for x in out.split() if x != "N/A"]


def frame_md5s(path, framerate):
    """The MD5 of every decoded frame, grey, in order."""
    rate = ["-framerate", str(framerate)] if framerate else []
    out = run(["ffmpeg", "-v", "error", "-nostdin", *rate, "-i", path, "-fps_mode", "passthrough",
               "-pix_fmt", "gray", "-f", "framemd5", "-"]).stdout.decode()
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def build(fsc_video, root, p: Plan):
    """Renders the capture and makes the recording under ROOT; returns a dict describing it.
    ROOT/truth-pairing.csv holds, per video frame, the queried frame it shows (or none)."""
    os.makedirs(root, exist_ok=True)
    scene = None
    if p.scene != "chart":
        scene = os.path.join(root, "scene.png")
        scene_picture(p.scene, p.width, p.height, scene, p.seed)
    simulate(fsc_video, os.path.join(root, "cap1"), p, p.frames, p.sweep, scene)
    sessions = [os.path.join(root, "cap1")]
    if p.second_frames:
        simulate(fsc_video, os.path.join(root, "cap2"), p, p.second_frames, p.second_sweep, scene)
        sessions.append(os.path.join(root, "cap2"))
    capture = os.path.join(root, "capture.log")
    with open(capture, "wb") as out:
        for s in sessions:
            with open(os.path.join(s, "capture.log"), "rb") as f:
                out.write(f.read())
    pictures, mags = [], []
    for s in sessions:
        rows = read_truth_csv(os.path.join(s, "truth.csv"))
        pictures += [os.path.join(s, "raw", "%05d.png" % int(r["frame"])) for r in rows]
        mags += rows
    queried = len(pictures)
    # The queried frames in order, one folder, for the library's answers paired by count.
    all_dir = os.path.join(root, "queried")
    os.makedirs(all_dir, exist_ok=True)
    for q, pic in enumerate(pictures):
        os.symlink(os.path.abspath(pic), os.path.join(all_dir, "%05d.png" % q))

    rng = random.Random(p.seed * 7 + 3)
    first = p.start_frames if p.start == "late" else 0
    last = queried - p.end_cut
    slots = [Slot(pictures[0], None, 0, "before") for _ in range(p.start_frames if p.start == "early" else 0)]
    slots += [Slot(pictures[q], q, q, "capture") for q in range(first, last)]
    for _ in range(p.repeats):
        i = rng.randrange(len(slots) // 4, len(slots) - 1)
        slots.insert(i + 1, Slot(slots[i].picture, slots[i].truth, slots[i].shows, slots[i].source))
    if p.foreign != "none":
        other_sweep = "steps" if p.sweep == "pull" else "pull"
        other_scene = None
        if p.scene == "chart":
            other_scene = os.path.join(root, "foreign-scene.png")
            scene_picture("testsrc2", p.width, p.height, other_scene, p.seed)
        n_other = max(60, len(slots) + 10)
        fp = Plan(**{**asdict(p), "true_ratio": None, "settle": False})
        simulate(fsc_video, os.path.join(root, "foreign"), fp, n_other, other_sweep, other_scene)
        other = os.path.join(root, "foreign", "raw", "%05d.png")
        if p.foreign == "whole":
            slots = [Slot(other % (k + 5), None, None, "foreign") for k in range(len(slots))]
        else:
            length = rng.randint(8, 20)
            at = rng.randrange(len(slots) // 4, max(len(slots) // 4 + 1, len(slots) - length - 5))
            for k in range(length):
                slots[at + k] = Slot(other % (at + k), None, None, "foreign")
    # Drops: slots of capture frames in a lens move or in a rest, as planned.
    # A drop with no place of its kind (a sweep without a long enough move or rest) is left
    # out of the plan, so the recording's kind names only the drops it holds.
    dropped, made = set(), []
    for what, where, length in p.drops:
        candidates = [i for i in range(3, len(slots) - length - 2)
                      if all(slots[i + k].source == "capture" and i + k not in dropped
                             and moving(mags, slots[i + k].truth) == (where == "move")
                             for k in range(length))]
        if candidates:
            i = rng.choice(candidates)
            dropped.update(range(i, i + length))
            made.append((what, where, length))
    p.drops = made
    if p.stall:
        p._stall_at = rng.randrange(len(slots) // 3, len(slots) * 2 // 3)

    slot_dir = os.path.join(root, "slots")
    proxy_dir = os.path.join(root, "proxy")
    os.makedirs(slot_dir)
    os.makedirs(proxy_dir)
    half = PROXY_SIDE * PROXY_SIDE // 2
    for i, s in enumerate(slots):
        os.symlink(os.path.abspath(s.picture), os.path.join(slot_dir, "%05d.png" % i))
        with open(os.path.join(proxy_dir, "%05d.pgm" % i), "wb") as f:
            f.write(b"P5 %d %d 255\n" % (PROXY_SIDE, PROXY_SIDE) + bytes([i >> 8]) * half + bytes([i & 255]) * half)

    timing = timing_filters(p, dropped)
    pictures_chain = picture_filters(p)
    args, video = encoder_args(p, os.path.join(root, "video"))
    ffmpeg("-framerate", str(SOURCE_FPS), "-i", os.path.join(slot_dir, "%05d.png"),
           "-vf", ",".join(timing + pictures_chain), "-fps_mode", "passthrough", *args)
    proxy = os.path.join(root, "proxy.mkv")
    ffmpeg("-framerate", str(SOURCE_FPS), "-i", os.path.join(proxy_dir, "%05d.pgm"),
           "-vf", ",".join(timing), "-fps_mode", "passthrough", "-c:v", "ffv1", "-pix_fmt", "gray", proxy)
    raw = run(["ffmpeg", "-v", "error", "-nostdin", "-i", proxy, "-fps_mode", "passthrough",
               "-f", "rawvideo", "-pix_fmt", "gray", "-"]).stdout
    size = PROXY_SIDE * PROXY_SIDE
    shown = [raw[k * size] * 256 + raw[k * size + size - 1] for k in range(len(raw) // size)]

    # The recording must hold the proxy's frames at the proxy's times.
    if p.codec == "png":
        count = len([n for n in os.listdir(video) if n.endswith(".png")])
        if count != len(shown):
            raise RuntimeError(f"{count} PNG frames written, the proxy holds {len(shown)}")
    else:
        t_video, t_proxy = frame_times(video), frame_times(proxy)
        if len(t_video) != len(shown) or len(t_proxy) != len(shown):
            raise RuntimeError(f"{len(t_video)} frames in {video}, the proxy holds {len(shown)}")
        worst = max(abs((a - t_video[0]) - (b - t_proxy[0])) for a, b in zip(t_video, t_proxy))
        if worst > 0.002:
            raise RuntimeError(f"frame times of {video} differ from the proxy's by {worst * 1000:.1f} ms")

    # A lossless recording of untouched pictures shows, frame by frame, the very picture of the
    # slot the proxy names.
    if p.codec in ("ffv1", "png") and not picture_filters(p):
        source = os.path.join(root, "slots", "%05d.png")
        made = os.path.join(video, "%05d.png") if p.codec == "png" else video
        slot_md5, video_md5 = frame_md5s(source, 30), frame_md5s(made, 30 if p.codec == "png" else None)
        if video_md5 != [slot_md5[i] for i in shown]:
            raise RuntimeError(f"the pictures of {video} are not those of the slots the proxy names")

    with open(os.path.join(root, "truth-pairing.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["video_frame", "truth_queried", "shows_queried", "slot", "source"])
        for k, i in enumerate(shown):
            s = slots[i]
            w.writerow([k, "" if s.truth is None else s.truth, "" if s.shows is None else s.shows, i, s.source])
    shown_queried = [slots[i].shows for i in shown if slots[i].shows is not None]
    over = shown_queried or range(queried)
    breathing = max(max(abs(mags[q][c] - 1) for c in ("top", "middle", "bottom", "mean")) for q in over) * 1e6
    info = {"plan": asdict(p), "kind": p.kind(), "capture": capture, "video": video,
            "queried": queried, "frames": len(shown), "breathing_ppm": breathing,
            "dropped_slots": sorted(dropped), "queried_dir": all_dir}
    with open(os.path.join(root, "recording.json"), "w") as f:
        json.dump(info, f, indent=1)
    return info


def clean(root):
    shutil.rmtree(root, ignore_errors=True)
