# SPDX-License-Identifier: Apache-2.0
"""The pairing benchmark: N random phone-like recordings of simulated captures, each paired by
`fsc-video pair` and scored against the truth it was made with (see recording.py and score.py).

  python3 bench.py N SEED DIR [--small] [--jobs J] [--keep]

FSC_VIDEO names the tool. Prints one line per recording and the totals; writes DIR/summary.csv
(one row per recording) and DIR/totals.csv (one row).
"""

import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import time
import traceback
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recording  # noqa: E402
import score  # noqa: E402

PAIR_TIMEOUT_S = 300


def tool_lists(fsc_video, command, option):
    """Whether COMMAND's help lists OPTION among its options (not merely names it)."""
    out = subprocess.run([fsc_video, command, "--help"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT).stdout.decode()
    return any(line.lstrip().startswith(option) for line in out.splitlines())


def floor_ppm(fsc_video, video, root):
    """The estimator's floor on the recording's first frame, over the whole frame, ppm."""
    path = os.path.join(root, "measure.json")
    r = subprocess.run([fsc_video, "measure", video, "--json", path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, FSC_LOG_STDERR="0"))
    if r.returncode not in (0, 8) or not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)["bands"]["whole"]["floor_ppm"]


def one(fsc_video, root, seed, small, crop_supported):
    plan = recording.make_plan(seed, small, crop_supported)
    recording.clean(root)
    t0 = time.monotonic()
    info = recording.build(fsc_video, root, plan)
    env = dict(os.environ, FSC_LOG_STDERR="0")
    # The library's answer for every queried frame: the queried frames themselves paired by count.
    answers_csv = os.path.join(root, "answers.csv")
    subprocess.run([fsc_video, "pair", info["capture"], info["queried_dir"], "--frame-offset", "0",
                    "--pairing", answers_csv], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env)
    answers = score.read_answers(answers_csv)
    if len(answers) != info["queried"]:
        raise RuntimeError(f"{len(answers)} answers for {info['queried']} queried frames")
    pairing_csv = os.path.join(root, "pairing.csv")
    cmd = [fsc_video, "pair", info["capture"], info["video"], "--pairing", pairing_csv]
    if plan.crop:
        cmd += ["--video-crop", ",".join(map(str, plan.crop))]
    t1 = time.monotonic()
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                           timeout=PAIR_TIMEOUT_S)
        status = r.returncode
        said = (r.stdout + r.stderr).decode(errors="replace").strip().splitlines()
    except subprocess.TimeoutExpired:
        status, said = -1, ["timed out"]
    pair_s = time.monotonic() - t1
    with open(os.path.join(root, "pair.txt"), "w") as f:
        f.write(f"status {status}\n" + "\n".join(said) + "\n")
    pairing = score.read_pairing(pairing_csv) if os.path.exists(pairing_csv) else None
    truth, shows = score.read_truth(os.path.join(root, "truth-pairing.csv"))
    bound = 0.01 * info["breathing_ppm"]
    floor = None
    if pairing is not None and pairing.expected_error_ppm is not None:
        floor = floor_ppm(fsc_video, info["video"], root)
    s = score.score(truth, shows, answers, status, pairing, bound, floor)
    return {"seed": seed, "kind": info["kind"], "info": info, "score": s, "bound": bound,
            "floor": floor, "pair_s": pair_s, "total_s": time.monotonic() - t0,
            "said": said[-1] if said else ""}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", type=int)
    ap.add_argument("seed", type=int)
    ap.add_argument("dir")
    ap.add_argument("--small", action="store_true", help="320x180 and at most 100 frames a capture session")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("PAIRING_BENCH_JOBS", "4")))
    ap.add_argument("--keep", action="store_true", help="keep the recordings' frames and videos")
    a = ap.parse_args()
    fsc_video = os.environ.get("FSC_VIDEO")
    if not fsc_video or not os.access(fsc_video, os.X_OK):
        print("pairing-bench: FSC_VIDEO must name the fsc-video executable", file=sys.stderr)
        return 2
    crop_supported = tool_lists(fsc_video, "pair", "--video-crop")
    os.makedirs(a.dir, exist_ok=True)
    start = time.monotonic()
    seeds = [a.seed * 1000 + i for i in range(a.n)]

    def job(seed):
        root = os.path.join(a.dir, f"rec-{seed}")
        error = root + ".error"
        if os.path.exists(error):
            os.remove(error)
        try:
            return one(fsc_video, root, seed, a.small, crop_supported)
        except Exception as e:  # the benchmark itself failed on this recording
            with open(error, "w") as f:
                traceback.print_exc(file=f)
            return {"seed": seed, "error": f"{type(e).__name__}: {e}"}
        finally:
            if not a.keep:
                for sub in ("slots", "proxy", "queried", "cap1", "cap2", "foreign"):
                    shutil.rmtree(os.path.join(root, sub), ignore_errors=True)

    with ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        results = list(pool.map(job, seeds))
    elapsed = time.monotonic() - start

    errors = [r for r in results if "error" in r]
    good = [r for r in results if "error" not in r]
    print(f"pairing-bench: {a.n} recordings from seed {a.seed} with {fsc_video}"
          f"{'' if crop_supported else ' (pair takes no --video-crop: no cropped recordings)'}")
    head = f"{'seed':>7} {'frames':>6} {'status':>6} {'mis-paired':>10} {'harmful':>7} {'flagged':>7} {'sure':>9}  {'verdict':<16} kind"
    print(head)
    for r in results:
        if "error" in r:
            print(f"{r['seed']:>7} bench failed: {r['error']}")
            continue
        s = r["score"]
        dash = lambda v: str(v) if s.scored else "-"
        sure = f"{s.sure_right}/{s.sure}" if s.has_posterior else "-"
        print(f"{r['seed']:>7} {s.frames:>6} {s.status:>6} {dash(s.mispaired):>10} {dash(s.harmful):>7} "
              f"{dash(s.flagged) if s.has_expected_error else '-':>7} {sure:>9}  {s.verdict:<16} {r['kind']}")

    def total(attr):
        return sum(getattr(r["score"], attr) for r in good)
    frames = total("frames")
    scored_frames = sum(r["score"].frames for r in good if r["score"].scored)
    silently = sum(score.silently_wrong(r["score"]) for r in good)
    refused_right = sum(r["score"].verdict == "refused rightly" for r in good)
    refused_wrong = sum(r["score"].verdict == "refused wrongly" for r in good)
    foreign = sum(r["score"].foreign for r in good)
    has_posterior = any(r["score"].has_posterior for r in good)
    has_expected = any(r["score"].has_expected_error for r in good)
    sure, sure_right = total("sure"), total("sure_right")
    print(f"totals: {len(good)} recordings, {frames} frames ({scored_frames} paired and scored)")
    print(f"  mis-paired {total('mispaired')} ({total('harmless')} harmlessly, {total('harmful')} harmful, "
          f"of which {total('unpaired_wrongly')} left unpaired); harmful and not flagged {total('harmful_unflagged')}")
    print(f"  flagged doubtful: {total('flagged') if has_expected else 'none (the pairing CSV has no expected_error_ppm)'}")
    print(f"  recordings silently wrong (status 0, a harmful frame): {silently}")
    print(f"  refused (10): {refused_right} rightly (of {foreign} holding foreign frames), {refused_wrong} wrongly")
    if has_posterior:
        share = f"{sure_right / sure:.4f}" if sure else "n/a"
        print(f"  posterior >= {score.POSTERIOR_SURE}: {sure} frames, paired right {share}")
    else:
        print("  posterior: not given (the pairing CSV has no posterior column)")
    if errors:
        print(f"  the benchmark failed on {len(errors)} recordings (DIR/rec-SEED.error)")
    print(f"  run time {elapsed:.0f} s ({sum(r['pair_s'] for r in good):.0f} s in pair)")

    with open(os.path.join(a.dir, "summary.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["seed", "kind", "frames", "queried", "status", "scored", "mispaired", "harmless",
                    "harmful", "unpaired_wrongly", "flagged", "harmful_unflagged", "sure", "sure_right",
                    "silently_wrong", "foreign", "verdict", "bound_ppm", "breathing_ppm", "floor_ppm",
                    "pair_seconds", "bench_error"])
        for r in results:
            if "error" in r:
                w.writerow([r["seed"]] + [""] * 20 + [r["error"]])
                continue
            s = r["score"]
            w.writerow([r["seed"], r["kind"], s.frames, r["info"]["queried"], s.status, int(s.scored),
                        s.mispaired, s.harmless, s.harmful, s.unpaired_wrongly,
                        s.flagged if s.has_expected_error else "", s.harmful_unflagged,
                        s.sure if s.has_posterior else "", s.sure_right if s.has_posterior else "",
                        int(score.silently_wrong(s)), int(s.foreign), s.verdict, f"{r['bound']:.1f}",
                        f"{r['info']['breathing_ppm']:.1f}", "" if r["floor"] is None else f"{r['floor']:.2f}",
                        f"{r['pair_s']:.2f}", ""])
    with open(os.path.join(a.dir, "totals.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["recordings", "bench_errors", "frames", "scored_frames", "mispaired", "harmless",
                    "harmful", "unpaired_wrongly", "flagged", "harmful_unflagged", "silently_wrong",
                    "refused_right", "refused_wrong", "foreign_recordings", "sure", "sure_right",
                    "run_seconds"])
        w.writerow([len(results), len(errors), frames, scored_frames, total("mispaired"), total("harmless"),
                    total("harmful"), total("unpaired_wrongly"), total("flagged") if has_expected else "",
                    total("harmful_unflagged"), silently, refused_right, refused_wrong, foreign,
                    sure if has_posterior else "", sure_right if has_posterior else "", f"{elapsed:.1f}"])
    return 3 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
