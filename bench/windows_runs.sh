#!/usr/bin/env bash
# One run of the Windows program, or of the Windows bare library calls, under Wine over one or more models:
# the commands a timing tool alternates to pair the two (doc/performance.md, "Under Wine"). Every model is
# converted into a scratch folder, which is removed after; a failed conversion ends the run with status 1.
#   bench/windows_runs.sh gltf2obj|bare BUILD_WINDOWS_DIR MODEL.gltf...
# Run with WINEPREFIX set to a prefix made once, and `wineserver -p` kept running beside it, so that each
# run pays for its programs' start, not for Wine's own.
set -euo pipefail
which="$1" build="$2"
shift 2
export WINEDEBUG=-all
out="$(mktemp -d "${TMPDIR:-/tmp}/windows-runs.XXXXXX")"
trap 'rm -rf "$out"' EXIT
status=0
index=0
for model in "$@"; do
    index=$((index + 1))
    case "$which" in
    gltf2obj) wine "$build/gltf2obj.exe" --ImportFile "Z:$model" --ExportFile "Z:$out/$index.obj" >/dev/null || status=1 ;;
    bare) wine "$build/bare_calls.exe" "Z:$model" "Z:$out/$index.obj" || status=1 ;;
    *) echo "usage: $0 gltf2obj|bare BUILD_WINDOWS_DIR MODEL.gltf..." >&2; exit 64 ;;
    esac
done
exit "$status"
