# SPDX-License-Identifier: Apache-2.0
"""Scores a pairing of a recording's frames with the capture's queried frames against the truth
the recording was made with.

Per video frame the truth gives the queried frame it pairs with (none for a frame before the
capture's first queried frame or from another recording) and the queried frame whose picture
it shows (none for a foreign frame). A frame is mis-paired when the pairing names another
queried frame than the truth (or none where the truth names one). A mis-pair is harmless when
the library's answers for the chosen frame and for the frame whose picture it shows differ by
less than the bound, 1 % of the recording's raw breathing peak; a frame left without a queried
frame that the truth pairs, or a foreign frame given one, is harmful. A frame is flagged
doubtful when its expected_error_ppm exceeds max(bound, 3 x the estimator's floor).

  python3 score.py --self-test
"""

import csv
import math
import sys
from dataclasses import dataclass, field
from typing import Dict, List, Optional

POSTERIOR_SURE = 0.999
STATUS_OK, STATUS_REFUSED, STATUS_DOUBTFUL = 0, 10, 12
PAIRED_STATUSES = (0, 11, 12)   # the pairing CSV is written


def _int_or_none(text):
    text = (text or "").strip()
    return None if text == "" else int(text)


def _float_or_none(text):
    text = (text or "").strip()
    if text == "" or text.lower() == "nan":
        return None
    return float(text)


def read_truth(path):
    """truth-pairing.csv: video_frame, truth_queried, shows_queried."""
    truth, shows = [], []
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            assert int(row["video_frame"]) == len(truth)
            truth.append(_int_or_none(row["truth_queried"]))
            shows.append(_int_or_none(row["shows_queried"]))
    return truth, shows


def read_answers(path):
    """The library's answer per queried frame: a pairing CSV of the queried frames paired by
    count, its queried_frame and matched_scale."""
    answers = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            q = _int_or_none(row["queried_frame"])
            s = _float_or_none(row["matched_scale"])
            if q is not None and s is not None:
                answers[q] = s
    return answers


@dataclass
class Pairing:
    queried: Dict[int, Optional[int]]
    posterior: Optional[Dict[int, float]] = None         # None: the column is absent
    expected_error_ppm: Optional[Dict[int, float]] = None
    # Where a frame without a queried frame stands ("before", "after", "foreign"); a frame
    # before the capture or after it is compensated with the end frame's answers.
    outside: Dict[int, str] = field(default_factory=dict)
    doubtful: Optional[Dict[int, bool]] = None         # None: the column is absent


def read_pairing(path):
    """The pairing CSV: video_frame and queried_frame; posterior and expected_error_ppm when
    present."""
    queried, posterior, expected, outside, doubtful = {}, {}, {}, {}, {}
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        columns = set(reader.fieldnames or [])
        for row in reader:
            k = int(row["video_frame"])
            queried[k] = _int_or_none(row["queried_frame"])
            if "posterior" in columns:
                v = _float_or_none(row["posterior"])
                if v is not None:
                    posterior[k] = v
            if "expected_error_ppm" in columns:
                v = _float_or_none(row["expected_error_ppm"])
                if v is not None:
                    expected[k] = v
            if row.get("outside"):
                outside[k] = row["outside"]
            if row.get("doubtful"):
                doubtful[k] = row["doubtful"] == "1"
    return Pairing(queried,
                   posterior if "posterior" in columns else None,
                   expected if "expected_error_ppm" in columns else None,
                   outside,
                   doubtful if "doubtful" in columns else None)


@dataclass
class Score:
    frames: int
    status: int
    scored: bool = False          # a pairing was there to score
    mispaired: int = 0
    harmless: int = 0
    harmful: int = 0
    unpaired_wrongly: int = 0     # frames the truth pairs that the pairing leaves without one
    flagged: int = 0
    harmful_unflagged: int = 0
    sure: int = 0                 # frames given posterior >= POSTERIOR_SURE
    sure_right: int = 0
    has_posterior: bool = False
    has_expected_error: bool = False
    foreign: bool = False         # the truth holds frames the capture never took
    verdict: str = ""


def answer_gap_ppm(answers, a, b):
    if a not in answers or b not in answers:
        return math.inf
    return abs(answers[a] / answers[b] - 1) * 1e6


