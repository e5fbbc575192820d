# SPDX-License-Identifier: Apache-2.0
"""The manifest read, the results table written as rows come in and read back, the comparison
with an earlier table, and the index page."""

import csv
import html
import math
import os
import re
from typing import Any, Dict, Iterable, List, Optional

from ._row import BANDS, STAGES

# Manifest columns with a meaning; every other column is a tag, copied into the results.
MANIFEST_COLUMNS = ("id", "capture", "video", "calibration", "video_crop")

RESULT_COLUMNS = (
    ("status", "error", "stage", "exit_status", "warnings")
    + ("verdict", "diagnosis", "fitted_gain")
    + ("pairing_status", "pairing_offset", "pairing_dropped", "pairing_repeated",
       "pairing_doubtful", "doubtful_threshold_ppm", "pairing_noise_ppm",
       "least_certain_frame", "least_certain_posterior", "least_certain_error_ppm")
    + tuple(f"warp_{band}_{figure}" for band in BANDS for figure in ("peak_ppm", "rms_ppm", "floor_ppm"))
    + ("warp_failed_frames",)
    + tuple(f"time_{stage}_s" for stage in STAGES)
    + ("time_total_s", "fsc_video_version", "library_version", "worker", "input_hash", "report",
       "verdict_line")
)

_SAFE_ID = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")
_CALIBRATION = re.compile(r"-?\d+([,; ]+-?\d+){7}")


class ManifestError(ValueError):
    """A manifest that cannot be run: its line and what is wrong."""


def read_manifest(path: str) -> List[Dict[str, str]]:
    """The manifest's rows, each with every manifest column (empty when absent), the paths
    made absolute against the manifest's folder (workers read them where they are), the
    calibration's integers joined by commas, and its id: the `id` column, or the row's
    number from 1, four digits."""
    base = os.path.dirname(os.path.abspath(path))
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        names = [name.strip() for name in reader.fieldnames or []]
        for needed in ("capture", "video"):
            if needed not in names:
                raise ManifestError(f"{path}: no column '{needed}' (columns: {', '.join(names)})")
        clash = sorted(set(names) & set(RESULT_COLUMNS))
        if clash:
            raise ManifestError(f"{path}: tag column(s) named as results columns: {', '.join(clash)}")
        rows = []
        for number, raw in enumerate(reader, start=1):
            row = {name.strip(): (value or "").strip() for name, value in raw.items() if name}
            where = f"{path}, row {number}"
            if raw.get(None):
                raise ManifestError(f"{where}: more fields than the header has columns (a "
                                    "calibration's commas need the field in double quotes)")
            for column in MANIFEST_COLUMNS:
                row.setdefault(column, "")
            row["id"] = row["id"] or f"{number:04d}"
            if not _SAFE_ID.fullmatch(row["id"]):
                raise ManifestError(f"{where}: id '{row['id']}' is not a plain file name")
            if not row["capture"] or not row["video"]:
                raise ManifestError(f"{where}: capture and video are required")
            for column in ("capture", "video"):
                row[column] = os.path.join(base, row[column])
            calibration = row["calibration"]
            if _CALIBRATION.fullmatch(calibration):
                row["calibration"] = ",".join(re.split(r"[,; ]+", calibration))
            elif calibration:  # a file calibrate --json wrote
                row["calibration"] = os.path.join(base, calibration)
            rows.append(row)
    ids = [row["id"] for row in rows]
    twice = sorted({i for i in ids if ids.count(i) > 1})
    if twice:
        raise ManifestError(f"{path}: ids given more than once: {', '.join(twice)}")
    return rows


def columns_for(manifest: List[Dict[str, str]]) -> List[str]:
    tags: List[str] = []
    for row in manifest:
        tags += [name for name in row if name not in MANIFEST_COLUMNS and name not in tags]
    return ["id", *tags, "capture", "video", "calibration", "video_crop", *RESULT_COLUMNS]


class TableWriter:
    """The results CSV, a row appended and flushed as each comes in."""

    def __init__(self, path: str, columns: List[str]) -> None:
        self.path = path
        self.columns = columns
        self._file = open(path, "w", newline="", encoding="utf-8")
        self._writer = csv.DictWriter(self._file, columns, extrasaction="ignore")
        self._writer.writeheader()
        self._file.flush()

    def add(self, row: Dict[str, Any]) -> None:
        self._writer.writerow({k: _cell(v) for k, v in row.items()})
        self._file.flush()
        os.fsync(self._file.fileno())

    def close(self) -> None:
        self._file.close()


def _cell(value: Any) -> Any:
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return ""
    return value


