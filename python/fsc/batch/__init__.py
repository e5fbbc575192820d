# SPDX-License-Identifier: Apache-2.0
"""A corpus of recordings through fsc-video at once, on a Dask cluster.

The manifest is a CSV with one row per recording: `capture` and `video` (paths, relative to the
manifest's folder or absolute), optionally `id` (the recording's name in the outputs; the row's
number otherwise), `calibration` (the eight integers of fsc-video's --calibration, or a file
calibrate --json wrote) and `video_crop` (X,Y,W,H), and any other columns as tags (module,
scene, distance) copied into the results::

    import fsc.batch
    result = fsc.batch.run("corpus.csv", "out", progress=lambda done, total: print(done, total))
    result.rows          # one dict per recording, in manifest order
    result.changes       # with compare=: the recordings whose verdict or residual changed

Each recording is one task: `fsc-video pair`, `compensate --mode warp`, `measure` of the
compensated video and `report`, run as programs on the worker, their figures read from what
they print and write. The results table `OUT/results.csv` (and `OUT/results.parquet` when
pyarrow is installed) gets each row as it comes in; `OUT/index.html` lists every recording
with its verdict; `OUT/rows/ID/` keeps each one's pairing CSV, measure's JSON and the tools'
output. A recording that fails is a row with its stage, exit status and error.

The cluster: by default a LocalCluster of one single-threaded worker process per processor;
`scheduler="tcp://host:port"` (or `client=`) uses an existing one. Each worker's tools run
with a thread budget (fsc-video's --thread-budget): the processors the worker may run on over
the workers of its host, so that the registrations, OpenCV and FFV1 of all the workers together
keep a machine's processors busy and no more. Workers read the manifest's paths where they are: every worker
of a shared cluster needs the same paths, the fsc module and fsc-video.
"""

import os
import shutil
import sys
import threading
import time
import uuid
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional

from . import _table
from ._row import input_hash, process_row
from ._table import ManifestError, read_manifest, read_table

__all__ = ["ManifestError", "Result", "find_tool", "read_manifest", "read_table", "run"]

# Environment of the worker processes and of the tools they run: one thread for each of the
# parallel runtimes OpenCV and FFmpeg may use, since the cluster already keeps a task per core.
THREAD_LIMITS = {
    "OMP_NUM_THREADS": "1",
    "OPENCV_FOR_THREADS_NUM": "1",
    "OPENCV_NUM_THREADS": "1",
    "OPENBLAS_NUM_THREADS": "1",
    "MKL_NUM_THREADS": "1",
}