def score(truth: List[Optional[int]], shows: List[Optional[int]], answers: Dict[int, float],
          status: int, pairing: Optional[Pairing], bound_ppm: float,
          floor_ppm: Optional[float] = None) -> Score:
    n = len(truth)
    s = Score(frames=n, status=status, foreign=any(v is None for v in shows))
    if status not in PAIRED_STATUSES or pairing is None:
        if status == STATUS_REFUSED:
            s.verdict = "refused rightly" if s.foreign else "refused wrongly"
        else:
            s.verdict = f"failed ({status})"
        return s
    s.scored = True
    s.has_posterior = pairing.posterior is not None
    s.has_expected_error = pairing.expected_error_ppm is not None
    doubt = max(bound_ppm, 3 * floor_ppm if floor_ppm is not None else 0.0)
    ends = {"before": min(answers), "after": max(answers)} if answers else {}
    for k in range(n):
        chosen = pairing.queried.get(k)
        wrong = chosen != truth[k]
        harmful = False
        if chosen is None and pairing.outside.get(k) in ends and truth[k] is not None:
            chosen = ends[pairing.outside[k]]
        if wrong:
            s.mispaired += 1
            if chosen is None:
                s.unpaired_wrongly += 1
                harmful = True
            else:
                harmful = shows[k] is None or answer_gap_ppm(answers, chosen, shows[k]) >= bound_ppm
            if harmful:
                s.harmful += 1
            else:
                s.harmless += 1
        if pairing.doubtful is not None:
            flagged = pairing.doubtful.get(k, False)
        else:
            flagged = (s.has_expected_error and k in pairing.expected_error_ppm
                       and pairing.expected_error_ppm[k] > doubt)
        s.flagged += flagged
        s.harmful_unflagged += harmful and not flagged
        if s.has_posterior and pairing.posterior.get(k, 0.0) >= POSTERIOR_SURE:
            s.sure += 1
            s.sure_right += not wrong
    if s.harmful == 0:
        s.verdict = "right"
    elif status == STATUS_OK:
        s.verdict = "silently wrong"
    elif status == STATUS_DOUBTFUL and s.harmful_unflagged == 0:
        s.verdict = "wrong but flagged"
    else:
        s.verdict = f"wrong (status {status})"
    return s


def silently_wrong(s: Score) -> bool:
    return s.status == STATUS_OK and s.harmful > 0


# The scorer's own cases, worked out by hand. Six video frames; queried frames 0 to 5 whose
# answers rest at 1.0 (0 to 2) and then move by 1000 ppm a frame (3 to 5); bound 100 ppm.
_ANSWERS = {0: 1.0, 1: 1.0, 2: 1.0, 3: 1.001, 4: 1.002, 5: 1.003}
_EXACT = [0, 1, 2, 3, 4, 5]


def _pairing(queried, posterior=None, expected=None, outside=None, doubtful=None):
    return Pairing(dict(enumerate(queried)),
                   None if posterior is None else dict(enumerate(posterior)),
                   None if expected is None else dict(enumerate(expected)),
                   outside or {},
                   None if doubtful is None else dict(enumerate(doubtful)))