def write_table(path: str, columns: List[str], rows: Iterable[Dict[str, Any]]) -> None:
    """The whole table at once, under a temporary name then renamed."""
    temporary = path + ".partial"
    with open(temporary, "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, columns, extrasaction="ignore")
        writer.writeheader()
        for row in rows:
            writer.writerow({k: _cell(v) for k, v in row.items()})
    os.replace(temporary, path)


def read_table(path: str) -> List[Dict[str, str]]:
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def write_parquet(path: str, columns: List[str], rows: List[Dict[str, Any]]) -> bool:
    """The table as Parquet too, when pyarrow is installed; False without it."""
    try:
        import pyarrow  # noqa: F401
        import pandas
    except ImportError:
        return False
    frame = pandas.read_csv(os.path.splitext(path)[0] + ".csv", dtype={"id": str})
    frame.to_parquet(path, index=False)
    return True


def _number(value: Any) -> Optional[float]:
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return None if math.isnan(number) else number


def compare(previous: List[Dict[str, str]], current: List[Dict[str, Any]],
            tolerance_ppm: float) -> List[Dict[str, str]]:
    """Every recording of both tables whose verdict changed (a row that now fails to run, or
    runs again, counts: its verdict is then empty on one side), or one of whose warp residual
    peaks grew by more than `tolerance_ppm`. Rows are matched by id."""
    before = {row["id"]: row for row in previous}
    changes = []
    for row in current:
        old = before.get(str(row["id"]))
        if old is None:
            continue
        reasons = []
        old_verdict, new_verdict = old.get("verdict") or "", str(_cell(row.get("verdict")) or "")
        if old_verdict != new_verdict:
            reasons.append(f"verdict {old_verdict or old.get('status') or 'none'} -> "
                           f"{new_verdict or row.get('status') or 'none'}")
        for band in BANDS:
            key = f"warp_{band}_peak_ppm"
            a, b = _number(old.get(key)), _number(row.get(key))
            if a is not None and b is not None and b - a > tolerance_ppm:
                reasons.append(f"{band} residual {a:.1f} -> {b:.1f} ppm")
        if reasons:
            changes.append({"id": str(row["id"]), "changes": "; ".join(reasons)})
    return changes


def write_index(path: str, rows: List[Dict[str, Any]], tags: List[str], title: str) -> None:
    """OUT/index.html: every recording with its tags, verdict, warp's residual, the pairing and
    any error, linking to the recording's report where one was written."""
    e = html.escape
    body = []
    counts: Dict[str, int] = {}
    for row in rows:
        verdict = str(_cell(row.get("verdict")) or "")
        label = verdict or str(row.get("status") or "pending")
        counts[label] = counts.get(label, 0) + 1
        link = row.get("report")
        name = f'<a href="{e(str(link))}">{e(str(row["id"]))}</a>' if link else e(str(row["id"]))
        peak = _number(row.get("warp_whole_peak_ppm"))
        pairing = ""
        if row.get("pairing_offset") not in (None, ""):
            pairing = (f"offset {row['pairing_offset']}, {row.get('pairing_dropped')} dropped, "
                       f"{row.get('pairing_repeated')} repeated, "
                       f"{row.get('pairing_doubtful')} doubtful")
        note = row.get("diagnosis") or row.get("error") or ""
        if row.get("stage"):
            note = f"{row['stage']} (exit status {row.get('exit_status')}): {note}"
        cells = [name, *[e(str(_cell(row.get(tag)) or "")) for tag in tags],
                 f'<td class="{e(label.lower())}">{e(label)}</td>',
                 "" if peak is None else f"{peak:.1f}", e(pairing), e(str(note))]
        body.append("<tr>" + "".join(c if c.startswith("<td") else f"<td>{c}</td>" for c in cells)
                    + "</tr>")
    summary = ", ".join(f"{n} {k}" for k, n in sorted(counts.items()))
    head = "".join(f"<th>{e(h)}</th>" for h in
                   ["recording", *tags, "verdict", "warp whole peak, ppm", "pairing", "diagnosis or error"])
    page = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{e(title)}</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body {{ font-family: sans-serif; margin: 1.5em; }}
table {{ border-collapse: collapse; }}
td, th {{ border: 1px solid #ccc; padding: 0.25em 0.5em; text-align: left; vertical-align: top; }}
td.pass {{ background: #d7f5d7; }} td.fail {{ background: #f8d4d4; }}
td.error, td.refused, td.lost {{ background: #f3e3b5; }}
</style></head><body>
<h1>{e(title)}</h1>
<p>{len(rows)} recordings: {e(summary)}. The table: <a href="results.csv">results.csv</a>.</p>
<table><thead><tr>{head}</tr></thead><tbody>
{chr(10).join(body)}
</tbody></table></body></html>
"""
    temporary = path + ".partial"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(temporary, path)
