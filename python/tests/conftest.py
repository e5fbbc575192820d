# SPDX-License-Identifier: Apache-2.0
"""What the Python module's tests share: the programs and files ctest hands them through the
environment (python/tests/CMakeLists.txt), and the module itself."""

import os
import pathlib
import subprocess

import pytest


def _environment_path(name: str) -> pathlib.Path:
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set (ctest sets it)")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def interface_driver() -> pathlib.Path:
    """The small C++ host of the library (InterfaceDriver.cpp)."""
    return _environment_path("FSC_INTERFACE_DRIVER")


@pytest.fixture(scope="session")
def replay_tool() -> pathlib.Path:
    return _environment_path("FSC_REPLAY")


@pytest.fixture(scope="session")
def examples() -> pathlib.Path:
    """The bundled captures."""
    return _environment_path("FSC_EXAMPLES_DIR")


@pytest.fixture
def run_tool():
    """Runs a program and returns its completed process (output as text)."""

    def run(*args, stdin=None):
        return subprocess.run(
            [str(a) for a in args],
            input=stdin,
            capture_output=True,
            text=True,
            env={**os.environ, "FSC_LOG_STDERR": "0"},
            check=False,
        )

    return run
