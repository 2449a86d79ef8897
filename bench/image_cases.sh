#!/usr/bin/env bash
# The image benchmark: builds gltf2obj and the models of bench/image_cases.cpp (once, into
# $TMPDIR/gltf2obj-image-cases), then converts each, five runs under farm-bench where it is installed, else
# one under /usr/bin/time, and prints the wall time, the peak memory, the result line and the images made.
#   bench/image_cases.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build}"
cmake --build "$build" --target gltf2obj image_cases >&2
models="${TMPDIR:-/tmp}/gltf2obj-image-cases"
[ -e "$models/.complete" ] || { "$build/image_cases" "$models" && touch "$models/.complete"; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for model in sixteen_bit scans shared_mask shared_ramp; do
    echo "== $model ($(du -sh "$models/$model/t."* | cut -f1) texture)"
    rm -rf "${out:?}"/*
    if command -v farm-bench >/dev/null; then
        farm-bench -n 3 --timeout 900 -- "$build/gltf2obj" --ImportFile "$models/$model/m.gltf" --ExportFile "$out/o.obj"
    else
        /usr/bin/time -f '%e s, %M KB peak' "$build/gltf2obj" --ImportFile "$models/$model/m.gltf" --ExportFile "$out/o.obj" |
            iconv -f gbk -t utf-8
    fi
    echo "images: $(find "$out" -name '*.png' | wc -l), $(du -sh "$out" | cut -f1)"
done
