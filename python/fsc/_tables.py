# SPDX-License-Identifier: Apache-2.0
"""Structured numpy arrays as pandas DataFrames, for the to_pandas() methods."""

from typing import Any, Dict, Mapping

import numpy as np


def pandas() -> Any:
    """The pandas module, or ImportError saying how to install it."""
    try:
        import pandas as module
    except ImportError as error:
        raise ImportError(
            "to_pandas() needs pandas (Debian: apt-get install python3-pandas)"
        ) from error
    return module


def _columns(name: str, values: np.ndarray, columns: Dict[str, Any]) -> None:
    if values.dtype.names is not None:
        # A record (a crop rectangle, a geometry): one column per field, NAME_FIELD.
        for field in values.dtype.names:
            _columns(f"{name}_{field}", values[field], columns)
    elif values.ndim == 1:
        columns[name] = values
    else:
        for i in range(values.shape[1]):
            columns[f"{name}_{i}"] = values[:, i]


def frame(array: np.ndarray, **constant: Any) -> Any:
    """One DataFrame column per field; a field holding a list (scale_list, crop) becomes one
    column per element, NAME_0, NAME_1, ... as in fsc-replay's CSV, a record field one column
    per field, NAME_FIELD (crop_sensorCropLeft). `constant` adds columns of one value (the
    session number) in front."""
    columns: Dict[str, Any] = {name: np.full(len(array), value) for name, value in constant.items()}
    for name in array.dtype.names:
        _columns(name, array[name], columns)
    return pandas().DataFrame(columns)


def frames(tables: Mapping[str, np.ndarray]) -> Dict[str, Any]:
    return {name: frame(array) for name, array in tables.items()}
