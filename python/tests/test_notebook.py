# SPDX-License-Identifier: Apache-2.0
"""The tuning notebook (examples/notebooks/tuning.ipynb), executed by its runner
(examples/notebooks/execute.py) in a kernel of Debian's python3 that imports the build tree's
module: no cell fails, the outputs committed in the notebook have the shape of a fresh run's
(make notebook rewrites them), and every figure it draws says what it shows.

It needs nbclient, nbformat, ipykernel and matplotlib (scripts/install-deps.sh python); without
them it skips, unless FSC_NOTEBOOK_REQUIRED is set (CI sets it), where it fails."""

import importlib
import json
import os
import re
import runpy
import types

import pytest

pytest.importorskip("fsc.video", reason="fsc was built without fsc-video")

# Run in the kernel before the notebook: every figure drawn (shown inline or saved) appends its
# axes' title and labels to $FSC_NOTEBOOK_FIGURES, one JSON line per drawing. An axes sharing its
# x axis with one below has that one's x label. Inside a function, so that the notebook's own
# imports are not supplied by it.
_RECORD_FIGURES = r"""
def _record_figures():
    import json
    import os

    from matplotlib.backend_bases import FigureCanvasBase

    print_figure = FigureCanvasBase.print_figure

    def record(canvas, *args, **kwargs):
        figure = canvas.figure
        axes = []
        for ax in figure.axes:
            if not ax.get_visible():
                continue
            shared = ax.get_shared_x_axes().get_siblings(ax)
            axes.append({
                "title": ax.get_title(),
                "xlabel": next((a.get_xlabel() for a in shared if a.get_xlabel()), ""),
                "ylabel": ax.get_ylabel(),
            })
        with open(os.environ["FSC_NOTEBOOK_FIGURES"], "a", encoding="utf-8") as log:
            log.write(json.dumps({"figure": id(figure), "axes": axes}) + "\n")
        return print_figure(canvas, *args, **kwargs)

    FigureCanvasBase.print_figure = record


_record_figures()
del _record_figures
"""

# A label's unit in parentheses at its end: "lens DAC (code)", "magnification - 1 (ppm)".
_UNIT = re.compile(r"\S.*\(\S[^()]*\)$")


def _need(module: str):
    try:
        return importlib.import_module(module)
    except ImportError as error:
        message = f"the notebook needs {module} (scripts/install-deps.sh python): {error}"
        if os.environ.get("FSC_NOTEBOOK_REQUIRED"):
            pytest.fail(message)
        pytest.skip(message)


@pytest.fixture(scope="module")
def run(examples, tmp_path_factory):
    """The runner, the committed notebook, a fresh run of it, the figures it drew and its folder."""
    nbformat = _need("nbformat")
    for module in ("nbclient", "ipykernel", "matplotlib"):
        _need(module)
    runner = types.SimpleNamespace(**runpy.run_path(str(examples / "notebooks" / "execute.py")))
    path = examples / "notebooks" / "tuning.ipynb"
    work = tmp_path_factory.mktemp("notebook") / "tuning"
    figures_log = work.parent / "figures.jsonl"
    with pytest.MonkeyPatch.context() as patch:
        # The kernel inherits the environment: the build tree's module on PYTHONPATH.
        patch.setenv("FSC_NOTEBOOK_FIGURES", str(figures_log))
        fresh = runner.execute(path, work, setup=[_RECORD_FIGURES])
    committed = nbformat.read(path, as_version=4)
    drawn = {}
    if figures_log.exists():
        for line in figures_log.read_text(encoding="utf-8").splitlines():
            record = json.loads(line)
            drawn[record["figure"]] = record["axes"]
    return runner, committed, fresh, list(drawn.values()), work


def test_committed_outputs_have_the_shape_of_a_fresh_run(run):
    runner, committed, fresh, _, _ = run
    assert [cell.source for cell in fresh.cells] == [cell.source for cell in committed.cells]
    errors = [output for cell in fresh.cells if cell.cell_type == "code"
              for output in cell.outputs if output.output_type == "error"]
    assert errors == []
    # Cell by cell: output types, figures, the first line of every text with its numbers masked.
    # A difference means the committed outputs are stale: make notebook rewrites them.
    for number, (stored, now) in enumerate(zip(runner.shape(committed), runner.shape(fresh))):
        assert stored == now, f"code cell {number}: committed outputs differ from a fresh run's"


def test_every_figure_is_shown_with_a_title_and_labels_with_units(run):
    runner, _, fresh, drawn, work = run
    shown = sum(1 for cell in runner.shape(fresh) for entry in cell if "image/png" in entry[1])
    # Each figure is drawn inline (breathing.png is also saved from one of them): all were seen.
    assert shown > 0 and len(drawn) == shown
    for axes in drawn:
        for ax in axes:
            assert ax["title"], f"a panel without a title: {ax}"
            assert _UNIT.match(ax["xlabel"]) and _UNIT.match(ax["ylabel"]), (
                f"an axis label without its unit: {ax}")
    panels = [ax for axes in drawn for ax in axes]
    # The lens's DAC code over time, and the calibration fit: magnification against DAC code.
    assert any("DAC" in ax["ylabel"] and "time" in ax["xlabel"] for ax in panels)
    assert any("DAC" in ax["xlabel"] and "ppm" in ax["ylabel"] for ax in panels)
    assert (work / "breathing.png").stat().st_size > 0
