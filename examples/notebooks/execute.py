# SPDX-License-Identifier: Apache-2.0
"""Executes a notebook of this folder and stores its outputs in it, as they are committed.

    PYTHONPATH=build/default/python /usr/bin/python3 examples/notebooks/execute.py \\
        examples/notebooks/tuning.ipynb --work build/notebook/tuning

The kernel is the notebook's own, Debian's python3, with the environment of this
process and FSC_NOTEBOOK_DIR set to the work folder, where the notebook writes its files. The
outputs are stored the same way whatever the kernel's timing: the text a cell writes between
two of its other outputs (figures, results) as one output per stream, the tool's notes on
stderr before stdout (the kernel flushes the two streams each on its own, so their interleaving
is not kept); no execution times; execution counts 1, 2, 3... in cell order.

`shape(notebook)` is what a run of the notebook must reproduce: per code cell the output types,
the figures and the first line of every text, its numbers masked (the suite compares the
committed notebook's shape with a fresh run's)."""

import argparse
import os
import pathlib
import re
import sys
from typing import Dict, List, Optional, Sequence, Tuple

import nbclient
import nbformat

TIMEOUT_S = 300

# A number as the notebook prints one: 12, -0.5, 1.0650, 3.2e-05, 1_000.
_NUMBER = re.compile(r"[-+]?(?:\d[\d_]*\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def normalize(notebook: nbformat.NotebookNode) -> nbformat.NotebookNode:
    """The outputs of an executed notebook as they are committed (see the module's text)."""
    count = 0
    for cell in notebook.cells:
        cell.metadata.pop("execution", None)
        if cell.cell_type != "code":
            continue
        count += 1
        cell.execution_count = count
        merged: List[nbformat.NotebookNode] = []
        streams: Dict[str, nbformat.NotebookNode] = {}
        for output in cell.outputs:
            output.pop("transient", None)
            if output.output_type == "execute_result":
                output.execution_count = count
            if output.output_type != "stream":
                merged += [streams[name] for name in sorted(streams)]
                streams = {}
                merged.append(output)
            elif output.name in streams:
                streams[output.name].text += output.text
            else:
                streams[output.name] = output
        cell.outputs = merged + [streams[name] for name in sorted(streams)]
    return notebook


def _heading(text: str) -> str:
    first = next((line for line in text.splitlines() if line.strip()), "")
    return " ".join(_NUMBER.sub("#", first).split())


def shape(notebook: nbformat.NotebookNode) -> List[List[Tuple[str, ...]]]:
    """Per code cell, one entry per output: ("stream", name, heading), ("error", name), or
    (output type, its MIME types joined, heading of its text/plain); a figure is a display_data
    whose MIME types include image/png. A stream's text is taken whole, however the kernel
    split it, and as normalize() orders it."""
    cells = []
    for cell in normalize(nbformat.from_dict(notebook)).cells:
        if cell.cell_type != "code":
            continue
        entries: List[Tuple[str, ...]] = []
        for output in cell.outputs:
            if output.output_type == "stream":
                entries.append(("stream", output.name, _heading(output.text)))
            elif output.output_type == "error":
                entries.append(("error", output.ename))
            else:
                data = output.get("data", {})
                entries.append((output.output_type, " ".join(sorted(data)),
                                _heading(data.get("text/plain", ""))))
        cells.append(entries)
    return cells


def execute(path: os.PathLike, work: os.PathLike,
            setup: Sequence[str] = ()) -> nbformat.NotebookNode:
    """The notebook at `path` executed with its files in `work`, normalized. `setup`: code run
    in the kernel before the notebook's first cell, its cells and outputs not kept. A cell's
    error raises nbclient's CellExecutionError, which names the cell."""
    notebook = nbformat.read(os.fspath(path), as_version=4)
    work = pathlib.Path(work)
    work.mkdir(parents=True, exist_ok=True)
    for source in reversed(setup):
        notebook.cells.insert(0, nbformat.v4.new_code_cell(source))
    # The kernel's debugger writes a note on frozen modules to the terminal unless told not to.
    os.environ.setdefault("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    env = {**os.environ, "FSC_NOTEBOOK_DIR": str(work)}
    # On a machine's first run matplotlib builds its font cache, and its note on that would be
    # an output of the kernel's first plotting cell: built here instead.
    import matplotlib.font_manager  # noqa: F401
    client = nbclient.NotebookClient(notebook, timeout=TIMEOUT_S,
                                     resources={"metadata": {"path": str(work)}})
    client.execute(env=env)
    del notebook.cells[:len(setup)]
    # The committed metadata stays as written, whichever Python ran it.
    notebook.metadata = nbformat.read(os.fspath(path), as_version=4).metadata
    return normalize(notebook)


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("notebook", type=pathlib.Path)
    parser.add_argument("--work", type=pathlib.Path, required=True,
                        help="the folder the notebook writes its files into")
    args = parser.parse_args(argv)
    executed = execute(args.notebook, args.work.resolve())
    nbformat.write(executed, os.fspath(args.notebook))
    figures = sum(1 for cell in shape(executed) for entry in cell if "image/png" in entry[1])
    print(f"{args.notebook}: executed, {len(executed.cells)} cells, {figures} figures stored")
    return 0


if __name__ == "__main__":
    sys.exit(main())
