# SPDX-License-Identifier: Apache-2.0
"""The tuning notebook (examples/notebooks/tuning.ipynb) executes without a cell error, in a
kernel of Debian's python3 that imports the build tree's module, and writes its plot.

It needs nbclient, ipykernel and matplotlib (scripts/install-deps.sh python); without them it
skips, unless FSC_NOTEBOOK_REQUIRED is set (CI sets it), where it fails."""

import importlib
import os

import pytest

pytest.importorskip("fsc.video", reason="fsc was built without fsc-video")


def _need(module: str):
    try:
        return importlib.import_module(module)
    except ImportError as error:
        message = f"the notebook needs {module} (scripts/install-deps.sh python): {error}"
        if os.environ.get("FSC_NOTEBOOK_REQUIRED"):
            pytest.fail(message)
        pytest.skip(message)


def test_tuning_notebook_executes(examples, tmp_path, monkeypatch):
    nbformat = _need("nbformat")
    nbclient = _need("nbclient")
    for module in ("ipykernel", "matplotlib"):
        _need(module)
    notebook = nbformat.read(examples / "notebooks" / "tuning.ipynb", as_version=4)
    # The kernel inherits the environment: the build tree's module on PYTHONPATH, and the
    # notebook's files under the test's own folder.
    monkeypatch.setenv("FSC_NOTEBOOK_DIR", str(tmp_path / "tuning"))
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    client = nbclient.NotebookClient(
        notebook, timeout=300, kernel_name="python3", resources={"metadata": {"path": tmp_path}}
    )
    client.execute()  # raises CellExecutionError, naming the cell, on any error
    errors = [
        output
        for cell in notebook.cells
        if cell.cell_type == "code"
        for output in cell.outputs
        if output.output_type == "error"
    ]
    assert errors == []
    assert (tmp_path / "tuning" / "breathing.png").stat().st_size > 0