def self_test():
    N = None
    cases = [
        # name, truth, shows, status, pairing, floor,
        #   (mispaired, harmless, harmful, flagged, sure, sure_right, silently wrong, verdict)
        ("exact", _EXACT, _EXACT, 0, _pairing(_EXACT), None,
         (0, 0, 0, 0, 0, 0, False, "right")),
        ("a frame off in the rest", _EXACT, _EXACT, 0, _pairing([0, 2, 2, 3, 4, 5]), None,
         (1, 1, 0, 0, 0, 0, False, "right")),
        ("a frame off in the move", _EXACT, _EXACT, 0, _pairing([0, 1, 2, 3, 5, 5]), None,
         (1, 0, 1, 0, 0, 0, True, "silently wrong")),
        ("the move off, flagged, status 12", _EXACT, _EXACT, 12,
         _pairing([0, 1, 2, 3, 5, 5], [1, 1, 1, 1, 0.5, 1], [0, 0, 0, 0, 900, 0]), 10.0,
         (1, 0, 1, 1, 5, 5, False, "wrong but flagged")),
        ("sure and wrong: the posterior overstated", _EXACT, _EXACT, 0,
         _pairing([0, 1, 2, 3, 5, 5], [1, 1, 1, 1, 1, 1], [0, 0, 0, 0, 50, 0]), 10.0,
         (1, 0, 1, 0, 6, 5, True, "silently wrong")),
        # The floor raises the doubt threshold: 3 x 40 ppm = 120 ppm > 100 ppm, 110 not doubtful.
        ("doubt under three floors", _EXACT, _EXACT, 12,
         _pairing([0, 1, 2, 3, 5, 5], None, [0, 0, 0, 0, 110, 0]), 40.0,
         (1, 0, 1, 0, 0, 0, False, "wrong (status 12)")),
        ("a frame the truth pairs left unpaired", _EXACT, _EXACT, 0, _pairing([0, 1, N, 3, 4, 5]), None,
         (1, 0, 1, 0, 0, 0, True, "silently wrong")),
        # Two frames before the capture showing queried frame 0's picture, then frames 0 to 3.
        ("before the capture, left unpaired", [N, N, 0, 1, 2, 3], [0, 0, 0, 1, 2, 3], 0,
         _pairing([N, N, 0, 1, 2, 3]), None, (0, 0, 0, 0, 0, 0, False, "right")),
        ("before the capture, paired to the rest", [N, N, 0, 1, 2, 3], [0, 0, 0, 1, 2, 3], 0,
         _pairing([0, 0, 0, 1, 2, 3]), None, (2, 2, 0, 0, 0, 0, False, "right")),
        # A frame the pairing puts after the capture, or before it, gets the end frame's answers:
        # harmless where the truth shows that frame, harmful where it shows one a move away.
        ("after the capture, at the last frame", _EXACT, _EXACT, 0,
         _pairing([0, 1, 2, 3, 4, N], outside={5: "after"}), None,
         (1, 1, 0, 0, 0, 0, False, "right")),
        ("after the capture, a move early", _EXACT, _EXACT, 0,
         _pairing([0, 1, 2, 3, N, N], outside={4: "after", 5: "after"}), None,
         (2, 1, 1, 0, 0, 0, True, "silently wrong")),
        ("before the capture, at the first frame", _EXACT, _EXACT, 0,
         _pairing([N, 1, 2, 3, 4, 5], outside={0: "before"}), None,
         (1, 1, 0, 0, 0, 0, False, "right")),
        # The doubtful column, where given, says which frames are flagged, whatever their
        # expected error.
        ("flagged by the doubtful column", _EXACT, _EXACT, 12,
         _pairing([0, 1, 2, 3, 5, 5], [1, 1, 1, 1, 0.6, 1], [0, 0, 0, 0, 50, 0],
                  doubtful=[False, False, False, False, True, False]), None,
         (1, 0, 1, 1, 5, 5, False, "wrong but flagged")),
        # Frames 2 and 3 from another recording.
        ("foreign frames left unpaired", [0, 1, N, N, 4, 5], [0, 1, N, N, 4, 5], 0,
         _pairing([0, 1, N, N, 4, 5]), None, (0, 0, 0, 0, 0, 0, False, "right")),
        ("foreign frames paired", [0, 1, N, N, 4, 5], [0, 1, N, N, 4, 5], 0,
         _pairing([0, 1, 2, 3, 4, 5]), None, (2, 0, 2, 0, 0, 0, True, "silently wrong")),
        ("foreign recording refused", [N] * 6, [N] * 6, 10, None, None,
         (0, 0, 0, 0, 0, 0, False, "refused rightly")),
        ("own recording refused", _EXACT, _EXACT, 10, None, None,
         (0, 0, 0, 0, 0, 0, False, "refused wrongly")),
    ]
    failures = 0
    for name, truth, shows, status, pairing, floor, want in cases:
        s = score(truth, shows, _ANSWERS, status, pairing, 100.0, floor)
        got = (s.mispaired, s.harmless, s.harmful, s.flagged, s.sure, s.sure_right,
               silently_wrong(s), s.verdict)
        if got != want:
            failures += 1
            print(f"scorer self-test: {name}: got {got}, want {want}", file=sys.stderr)
    # The readers: a pairing CSV with the new columns and one without them.
    import io, os, tempfile
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "p.csv")
        with open(path, "w") as f:
            f.write("video_frame,queried_frame,capture_line,matched_scale,measured_scale,posterior,expected_error_ppm\n"
                    "0,,,,1,0.2,nan\n1,7,12,1.01,1,0.9995,3.5\n")
        p = read_pairing(path)
        if (p.queried, p.posterior, p.expected_error_ppm) != ({0: None, 1: 7}, {0: 0.2, 1: 0.9995}, {1: 3.5}):
            failures += 1
            print(f"scorer self-test: reading the new columns: {p}", file=sys.stderr)
        with open(path, "w") as f:
            f.write("video_frame,queried_frame,capture_line,matched_scale,measured_scale\n0,3,12,1.01,1\n")
        p = read_pairing(path)
        if (p.queried, p.posterior, p.expected_error_ppm) != ({0: 3}, None, None):
            failures += 1
            print(f"scorer self-test: reading without the new columns: {p}", file=sys.stderr)
        if read_answers(path) != {3: 1.01}:
            failures += 1
            print("scorer self-test: reading the answers", file=sys.stderr)
    print(f"scorer self-test: {len(cases) + 3 - failures} of {len(cases) + 3} cases right")
    return failures == 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(0 if self_test() else 1)
    print(__doc__)
    sys.exit(1)
