# SPDX-License-Identifier: Apache-2.0
"""The Python page's example (docs/python.md) runs and prints what its comments show. A
consistency test: the figures on the page were taken from the module, this keeps them from
drifting."""

import contextlib
import io
import os
import re


def test_readme_example_prints_what_it_says(examples):
    page = (examples.parent / "docs" / "python.md").read_text()
    section = page[page.index("# Python\n") :]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    printed = io.StringIO()
    here = os.getcwd()
    os.chdir(examples.parent)  # the example reads examples/focus-pull.log
    try:
        with contextlib.redirect_stdout(printed):
            exec(compile(code, "docs/python.md", "exec"), {})
    finally:
        os.chdir(here)
    assert printed.getvalue().splitlines() == [
        "[1040506 1040506 1040506]",
        # Three queries per frame in the bundled focus pull: features 4, 8 and 3.
        "[0 0 0 1 1]",
        "<fsc.Replay: 30 of 30 logged results reproduced in 1 sessions>",
    ]
