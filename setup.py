# SPDX-License-Identifier: Apache-2.0
"""The build step of `pip install .`: CMake builds the extension module fsc._fsc for the
interpreter that runs pip, with libfsc.so and the host stand-in beside it in the package (the
wheel holds everything it loads); setuptools packs python/fsc around it."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(fsc VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        package_parent = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake",
            "-S",
            str(ROOT),
            "-B",
            str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF",
            "-DFSC_PYTHON=ON",
            "-DFSC_PYTHON_BUNDLE_LIBRARY=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DFSC_PYTHON_INSTALL_DIR={package_parent}",
            f"-DCMAKE_INSTALL_PREFIX={package_parent}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
        subprocess.run(configure, check=True)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "fsc_python", "--parallel", jobs],
            check=True,
        )
        subprocess.run(["cmake", "--install", str(build), "--component", "python"], check=True)


setup(
    version=project_version(),
    packages=["fsc"],
    package_dir={"": "python"},
    package_data={"fsc": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("fsc._fsc", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
