#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The ABI baseline of libfsc.so: describe the library with abidw, or compare it with the
# committed description with abidiff.
#
#   scripts/abi.sh check  LIBRARY BASELINE   fails on any change to the exported interface
#   scripts/abi.sh update LIBRARY BASELINE   rewrites the baseline (a deliberate ABI change)
#
# The description keeps no path of the machine or checkout (no corpus path, no compilation
# directory, file names without folders), so a check from another checkout compares alike.
set -euo pipefail

usage() {
    echo "usage: $0 check|update LIBRARY BASELINE" >&2
    exit 2
}
[ $# -eq 3 ] || usage
mode=$1
library=$2
baseline=$3

describe() {
    abidw --no-corpus-path --no-comp-dir-path --short-locs --out-file "$2" "$1"
}

case "$mode" in
update)
    describe "$library" "$baseline"
    echo "abi: baseline $baseline rewritten from $library"
    ;;
check)
    [ -f "$baseline" ] || { echo "abi: no baseline $baseline (run make abi-update)" >&2; exit 1; }
    current=$(mktemp)
    trap 'rm -f "$current"' EXIT
    describe "$library" "$current"
    # abidiff exits non-zero on any difference: changed, added or removed functions, variables
    # and types reachable from them.
    if abidiff "$baseline" "$current"; then
        echo "abi: $library matches $baseline"
    else
        status=$?
        echo "abi: the exported interface of $library differs from $baseline (abidiff exit" \
             "$status). If the change is deliberate, run make abi-update and commit the baseline." >&2
        exit 1
    fi
    ;;
*)
    usage
    ;;
esac
