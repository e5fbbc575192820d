# SPDX-License-Identifier: Apache-2.0
"""python3 -m fsc.batch MANIFEST.csv -o OUT: every recording of the manifest through fsc-video
on a Dask cluster (help(fsc.batch) says what is written).

Exit status: 0 done (a recording that failed is a row of the table with its error), 1 the
manifest, the earlier table or fsc-video cannot be used, 2 bad arguments, 3 with --compare:
some recording's verdict changed or its residual grew beyond the tolerance."""

import argparse
import sys

from . import ManifestError, run

EXIT_CHANGED = 3


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m fsc.batch",
        description="pair, compensate, measure and judge every recording of a manifest with "
        "fsc-video, one Dask task per recording",
    )
    parser.add_argument("manifest", help="CSV: capture, video[, id, calibration, video_crop, tags...]")
    parser.add_argument("-o", dest="out", required=True, help="output folder")
    parser.add_argument("--reports", action="store_true",
                        help="write each recording's report under OUT/reports/ID")
    parser.add_argument("--compare", metavar="PREVIOUS.csv",
                        help="name the recordings whose verdict or residual changed since this table")
    parser.add_argument("--tolerance", metavar="PPM", type=float, default=10.0,
                        help="residual growth allowed by --compare, ppm (default 10)")
    parser.add_argument("--resume", action="store_true",
                        help="keep the rows of OUT/results.csv whose inputs are unchanged")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="an existing Dask cluster (default: a local one)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per processor)")
    parser.add_argument("--fsc-video", dest="tool", metavar="PATH",
                        help="the fsc-video program (default: $FSC_VIDEO, the build's, or PATH's)")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be 1 or more")
    if args.tolerance < 0:
        parser.error("--tolerance must be 0 or more")
    try:
        result = run(args.manifest, args.out, reports=args.reports, compare=args.compare,
                     tolerance=args.tolerance, resume=args.resume, scheduler=args.scheduler,
                     workers=args.workers, tool=args.tool)
    except (ManifestError, OSError) as error:
        print(f"fsc.batch: {error}", file=sys.stderr)
        return 1
    counts = {}
    for row in result.rows:
        label = row.get("verdict") or row.get("status")
        counts[label] = counts.get(label, 0) + 1
    summary = ", ".join(f"{n} {label}" for label, n in sorted(counts.items()))
    resumed = f" ({result.resumed} kept from the earlier run)" if result.resumed else ""
    print(f"fsc.batch: {len(result.rows)} recordings{resumed}: {summary}")
    for row in result.rows:
        if row.get("status") != "ok":
            print(f"  {row['id']}: {row.get('status')} at {row.get('stage') or 'task'}: {row.get('error')}")
    print(f"fsc.batch: wrote {result.table}" + (f", {result.parquet}" if result.parquet else "")
          + f" and {result.index}")
    if args.compare:
        for change in result.changes:
            print(f"changed: {change['id']}: {change['changes']}")
        print(f"fsc.batch: {len(result.changes)} recording(s) changed against {args.compare}")
        if result.changes:
            return EXIT_CHANGED
    return 0


if __name__ == "__main__":
    sys.exit(main())
