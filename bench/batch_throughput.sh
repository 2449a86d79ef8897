#!/usr/bin/env bash
# Models per minute of gltf2obj-batch (one process per model on every core, through GNU parallel, with
# its report) against a plain shell loop that runs gltf2obj once per model, one after the other.
#   bench/batch_throughput.sh GLTF2OBJ [COUNT [FOLDER...]]
# Measures a generated library of COUNT small models (spheres of 1,000 triangles in folders of 100;
# 3000 by default) and each FOLDER of .gltf files given.
set -euo pipefail
converter=$(realpath -- "$1")
count=${2:-3000}
shift $(($# < 2 ? $# : 2))
here=$(dirname -- "$(realpath -- "${BASH_SOURCE[0]}")")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

generate_library() {  # generate_library FOLDER COUNT
    python3 "$here/make_sphere.py" 1000 "$work/sphere.gltf"
    local i folder
    for ((i = 0; i < $2; i++)); do
        folder="$1/$(printf 'set%03d' $((i / 100)))"
        [ -d "$folder" ] || { mkdir -p "$folder" && cp "$work/sphere.bin" "$folder/"; }
        cp "$work/sphere.gltf" "$folder/model$i.gltf"
    done
}

plain_loop() {  # plain_loop SOURCE OUTPUT
    (cd "$1" && find . -type f -name '*.gltf' -print0) | while IFS= read -r -d '' model; do
        mkdir -p "$2/$(dirname -- "$model")"
        "$converter" --ImportFile "$1/$model" --ExportFile "$2/${model%.gltf}.obj" >/dev/null || true
    done
}

seconds() {  # seconds COMMAND...: the wall time of the command
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    echo "$EPOCHREALTIME - $start" | bc -l
}

measure() {  # measure NAME SOURCE
    local models loop batch
    models=$(find "$2" -type f -name '*.gltf' | wc -l)
    sync
    loop=$(seconds plain_loop "$2" "$work/loop")
    batch=$(GLTF2OBJ=$converter seconds "$here/../tools/gltf2obj-batch" "$2" "$work/batch")
    rm -rf -- "$work/loop" "$work/batch"
    printf '%s\t%d\t%.1f\t%.0f\t%.1f\t%.0f\t%.2f\n' "$1" "$models" "$loop" "$(bc -l <<<"$models * 60 / $loop")" \
        "$batch" "$(bc -l <<<"$models * 60 / $batch")" "$(bc -l <<<"$loop / $batch")"
}

printf 'library\tmodels\tloop s\tloop models/min\tbatch s\tbatch models/min\tspeed-up\n'
generate_library "$work/library" "$count"
measure "generated ($count spheres of 1k triangles)" "$work/library"
for folder in "$@"; do measure "$folder" "$folder"; done
