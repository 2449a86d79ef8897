#!/usr/bin/env bash
# Models per minute of gltf2obj-batch (its workers on every core, with its report) against plain shell
# loops that run the two bare library calls, and gltf2obj, once per model, one model after the other.
#   bench/batch_throughput.sh BUILD_DIR [COUNT [FOLDER...]]
# A Windows build (build-windows/, with its bare_calls.exe) is measured the same way under Wine, every
# program started through tools/wine-run, with the Wine server kept running throughout: when it is left to
# end between two programs, every few starts pay for starting it again (a second where a start takes a
# tenth), which would weigh on the loops and not on the batch. Its own CPU time is not counted.
# Measures a generated library of COUNT small models (spheres of 1,000 triangles in folders of 100;
# 1000 by default) and each FOLDER of .gltf files given: the wall time, the models per minute, and the
# CPU time per model (user and system, every process), which a machine busy with other work shows better
# than the wall time.
set -euo pipefail
build=$(realpath -- "$1")
count=${2:-1000}
shift $(($# < 2 ? $# : 2))
here=$(dirname -- "$(realpath -- "${BASH_SOURCE[0]}")")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
unset GLTF2OBJ  # the batch's own conversion
if [ -e "$build/gltf2obj.exe" ]; then
    "$here/../tools/wine-run" "$build/gltf2obj.exe" --help >/dev/null 2>&1 || true  # makes the prefix once
    # A server running already (kept running by hand, as bench/windows_runs.sh asks) is left as it is.
    WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/gltf2obj-wine-$(id -u)}" wineserver -p 2>/dev/null || true
fi
program() {  # program NAME ARG...: runs the build's program NAME
    if [ -e "$build/$1.exe" ]; then
        "$here/../tools/wine-run" "$build/$1.exe" "${@:2}"
    else
        "$build/$1" "${@:2}"
    fi
}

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
        program bare_calls "$1/$model" "$2/${model%.gltf}.obj" >/dev/null 2>&1 || true
    done <"$work/models"
}
converter_loop() {  # converter_loop SOURCE OUTPUT
    local model
    while IFS= read -r -d '' model; do
        program gltf2obj --ImportFile "$1/$model" --ExportFile "$2/${model%.gltf}.obj" >/dev/null || true
    done <"$work/models"
}
batch() {  # batch SOURCE OUTPUT: the build's
    program gltf2obj-batch "$1" "$2"
}

children_cpu() {  # prints the CPU seconds (user and system) of this shell's finished child processes so far
    local user system part
    times >"$work/times"  # in this shell: a command substitution would count its own children
    { read -r _ _; read -r user system; } <"$work/times"
    for part in "$user" "$system"; do
        [[ $part =~ ^([0-9]+)m([0-9.]+)s$ ]] && printf '%s + %s * 60 + ' "${BASH_REMATCH[2]}" "${BASH_REMATCH[1]}"
    done
    echo 0
}
seconds() {  # seconds COMMAND...: prints the wall time and the CPU time of the command, a line each
    local start=$EPOCHREALTIME
    children_cpu >"$work/cpu-before"
    "$@" >/dev/null 2>&1 || true
    echo "$EPOCHREALTIME - $start" | bc -l
    children_cpu >"$work/cpu-after"
    echo "$(<"$work/cpu-after") - ($(<"$work/cpu-before"))" | bc -l
}

measure() {  # measure NAME SOURCE
    local models way time row="$1"
    models=$(find "$2" -type f -name '*.gltf' | wc -l)
    row+=$(printf '\t%d' "$models")
    # Every way writes into a folder of its own, and none is removed before the end: on ext4 without a
    # journal, creating a file skips over every inode of its group deleted in the last minutes (to keep
    # their contents from coming back after a crash), so a way measured right after thousands of deletions
    # would pay for them.
    for way in bare_loop converter_loop batch; do
        out=$(mktemp -d "$work/out.XXXXXX")
        list_models "$2" "$out"
        sync
        seconds "$way" "$2" "$out" >"$work/seconds"
        { read -r time; read -r cpu; } <"$work/seconds"
        row+=$(printf '\t%.1f\t%.0f\t%.1f' "$time" "$(bc -l <<<"$models * 60 / $time")" "$(bc -l <<<"$cpu * 1000 / $models")")
        [ "$way" = bare_loop ] && bare=$time
    done
    printf '%s\t%.2f\n' "$row" "$(bc -l <<<"$bare / $time")"
}

printf 'library\tmodels\tbare loop s\tmodels/min\tcpu ms/model\tgltf2obj loop s\tmodels/min\tcpu ms/model'
printf '\tbatch s\tmodels/min\tcpu ms/model\tbatch/bare loop (wall)\n'
generate_library "$work/library" "$count"
measure "generated ($count spheres of 1k triangles)" "$work/library"
for folder in "$@"; do measure "$folder" "$folder"; done
