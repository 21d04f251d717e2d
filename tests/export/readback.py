#!/usr/bin/env python3
"""Reads an export back with the real readers and prints it as JSON.

readback.py nc|npz FILE: {"names": {name: {"dtype", "shape", "values"}}, "attrs": {...}}
Exit 77 when the reader is not installed (the test then skips).
"""
import json
import sys

kind, path = sys.argv[1], sys.argv[2]
try:
    import numpy as np
    if kind == "nc":
        import netCDF4
except ImportError as e:
    print(f"missing Python module: {e.name}", file=sys.stderr)
    sys.exit(77)

NAMES = ["time", "frame", "bearing", "bin_count", "range_resolution", "max_range",
         "sound_speed", "gain", "step", "frequency", "heading", "latitude", "longitude", "echo"]
out = {"names": {}, "attrs": {}}


def put(name, arr):
    arr = np.asarray(arr)
    values = arr.reshape(-1).tolist()
    if arr.dtype.kind == "f":   # JSON has no NaN: null stands for it
        values = [None if v != v else v for v in values]
    out["names"][name] = {"dtype": str(arr.dtype), "shape": list(arr.shape), "values": values}


if kind == "nc":
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_maskandscale(False)
        out["attrs"]["global"] = {k: str(ds.getncattr(k)) for k in ds.ncattrs()}
        out["attrs"]["dims"] = {k: [len(d), d.isunlimited()] for k, d in ds.dimensions.items()}
        for name in NAMES:
            v = ds.variables[name]
            out["attrs"][name] = {k: str(v.getncattr(k)) for k in v.ncattrs()}
            out["attrs"][name]["dimensions"] = list(v.dimensions)
            out["attrs"][name]["compression"] = str(v.filters())
            out["attrs"][name]["chunking"] = str(v.chunking())
            put(name, v[:])
else:
    with np.load(path) as z:
        out["attrs"]["files"] = sorted(z.files)
        for name in NAMES:
            put(name, z[name])
        if "heading_offset" in z.files:
            put("heading_offset", z["heading_offset"])
json.dump(out, sys.stdout)
