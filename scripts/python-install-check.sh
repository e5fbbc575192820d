#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Python module imported from outside the build tree, the two ways it is installed:
#   1. `cmake --install BUILD --prefix SCRATCH/prefix`: the package under
#      SCRATCH/prefix/<FSC_PYTHON_INSTALL_DIR>, the library under SCRATCH/prefix/lib;
#   2. `python3 -m pip install --no-build-isolation .` in a virtual environment that sees
#      Debian's packages (numpy, setuptools, wheel): the package with the library inside it.
# Each replays the bundled capture from a folder without the sources.
#
#   scripts/python-install-check.sh BUILD SCRATCH
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
scratch=$(realpath -m "$2")
capture=$PWD/examples/focus-pull.log
python=/usr/bin/python3
rm -rf "$scratch"
mkdir -p "$scratch/run"

smoke() {
    (cd "$scratch/run" && env -u PYTHONPATH "$@" -c "
import fsc, sys
replayed = fsc.replay(sys.argv[1])
assert replayed.reproduced and replayed.logged_results > 0, replayed
print(f'{fsc.__file__}: fsc {fsc.__version__}, {replayed!r}')
if hasattr(fsc._fsc, '_video_measure'):
    import fsc.video
    print(f'{fsc.video.__file__}: fsc.video')
" "$capture")
}

site=$(sed -n 's/^FSC_PYTHON_INSTALL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -z "$site" ]; then
    echo "python-install-check: $build has no Python module (FSC_PYTHON)" >&2
    exit 1
fi
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
smoke env PYTHONPATH="$scratch/prefix/$site" "$python"

"$python" -m venv --system-site-packages "$scratch/venv"
# --no-index: numpy, setuptools and wheel are Debian's, nothing is fetched. setuptools builds
# under build/ (lib.*, temp.*, bdist.*), removed again so that the next check starts afresh.
"$scratch/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index \
    --no-cache-dir .
rm -rf build/lib.* build/temp.* build/bdist.* python/fsc.egg-info
smoke "$scratch/venv/bin/python"