def thread_budgets(processors: Dict[str, int]) -> Dict[str, int]:
    """Each worker's thread budget, by address, from the processors each may run on: those over
    the workers of its host (the address's host), at least one."""
    per_host: Dict[str, int] = {}
    for address in processors:
        host = _host_of(address)
        per_host[host] = per_host.get(host, 0) + 1
    return {address: max(1, count // per_host[_host_of(address)])
            for address, count in processors.items()}


def _host_of(address: str) -> str:
    return address.split("://", 1)[-1].rsplit(":", 1)[0]


# A task whose worker is lost (killed, out of memory) or that raises is run again this often.
RETRIES = 2


@dataclass
class Result:
    """What a run wrote: the table, the index page, the rows in manifest order as the table
    holds them (text, empty where a figure is absent), the rows kept by resume, and with
    compare= the recordings that changed (id and what changed)."""

    table: str
    index: str
    rows: List[Dict[str, str]]
    parquet: Optional[str] = None
    changes: List[Dict[str, str]] = field(default_factory=list)
    resumed: int = 0

    def to_pandas(self):
        """The table as a pandas DataFrame, its figures as numbers."""
        import pandas

        return pandas.read_csv(self.table, dtype={"id": str}, keep_default_na=False,
                               na_values=[""])


def find_tool(tool: Optional[str] = None) -> str:
    """fsc-video: `tool`, else $FSC_VIDEO, else the program of the build tree or prefix this
    module belongs to, else the first on PATH."""
    candidates = [tool, os.environ.get("FSC_VIDEO")]
    package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    candidates.append(os.path.join(package, "..", "..", "tools", "fsc-video", "fsc-video"))
    candidates.append(os.path.join(package, "..", "..", "..", "..", "bin", "fsc-video"))
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    if tool or os.environ.get("FSC_VIDEO"):
        raise FileNotFoundError(f"fsc-video not found at {tool or os.environ['FSC_VIDEO']}")
    found = shutil.which("fsc-video")
    if not found:
        raise FileNotFoundError("fsc-video not found: give tool= (--fsc-video) or set FSC_VIDEO")
    return found


def _processors_default() -> int:
    """The processors this process may run on."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:
        return max(1, os.cpu_count() or 1)



def _lost_row(row: Dict[str, str], error: BaseException) -> Dict[str, Any]:
    """The row of a task that failed every attempt: its worker lost each time, or an error
    outside the tools."""
    return {"status": "lost", "error": f"{type(error).__name__}: {error}"}


def _previous_rows(out: str) -> Dict[str, Dict[str, str]]:
    """The rows a stopped or finished run left, by id: results.csv, over what an interrupted
    resume left in results.previous.csv."""
    rows: Dict[str, Dict[str, str]] = {}
    for name in ("results.previous.csv", "results.csv"):
        path = os.path.join(out, name)
        if os.path.exists(path):
            rows.update({row["id"]: row for row in read_table(path) if row.get("id")})
    return rows


def run(
    manifest: str,
    out: str,
    *,
    reports: bool = False,
    compare: Optional[str] = None,
    tolerance: float = 10.0,
    resume: bool = False,
    scheduler: Optional[str] = None,
    workers: Optional[int] = None,
    client: Any = None,
    tool: Optional[str] = None,
    progress: Optional[Callable[[int, int], Any]] = None,
    title: Optional[str] = None,
    threads: Optional[int] = None,
) -> Result:
    """Runs every recording of `manifest`, writing into the folder `out` (see the module's help).

    reports: each recording's report page and side-by-side video under OUT/reports/ID.
    compare, tolerance: an earlier results table; Result.changes names every recording whose
    verdict changed or whose warp residual peak in a band grew by more than `tolerance` ppm.
    resume: recordings of OUT/results.csv whose inputs (a content hash of capture, video and
    calibration) are unchanged keep their row; the others run, as do rows whose task was lost.
    scheduler, workers, client: an existing cluster's address, or the size of the local one
    (one worker process per processor by default), or a distributed.Client.
    progress: called as progress(done, total) as each recording finishes; without it a
    terminal gets Dask's progress bar.
    threads: every tool's thread budget; by default each worker's (thread_budgets), a worker
    that joins later at one.
    """
    from distributed import Client, LocalCluster, as_completed

    rows = read_manifest(manifest)
    previous_table = read_table(compare) if compare else None
    tool = find_tool(tool)
    out = os.path.abspath(out)
    os.makedirs(out, exist_ok=True)
    columns = _table.columns_for(rows)
    tags = columns[1 : columns.index("capture")]
    table_path = os.path.join(out, "results.csv")
    index_path = os.path.join(out, "index.html")
    parquet_path = os.path.join(out, "results.parquet")
    title = title or f"fsc-video over {os.path.basename(manifest)}"

    previous: Dict[str, Dict[str, str]] = {}
    if resume:
        previous = _previous_rows(out)
        # What results.csv held stays in results.previous.csv until this run has its rows.
        if previous:
            _table.write_table(os.path.join(out, "results.previous.csv"), columns, previous.values())
    elif os.path.exists(os.path.join(out, "results.previous.csv")):
        os.remove(os.path.join(out, "results.previous.csv"))
    if os.path.exists(parquet_path):
        os.remove(parquet_path)

    settings = {
        "tool": tool,
        "out": out,
        "reports": reports,
        "environment": dict(THREAD_LIMITS),
    }
    results: Dict[str, Dict[str, Any]] = {}
    writer = _table.TableWriter(table_path, columns)
    done = 0
    resumed = 0
    last_index = 0.0

    def finish(row: Dict[str, str], outcome: Dict[str, Any]) -> None:
        nonlocal done, last_index
        merged = {**row, **outcome}
        results[row["id"]] = merged
        writer.add(merged)
        done += 1
        if progress is not None:
            progress(done, len(rows))
        if time.monotonic() - last_index > 2.0:
            write_index()
            last_index = time.monotonic()

    def write_index() -> None:
        ordered = [results.get(row["id"], row) for row in rows]
        _table.write_index(index_path, ordered, tags, title)

    own_cluster = own_client = None
    try:
        if client is None:
            if scheduler:
                client = own_client = Client(scheduler)
            else:
                own_cluster = LocalCluster(
                    n_workers=workers or _processors_default(),
                    threads_per_worker=1,
                    processes=True,
                    dashboard_address=None,
                    env=dict(THREAD_LIMITS),
                )
                client = own_client = Client(own_cluster)

        if threads is None:
            settings["budgets"] = thread_budgets(client.run(_processors_default))
        else:
            settings["threads"] = threads
        # Resumed rows are decided on the workers, which read the inputs: the hash there is
        # compared with the one the earlier run recorded.
        futures = {}
        token = uuid.uuid4().hex[:8]
        for row in rows:
            old = previous.get(row["id"])
            # A row kept must have what this run writes: its report, when asked for.
            wants_report = reports and old and old.get("status") == "ok" and not old.get("report")
            if (old and old.get("status") in ("ok", "refused", "error") and old.get("input_hash")
                    and not wants_report):
                future = client.submit(_resume_or_process, row, settings, old["input_hash"],
                                       key=f"fsc-batch-{row['id']}-{token}", retries=RETRIES,
                                       pure=False)
            else:
                future = client.submit(process_row, row, settings,
                                       key=f"fsc-batch-{row['id']}-{token}", retries=RETRIES,
                                       pure=False)
            futures[future] = row

        bar = None
        if progress is None and sys.stderr.isatty():
            from distributed import progress as dask_progress

            bar = threading.Thread(target=dask_progress, args=(list(futures),), daemon=True)
            bar.start()
        for future in as_completed(list(futures)):
            row = futures[future]
            try:
                outcome = future.result()
            except Exception as error:  # noqa: BLE001 - the row records it, the run goes on
                outcome = _lost_row(row, error)
            if outcome.get("resumed"):
                resumed += 1
                # The figures of the earlier run, under this manifest's tags.
                outcome = {k: v for k, v in previous[row["id"]].items()
                           if k in _table.RESULT_COLUMNS}
            finish(row, outcome)
        if bar is not None:
            bar.join(timeout=5)
    finally:
        writer.close()
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()

    ordered = [results[row["id"]] for row in rows]
    _table.write_table(table_path, columns, ordered)
    write_index()
    previous_path = os.path.join(out, "results.previous.csv")
    if os.path.exists(previous_path):
        os.remove(previous_path)
    parquet = parquet_path if _table.write_parquet(parquet_path, columns, ordered) else None
    changes = _table.compare(previous_table, ordered, tolerance) if previous_table is not None else []
    return Result(table=table_path, index=index_path, rows=read_table(table_path), parquet=parquet,
                  changes=changes, resumed=resumed)


def _resume_or_process(row: Dict[str, str], settings: Dict[str, Any], old_hash: str) -> Dict[str, Any]:
    """On the worker: the earlier row stands when the inputs hash as they did, else it is run."""
    if input_hash(row["capture"], row["video"], row["calibration"], row["video_crop"]) == old_hash:
        return {"resumed": True}
    return process_row(row, settings)
