#!/bin/bash
# gltf2obj-batch.exe run under an emulator (Wine) from the build machine: it converts a small library as
# gltf2obj.exe converts each model, writes the report with each model's own files, resumes, and leaves no
# worker running once it is killed outright. Status 77 is a skip.
#
# windows_batch_test.sh CASE EMULATOR GLTF2OBJ_EXE SOURCE_DIR
set -u
case_name=$1
read -ra emulator <<<"$2"
exe=$3
batch_exe=$(dirname -- "$exe")/gltf2obj-batch.exe
source_dir=$4
fixtures=$source_dir/tests/fixtures

source "$(dirname -- "${BASH_SOURCE[0]}")/support/test_helpers.sh"
enter_scratch_folder

# Runs the batch under the emulator; sets status and err (without Windows' line ends).
run_batch() {
    "${emulator[@]}" "$batch_exe" "$@" >"$scratch/.out" 2>"$scratch/.err" </dev/null
    status=$?
    err=$(tr -d '\r' <"$scratch/.err")
}

library() {
    mkdir -p src/a/b src/img
    cp "$source_dir/examples/cube/cube.gltf" "$source_dir/examples/cube/cube.bin" "$source_dir/examples/cube/checker.png" src/a/b/
    cp "$fixtures/embedded_images.gltf" src/img/embedded.gltf
    cp "$fixtures/pbr_materials.gltf" src/img/m.gltf
    cp "$fixtures/lone_triangle.gltf" src/plain.gltf
    cp "$fixtures/lone_triangle.gltf" "src/鸭子 ❤.gltf"  # a name outside the ANSI code page
    printf '{' >src/broken.gltf
}

# The library converted by the batch as by gltf2obj.exe one model at a time, in the batch's order, and
# each row with the files its model's conversion wrote; a second run converts only what changed.
report_and_resume() {
    library
    local model expected="" before made count bytes
    for model in a/b/cube broken img/embedded img/m plain "鸭子 ❤"; do
        mkdir -p "ref/$(dirname "$model")"
        before=$(find ref -type f | sort)
        "${emulator[@]}" "$exe" --ImportFile "src/$model.gltf" --ExportFile "ref/$model.obj" >/dev/null 2>&1
        mapfile -t made < <(comm -13 <(printf '%s\n' "$before") <(find ref -type f | sort) | grep -v '\.obj$\|\.mtl$')
        count=${#made[@]}
        bytes=$( ((count == 0)) && echo 0 || cat -- "${made[@]}" | wc -c)
        [ -e "ref/$model.obj" ] || count=0
        expected+="$model.gltf"$'\t'"$count"$'\t'"$bytes"$'\n'
    done
    run_batch --jobs 2 src out
    expect_eq "status with a model that fails" "$status" 1
    [[ $err == *"6 models: 5 converted, 1 import failed; 6 run now, 0 done earlier"* ]] || fail "summary: $err"
    diff -r -x report.tsv ref out || fail "the batch wrote other files than gltf2obj.exe"
    expect_eq "report: images" "$(tail -n +2 out/report.tsv | cut -f 1,7,8 | tr -d '\r')" "${expected%$'\n'}"
    expect_eq "report: statuses and results" "$(tail -n +2 out/report.tsv | cut -f 1-3)" \
        "$(printf 'a/b/cube.gltf\t0\t%s\nbroken.gltf\t2\t%s\nimg/embedded.gltf\t0\t%s\nimg/m.gltf\t0\t%s\nplain.gltf\t0\t%s\n鸭子 ❤.gltf\t0\t%s' \
            "$export_succeeded_text" "$import_failed_text" "$export_succeeded_text" "$export_succeeded_text" \
            "$export_succeeded_text" "$export_succeeded_text")"
    local first
    first=$(cut -f 1-3,5- out/report.tsv)

    rm src/broken.gltf out/plain.obj
    # Newer than its output by more than any file system's time step.
    touch -d "@$(($(date +%s) + 2))" src/a/b/cube.gltf
    run_batch src out
    expect_eq "second run: status" "$status" 0
    [[ $err == *"5 models: 5 converted; 2 run now, 3 done earlier"* ]] || fail "second run: summary: $err"
    expect_eq "second run: report" "$(cut -f 1-3,5- out/report.tsv)" "$(grep -v broken <<<"$first")"
    [ -z "$(find out -name '.*')" ] || fail "temporary files left: $(find out -name '.*')"
}

# A batch killed outright takes its workers and their library processes with it (its job object). It runs
# as a copy of its own name, so that only its processes are looked for (the library's process and the
# workers are the same program started again).
killed_batch() {
    local i copy="batch-$$.exe"
    cp "$batch_exe" "$copy"
    batch_exe=$scratch/$copy
    mkdir src
    for ((i = 0; i < 300; i++)); do cp "$fixtures/lone_triangle.gltf" "src/m$i.gltf"; done
    "${emulator[@]}" "$batch_exe" --jobs 2 src out >/dev/null 2>&1 </dev/null &
    for _ in $(seq 1200); do [ "$(find out -name '*.obj' 2>/dev/null | wc -l)" -ge 10 ] && break; sleep 0.05; done
    local batch
    batch=$(pgrep -f "^$batch_exe --jobs 2 src out")  # Wine's process, not the emulator's script
    [ -n "$batch" ] || { fail "the batch's process was not found"; return; }
    kill -KILL "$batch"
    wait
    local written
    for _ in $(seq 100); do
        pgrep -f "$copy" >/dev/null || break
        sleep 0.1
    done
    pgrep -fa "$copy" && fail "processes of the batch still run after it was killed"
    written=$(find out -name '*.obj' | wc -l)
    sleep 1
    expect_eq "nothing converted after the kill" "$(find out -name '*.obj' | wc -l)" "$written"
}

"$case_name"
finish
