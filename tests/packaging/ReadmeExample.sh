#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Follows "A minimal host" of docs/getting-started.md as a newcomer would, so that the page
# cannot drift from what works: it saves the files the page gives, runs its commands and
# compares what they print with the output the page shows.
#
#   ReadmeExample.sh docs/getting-started.md BUILD_DIR WORK_DIR
#
# A block of the page takes part when an HTML comment stands on the line before its fence:
#   <!-- readme-test: save PATH -->   the block is saved as $HOME/PATH
#   <!-- readme-test: run -->         the block runs in bash (-e), in the top of the tree;
#                                     "run, same output" compares it with the outputs shown
#                                     last, "run, stderr empty" requires a silent stderr
#   <!-- readme-test: stdout -->      what the last run printed on stdout
#   <!-- readme-test: stderr -->      what the last run printed on stderr
# Addresses (0x...) differ from run to run and are compared as one placeholder. The commands
# run with HOME set to a scratch folder, and the tree's build/default is BUILD_DIR, so they run
# verbatim; nothing the caller's environment says about where packages are found reaches them.
set -euo pipefail

file=$1
page=$(basename "$file")
build_dir=$2
work=$3

rm -rf "$work"
mkdir -p "$work/home" "$work/tree/build" "$work/blocks"
ln -s "$build_dir" "$work/tree/build/default"

# Each marked block goes to blocks/NNN.text, its marker to blocks/NNN.marker.
awk -v dir="$work/blocks" -v page="$page" '
    /^<!-- readme-test: .* -->$/ {
        marker = $0
        sub(/^<!-- readme-test: /, "", marker)
        sub(/ -->$/, "", marker)
        pending = 1
        next
    }
    pending && !inside && /^```/ {
        inside = 1
        name = sprintf("%s/%03d", dir, ++count)
        print marker > (name ".marker")
        close(name ".marker")
        printf "" > (name ".text")
        next
    }
    inside && /^```$/ {
        inside = 0
        pending = 0
        close(name ".text")
        next
    }
    inside {
        print >> (name ".text")
        next
    }
    pending && !/^[ \t]*$/ {
        print page ": the marker \"" marker "\" is not followed by a code block" > "/dev/stderr"
        exit 1
    }
    END {
        if (count == 0) {
            print page ": no readme-test blocks" > "/dev/stderr"
            exit 1
        }
    }
' "$file"

fail() {
    echo "$page example: $*" >&2
    exit 1
}

normalise() {
    sed -E 's/0x[0-9a-fA-F]+/0x.../g' "$1"
}

# Compares what the last run printed on one stream with the text the page shows.
compare() {
    local stream=$1 expected=$2
    if ! diff -u --label "$page ($stream)" --label "$what ($stream)" \
        <(normalise "$expected") <(normalise "$work/$stream") >&2; then
        fail "$what printed something else on $stream than the page shows"
    fi
}

export HOME="$work/home"
# Only what the page's commands set may tell the tools where fsc is.
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH LD_LIBRARY_PATH FSC_LOG_STDERR \
    FSC_PROPERTIES CMAKE_GENERATOR

what="nothing"
ran=0
for marker_file in "$work"/blocks/*.marker; do
    block=${marker_file%.marker}.text
    marker=$(cat "$marker_file")
    case "$marker" in
        "save "*)
            path="$HOME/${marker#save }"
            mkdir -p "$(dirname "$path")"
            cp "$block" "$path"
            ;;
        run | "run, same output" | "run, stderr empty")
            what="the block ending in \"$(tail -n 1 "$block")\""
            ran=$((ran + 1))
            if ! (cd "$work/tree" && bash -e "$block") >"$work/stdout" 2>"$work/stderr"; then
                cat "$work/stdout" "$work/stderr" >&2
                fail "$what failed"
            fi
            if [ "$marker" = "run, same output" ]; then
                compare stdout "$work/shown.stdout"
                compare stderr "$work/shown.stderr"
            elif [ "$marker" = "run, stderr empty" ] && [ -s "$work/stderr" ]; then
                cat "$work/stderr" >&2
                fail "$what wrote on stderr, the page says nothing"
            fi
            ;;
        stdout | stderr)
            [ "$ran" -gt 0 ] || fail "the page shows $marker output before any command"
            compare "$marker" "$block"
            cp "$block" "$work/shown.$marker"
            ;;
        *)
            fail "unknown marker \"$marker\""
            ;;
    esac
done
echo "$page example: $ran command blocks ran and printed what the page shows"
