#!/usr/bin/env bash
# Models per minute of gltf2obj-batch (its worker on every core, through GNU parallel, with its report)
# against plain shell loops that run the two bare library calls, and gltf2obj, once per model, one model
# after the other.
#   bench/batch_throughput.sh BUILD_DIR [COUNT [FOLDER...]]
# Measures a generated library of COUNT small models (spheres of 1,000 triangles in folders of 100;
# 1000 by default) and each FOLDER of .gltf files given.
set -euo pipefail
build=$(realpath -- "$1")
count=${2:-1000}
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

# The loops start no process but the program's: the output folders are made before the clock starts.
list_models() {  # list_models SOURCE OUTPUT: the models, NUL-separated, into $work/models
    (cd "$1" && find . -type f -name '*.gltf' -printf '%P\0') >"$work/models"
    (cd "$1" && find . -mindepth 1 -type d -printf '%P\0') | (cd "$2" && xargs -0 mkdir -p --)
}
bare_loop() {  # bare_loop SOURCE OUTPUT
    local model
    while IFS= read -r -d '' model; do
        "$build/bare_calls" "$1/$model" "$2/${model%.gltf}.obj" >/dev/null 2>&1 || true
    done <"$work/models"
}
converter_loop() {  # converter_loop SOURCE OUTPUT
    local model
    while IFS= read -r -d '' model; do
        "$build/gltf2obj" --ImportFile "$1/$model" --ExportFile "$2/${model%.gltf}.obj" >/dev/null || true
    done <"$work/models"
}
batch() {  # batch SOURCE OUTPUT: the worker and the converter are the build's
    env -u GLTF2OBJ PATH="$build:$PATH" "$here/../tools/gltf2obj-batch" "$1" "$2"
}

seconds() {  # seconds COMMAND...: the wall time of the command
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    echo "$EPOCHREALTIME - $start" | bc -l
}

measure() {  # measure NAME SOURCE
    local models way time row="$1"
    models=$(find "$2" -type f -name '*.gltf' | wc -l)
    row+=$(printf '\t%d' "$models")
    for way in bare_loop converter_loop batch; do
        rm -rf -- "$work/out" && mkdir "$work/out"
        list_models "$2" "$work/out"
        sync
        time=$(seconds "$way" "$2" "$work/out")
        row+=$(printf '\t%.1f\t%.0f' "$time" "$(bc -l <<<"$models * 60 / $time")")
        [ "$way" = bare_loop ] && bare=$time
    done
    rm -rf -- "$work/out"
    printf '%s\t%.2f\n' "$row" "$(bc -l <<<"$bare / $time")"
}

printf 'library\tmodels\tbare loop s\tmodels/min\tgltf2obj loop s\tmodels/min\tbatch s\tmodels/min\tbatch/bare loop\n'
generate_library "$work/library" "$count"
measure "generated ($count spheres of 1k triangles)" "$work/library"
for folder in "$@"; do measure "$folder" "$folder"; done
