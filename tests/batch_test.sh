#!/usr/bin/env bash
# End-to-end tests of gltf2obj-batch and scripts/convert: they run the batch (built beside the converter)
# and the script on scratch folders and compare the report, the written files, the streams and the exit
# status.
#   batch_test.sh CASE GLTF2OBJ_BINARY PROJECT_DIR [TESTDATA_DIR]
# Exit status 77 means skipped.
set -uo pipefail
test_case=$1
real_converter=$(realpath -- "$2")
top=$(realpath -- "$3")
testdata=${4:-}
batch="$(dirname -- "$real_converter")/gltf2obj-batch"
fixtures="$top/tests/fixtures"
source "$top/tests/support/test_helpers.sh"
enter_scratch_folder

# A converter that logs each model it is given (NUL-separated, in $scratch/converted), sleeps on models
# named *hang*, and marks models named *slow* before converting them a second late.
stub="$scratch/gltf2obj-stub"
cat >"$stub" <<EOF
#!/usr/bin/env bash
printf '%s\0' "\$2" >>"$scratch/converted"
case "\${2##*/}" in
    *hang*) printf '%s' "\$\$" >"$scratch/hang-pid"; exec sleep 1000 ;;
    *slow*) : >"$scratch/slow-started"; sleep 1 ;;
esac
exec "$real_converter" "\$@"
EOF
chmod +x "$stub"
converted_models() {  # the models under src/ the stub was given since the last call, one a line, sorted
    local root model
    root=$(realpath src)
    [ -f converted ] && while IFS= read -r -d '' model; do printf '%s\n' "${model#"$root"/}"; done <converted |
        LC_ALL=C sort
    rm -f converted
}

add_cube() {  # add_cube RELATIVE_PATH: the example cube with its buffer and texture, under src/
    local folder
    folder="src/$(dirname -- "$1")"
    mkdir -p -- "$folder"
    cp "$top/examples/cube/cube.bin" "$top/examples/cube/checker.png" "$folder/"
    cp "$top/examples/cube/cube.gltf" "src/$1"
}
report_without_seconds() {
    cut -f 1-3,5- "$1"
}
run_batch() {  # run_batch ARG...: runs the batch with the stub; sets status, out and err
    out=$(GLTF2OBJ=$stub "$batch" "$@" 2>"$scratch/stderr")
    status=$?
    err=$(<"$scratch/stderr")
}
run_own_batch() {  # run_own_batch ARG...: as run_batch, with the batch's own conversion
    out=$(env -u GLTF2OBJ "$batch" "$@" 2>"$scratch/stderr")
    status=$?
    err=$(<"$scratch/stderr")
}
header=$'model\tstatus\tresult\tseconds\tobj_bytes\tmtl_bytes\timages\timage_bytes'

# A library of good and bad models: the outputs are those of the converter run on its own, the report
# says what happened to each, and later runs convert only what is missing, failed or changed. A converter
# named by GLTF2OBJ cannot tell which images it wrote: their columns stay empty.
case_converts_and_resumes() {
    add_cube "a/b/cube.gltf"
    add_cube "a/other.gltf"
    mkdir -p src/img && cp "$fixtures/embedded_images.gltf" src/img/embedded.gltf
    printf '{' >src/broken.gltf
    printf 'not a model' >src/a/notes.txt
    mkdir ref
    local model
    for model in a/b/cube a/other img/embedded; do
        mkdir -p "ref/$(dirname $model)"
        "$real_converter" --ImportFile "src/$model.gltf" --ExportFile "ref/$model.obj" >/dev/null
    done
    size() { stat -c %s "ref/$1"; }

    run_batch src out
    expect_eq "status with a failed model" "$status" 1
    expect_eq "nothing on standard output" "$out" ""
    for model in a/b/cube a/other img/embedded; do
        cmp -s "out/$model.obj" "ref/$model.obj" || fail "$model.obj differs from the converter's own"
        cmp -s "out/$model.mtl" "ref/$model.mtl" || fail "$model.mtl differs from the converter's own"
    done
    local expected
    expected=$(printf '%s\n' "$header" | cut -f 1-3,5- &&
        printf 'a/b/cube.gltf\t0\t%s\t%s\t%s\t\t\n' "$export_succeeded_text" "$(size a/b/cube.obj)" "$(size a/b/cube.mtl)" &&
        printf 'a/other.gltf\t0\t%s\t%s\t%s\t\t\n' "$export_succeeded_text" "$(size a/other.obj)" "$(size a/other.mtl)" &&
        printf 'broken.gltf\t2\t%s\t\t\t0\t0\n' "$import_failed_text" &&
        printf 'img/embedded.gltf\t0\t%s\t%s\t%s\t\t\n' "$export_succeeded_text" "$(size img/embedded.obj)" \
            "$(size img/embedded.mtl)")
    expect_eq "report" "$(report_without_seconds out/report.tsv)" "$expected"
    expect_match "seconds" "$(cut -f 4 out/report.tsv | tail -n +2 | tr '\n' ' ')" '^([0-9]+\.[0-9]{3} ){4}$'
    expect_match "summary" "$err" '^gltf2obj-batch: 4 models: 3 converted, 1 import failed; 4 run now, 0 done earlier'
    expect_match "summary names the failure" "$err" $'\n  2  broken.gltf  '"$import_failed_text"$'\n'
    [[ $err == *%* ]] && fail "a progress bar although standard error is not a terminal"
    expect_eq "first run converts every model" "$(converted_models)" $'a/b/cube.gltf\na/other.gltf\nbroken.gltf\nimg/embedded.gltf'

    run_batch src out
    expect_eq "second run: status" "$status" 1
    expect_eq "second run retries only the failed model" "$(converted_models)" "broken.gltf"
    expect_eq "second run: report" "$(report_without_seconds out/report.tsv)" "$expected"

    rm src/broken.gltf out/a/b/cube.obj
    touch src/a/other.gltf
    run_batch src out
    expect_eq "third run: status" "$status" 0
    expect_eq "third run converts the missing and the changed" "$(converted_models)" $'a/b/cube.gltf\na/other.gltf'
    expect_eq "third run: report" "$(report_without_seconds out/report.tsv)" "$(grep -v broken <<<"$expected")"

    run_batch src out
    expect_eq "run after a complete one: status" "$status" 0
    expect_eq "run after a complete one converts nothing" "$(converted_models)" ""
    expect_match "run after a complete one: summary" "$err" '3 converted; 0 run now, 3 done earlier'
}

# A library large enough that each job converts several models: every model gets its row and its files.
case_many_models() {
    local i
    for ((i = 0; i < 101; i++)); do
        mkdir -p "src/set$((i % 7))"
        cp "$fixtures/lone_triangle.gltf" "src/set$((i % 7))/m$i.gltf"
    done
    run_batch src out
    expect_eq "status" "$status" 0
    local expected
    expected=$(cd src && find . -name '*.gltf' -printf '%P\t0\n' | LC_ALL=C sort)
    expect_eq "one row per model" "$(tail -n +2 out/report.tsv | cut -f 1-2)" "$expected"
    expect_eq "an OBJ per model" "$(cd out && find . -name '*.obj' | wc -l)" 101
    expect_eq "each model converted once" "$(converted_models | uniq -d)" ""
}

# Every name a file system allows, on the machine list's local login ':'.
case_hostile_names() {
    local -A escaped=(
        ["sp ace"]="sp ace"
        ["quo'te"]="quo'te"
        ['dq"uote']='dq"uote'
        [$'new\nline']='new\nline'
        [$'tab\tbed']='tab\tbed'
        [$'cr\rx']='cr\rx'
        [$'bad\xff\xfebytes']='bad\xFF\xFEbytes'
        ['$(touch pwned)']='$(touch pwned)'
        ['*']='*'
        ['-dash']='-dash'
        ['ü']='ü'
        ['{}']='{}'
    )
    local name expected=""
    for name in "${!escaped[@]}"; do
        mkdir -p "src/d $name"
        cp "$fixtures/lone_triangle.gltf" "src/d $name/$name.gltf"
    done
    printf ':\n' >logins
    run_batch --sshloginfile logins --jobs 2 src out
    expect_eq "status" "$status" 0
    converted_models >/dev/null
    for name in "${!escaped[@]}"; do
        [ -s "out/d $name/$name.obj" ] && [ -s "out/d $name/$name.mtl" ] || fail "no output for '${escaped[$name]}'"
        expected+="d ${escaped[$name]}/${escaped[$name]}.gltf"$'\t0\n'
    done
    expect_eq "report names" "$(tail -n +2 out/report.tsv | cut -f 1-2 | sort)" "$(printf '%s' "$expected" | sort)"
    [ -z "$(find . -name pwned)" ] || fail "a name was run as a command"
    run_batch --sshloginfile logins src out
    expect_eq "second run converts nothing" "$(converted_models | tr '\n' ' ')$status" "0"
}

# A model that hangs is stopped at the time limit and reported; the others convert.
case_time_limit() {
    add_cube a.gltf
    add_cube hang.gltf
    add_cube z.gltf
    run_batch --timeout 1 src out
    expect_eq "status" "$status" 1
    expect_eq "report" "$(report_without_seconds out/report.tsv | cut -f 1-3)" \
        "$(printf 'model\tstatus\tresult\na.gltf\t0\t%s\nhang.gltf\t124\t(stopped at the time limit of 1 s)\nz.gltf\t0\t%s' \
            "$export_succeeded_text" "$export_succeeded_text")"
    expect_match "summary" "$err" '2 converted, 1 timed out'
    ! kill -0 "$(<hang-pid)" 2>/dev/null || fail "the hanging converter still runs"
}

# A run stopped by a signal finishes the model in hand, writes the report of what it finished, and the
# next run converts the rest.
case_interruption() {
    local model
    for model in a b c-slow d e; do add_cube "$model.gltf"; done
    GLTF2OBJ=$stub "$batch" --jobs 1 src out 2>stderr &
    local pid=$!
    for _ in $(seq 600); do [ -e slow-started ] && break; sleep 0.1; done
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    expect_eq "status after SIGTERM" "$status" 143
    expect_eq "report of the finished models" "$(cut -f 1-2 out/report.tsv)" \
        "$(printf 'model\tstatus\na.gltf\t0\nb.gltf\t0\nc-slow.gltf\t0')"
    expect_match "summary" "$(<stderr)" '3 converted, 2 not run \(interrupted\)'
    [ -e out/d.obj ] && fail "a model was started after the stop request"
    converted_models >/dev/null
    run_batch src out
    expect_eq "resumed run: status" "$status" 0
    expect_eq "resumed run converts the rest" "$(converted_models)" $'d.gltf\ne.gltf'
    expect_eq "resumed run: report" "$(cut -f 1-2 out/report.tsv | tail -n +2 | tr '\n' ' ')" \
        $'a.gltf\t0 b.gltf\t0 c-slow.gltf\t0 d.gltf\t0 e.gltf\t0 '

    # A second stop request ends the models in hand at once, converter included.
    add_cube later/hang.gltf
    GLTF2OBJ=$stub "$batch" src/later out-later 2>stderr &
    pid=$!
    for _ in $(seq 600); do [ -s hang-pid ] && break; sleep 0.1; done
    kill -TERM "$pid"
    sleep 0.5
    kill -TERM "$pid"
    wait "$pid"
    expect_eq "status after two SIGTERMs" "$?" 143
    ! kill -0 "$(<hang-pid)" 2>/dev/null || fail "the converter in hand still runs"
    expect_eq "report after two SIGTERMs" "$(<out-later/report.tsv)" "$header"
}

# The batch's own conversion (the default) converts every model as the converter run once per model
# does: the same files, report rows and status, on this machine and through GNU parallel's machines.
case_own_conversion_as_the_converter() {
    add_cube "a/b/cube.gltf"
    mkdir -p src/img "src/sp ace" && cp "$fixtures/embedded_images.gltf" src/img/embedded.gltf
    cp "$fixtures/lone_triangle.gltf" "src/sp ace/"$'new\nline.gltf'
    cp "$fixtures/lone_triangle.gltf" src/unwritable.gltf
    printf '{' >src/broken.gltf
    local folder
    for folder in by-process by-batch by-machines; do mkdir -p "$folder/unwritable.obj"; done  # the export fails
    GLTF2OBJ=$real_converter "$batch" src by-process 2>/dev/null
    local expected_status=$?
    printf ':\n' >logins  # through GNU parallel's quoting for other machines
    for folder in by-batch by-machines; do
        local options=()
        [ "$folder" = by-machines ] && options=(--sshloginfile logins)
        run_own_batch "${options[@]}" src "$folder"
        expect_eq "$folder: status" "$status" "$expected_status"
        expect_eq "$folder: report" "$(cut -f 1-3,5-6 "$folder/report.tsv")" "$(cut -f 1-3,5-6 by-process/report.tsv)"
        expect_match "$folder: every outcome" "$(cut -f 2 "$folder/report.tsv" | sort -u | tr '\n' ' ')" '^0 2 3 status $'
        diff -r -x report.tsv by-process "$folder" >&2 || fail "$folder: other files than the converter's"
        [ "$(find "$folder" -name '.*' | wc -l)" = 0 ] || fail "$folder: temporary files left: $(find "$folder" -name '.*')"
    done
}

# Each row counts exactly the files its model's conversion wrote: the images the converter makes
# (metallic, roughness and base colour maps) and those it names NAME-1.EXT beside a file it must keep,
# never a file of another model whose names begin alike (m.gltf makes m_metallic_0.png) nor a file that
# was there before. Models whose names can collide so never convert at once.
case_image_counts() {
    mkdir -p src/set ref/set out/set
    cp "$fixtures/pbr_materials.gltf" src/set/m.gltf
    cp "$fixtures/pbr_materials.gltf" src/set/m_metallic.gltf
    cp "$fixtures/embedded_images.gltf" src/set/embedded.gltf
    cp "$fixtures/lone_triangle.gltf" src/set/plain.gltf
    printf 'a file of the user' | tee ref/set/embedded_0.png >out/set/embedded_0.png
    local model expected="" before count bytes
    for model in embedded m m_metallic plain; do  # in the batch's order, one at a time as with --jobs 1
        before=$(ls ref/set)
        "$real_converter" --ImportFile "src/set/$model.gltf" --ExportFile "ref/set/$model.obj" >/dev/null
        local made=()
        mapfile -t made < <(comm -13 <(printf '%s\n' "$before") <(ls ref/set) | grep -v '\.obj$\|\.mtl$')
        count=${#made[@]}
        bytes=$( ((count == 0)) && echo 0 || (cd ref/set && cat -- "${made[@]}" | wc -c))
        expected+="set/$model.gltf"$'\t'"$count"$'\t'"$bytes"$'\n'
    done
    local listing
    listing=$(ls ref/set)
    [[ $listing == *embedded_0-1.png* && $listing == *m_base_colour_* && $listing == *m_metallic_0.png* ]] ||
        fail "the fixtures no longer make the images this case is about: $listing"
    run_own_batch --jobs 1 src out
    expect_eq "status" "$status" 0
    expect_eq "images and their bytes" "$(tail -n +2 out/report.tsv | cut -f 1,7,8)" "${expected%$'\n'}"
    diff -r -x report.tsv ref out >&2 || fail "the batch wrote other files than the converter"
    # Two at a time, m.gltf and m_metallic.gltf still convert one after the other: converted at once, the
    # one that committed second found its name taken and failed, in most runs.
    local run
    for run in 1 2 3 4 5; do
        mkdir -p "two-$run/set" && cp out/set/embedded_0.png "two-$run/set/"
        run_own_batch --jobs 2 src "two-$run"
        expect_eq "two at a time, run $run: status" "$status" 0
        diff -r -x report.tsv ref "two-$run" >&2 || fail "two at a time, run $run: other files than the converter's"
    done
}

# A machine's share of the models, run by hand as GNU parallel runs it: the records on standard output,
# nothing started once the stop file exists, and bad arguments refused.
case_share_alone() {
    add_cube m.gltf
    local records
    records=$("$batch" --share src out 0 stop m.gltf nowhere.gltf | tr '\0' '|')
    expect_match "records" "$records" "^m.gltf\\|0\\|$export_succeeded\\|[0-9]+\\.[0-9]{3}\\|[0-9]+\\|[0-9]+\\|0\\|0\\|nowhere.gltf\\|2\\|$import_failed\\|[0-9]+\\.[0-9]{3}\\|\\|\\|\\|\\|$"
    mkdir ref && "$real_converter" --ImportFile src/m.gltf --ExportFile ref/m.obj >/dev/null
    diff -r out ref >&2 || fail "the share wrote other files than the converter"
    : >stop
    expect_eq "stop file: no record" "$("$batch" --share src out2 0 stop m.gltf | wc -c)" 0
    [ ! -e out2 ] || fail "a model was started although the stop file exists"
    local args
    for args in "" "src out" "src out 1m stop m.gltf" "src out -1 stop m.gltf"; do
        # shellcheck disable=SC2086  # the arguments are plain words
        "$batch" --share $args >/dev/null 2>&1
        expect_eq "arguments '$args': status" "$?" 2
    done
}

# A model whose library process is held still is stopped at the batch's time limit and reported as the
# converter run under timeout(1) was; the batch then goes on with the next model.
case_own_time_limit() {
    mkdir src
    python3 "$top/bench/make_sphere.py" 100000 src/held.gltf >/dev/null || exit 1
    cp "$fixtures/lone_triangle.gltf" src/next.gltf
    "$batch" --share src out 1 stop held.gltf next.gltf >records &
    local pid=$! library=""
    for _ in $(seq 1000); do library=$(pgrep -P "$pid") && break; sleep 0.01; done
    kill -STOP "$library" || fail "no library process to hold"
    wait "$pid"
    expect_eq "share status" "$?" 0
    expect_match "records" "$(tr '\0' '|' <records)" \
        "^held.gltf\\|124\\|\\(stopped at the time limit of 1 s\\)\\|[0-9.]+\\|\\|\\|\\|\\|next.gltf\\|0\\|$export_succeeded\\|[0-9.|]+$"
    expect_eq "files written" "$(cd out && find . -type f | sort | tr '\n' ' ')" "./next.mtl ./next.obj "
    ! kill -0 "$library" 2>/dev/null || fail "the held library process still exists"
}

# A stop request ends the batch after the models in hand: the workers start no new model, the report
# lists what was finished, nothing temporary is left, and the next run converts the rest.
case_own_interruption() {
    local i
    mkdir src
    for ((i = 0; i < 100; i++)); do cp "$fixtures/lone_triangle.gltf" "src/m$i.gltf"; done
    env -u GLTF2OBJ "$batch" --jobs 1 src out 2>stderr &
    local pid=$!
    for _ in $(seq 600); do [ -n "$(find out -name '*.obj' 2>/dev/null | head -1)" ] && break; sleep 0.05; done
    kill -TERM "$pid"
    wait "$pid"
    expect_eq "status after SIGTERM" "$?" 143
    local finished
    finished=$(tail -n +2 out/report.tsv | wc -l)
    [ "$finished" -ge 1 ] && [ "$finished" -lt 100 ] || fail "$finished models finished, expected some but not all"
    expect_eq "each one reported converted" "$(tail -n +2 out/report.tsv | cut -f 2 | sort -u)" 0
    expect_eq "an OBJ for each reported" "$(find out -name '*.obj' | wc -l)" "$finished"
    expect_eq "nothing temporary left" "$(find out -name '.*')" ""
    run_own_batch src out
    expect_eq "resumed run: status" "$status" 0
    expect_match "resumed run converts the rest" "$err" "100 converted; $((100 - finished)) run now, $finished done earlier"
}

# The processes that still carry the batch PID's mark in their environment: its workers and their
# library processes.
processes_of_batch() {
    grep -lsa "GLTF2OBJ_BATCH_WORKER=$1" /proc/[0-9]*/environ | cut -d/ -f3
}
wait_until_gone() {  # wait_until_gone DESCRIPTION PID...: fails when any PID still runs after 5 s
    local description=$1 pid
    shift
    for _ in $(seq 100); do
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && break; done
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    fail "$description: still running: $*"
}

# A batch killed outright (SIGKILL) takes every process it started with it: its workers, their library
# processes and a converter named by GLTF2OBJ, and through GNU parallel the shares of the models; the
# next run finishes the work and leaves nothing temporary.
case_killed_batch() {
    local i
    mkdir src
    for ((i = 0; i < 400; i++)); do cp "$fixtures/lone_triangle.gltf" "src/m$i.gltf"; done
    env -u GLTF2OBJ "$batch" --jobs 2 src out 2>/dev/null &
    local pid=$!
    for _ in $(seq 600); do [ "$(find out -name '*.obj' 2>/dev/null | wc -l)" -ge 20 ] && break; sleep 0.02; done
    local started
    mapfile -t started < <(processes_of_batch "$pid")
    [ "${#started[@]}" -ge 2 ] || fail "no workers found before the kill"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    wait_until_gone "workers and library processes" "${started[@]}"
    local written
    written=$(find out -name '*.obj' | wc -l)
    sleep 0.5
    expect_eq "nothing converted after the kill" "$(find out -name '*.obj' | wc -l)" "$written"
    run_own_batch src out
    expect_eq "next run: status" "$status" 0
    expect_eq "next run: an OBJ per model" "$(find out -name '*.obj' | wc -l)" 400
    expect_eq "next run: nothing temporary left" "$(find out -name '.*')" ""

    add_cube later/hang.gltf
    printf ':\n' >logins
    local way hang
    for way in batch parallel-batch parallel; do
        rm -f hang-pid
        local options=()
        [ "$way" != batch ] && options=(--sshloginfile logins)
        GLTF2OBJ=$stub "$batch" "${options[@]}" src/later "out-$way" 2>/dev/null &
        pid=$!
        for _ in $(seq 600); do [ -s hang-pid ] && break; sleep 0.05; done
        hang=$(<hang-pid)
        if [ "$way" = parallel ]; then
            kill -KILL "$(pgrep -x -P "$pid" parallel || pgrep -P "$pid")"
            wait "$pid"
            expect_eq "$way: the batch's status once GNU parallel is killed" "$?" 1
        else
            kill -KILL "$pid"
            wait "$pid" 2>/dev/null
        fi
        wait_until_gone "$way: the converter" "$hang"
    done
}

# Bad arguments and folders: a clear message, status 2, and nothing written.
case_bad_arguments() {
    add_cube m.gltf
    ln -s src link
    local rows=(
        "missing source|nowhere out|SOURCE_DIR 'nowhere' is not a folder"
        "output inside source|src src/out|OUTPUT_DIR 'src/out' is inside SOURCE_DIR 'src'"
        "output is source|src src/.|is inside SOURCE_DIR"
        "output inside source through a link|src link/out|is inside SOURCE_DIR"
        "source through a link, output inside|link src/out|is inside SOURCE_DIR"
        "one folder only|src|Usage: gltf2obj-batch"
        "unknown option|--job 2 src out|unknown option '--job'"
        "time limit not a number|--timeout 1m src out|--timeout takes whole seconds"
        "unreadable login file|--sshloginfile nowhere src out|cannot read the login file"
    )
    local row description args message
    for row in "${rows[@]}"; do
        IFS='|' read -r description args message <<<"$row"
        # shellcheck disable=SC2086  # the arguments are plain words
        run_batch $args
        expect_eq "$description: status" "$status" 2
        [[ $err == *"$message"* ]] || fail "$description: message '$message' not in: $err"
        [ -z "$(find . -name report.tsv -o -name out)" ] || fail "$description: something was written"
    done
}

# A full disk: the models fail, the report is kept elsewhere and says so, and the next run with space
# converts them all.
case_full_disk() {
    [ "$(id -u)" = 0 ] || { echo "mounting a small file system to fill needs root" >&2; exit 77; }
    add_cube a.gltf
    add_cube b/c.gltf
    mkdir disk
    mount -t tmpfs -o size=64k tmpfs disk || { echo "cannot mount a tmpfs here" >&2; exit 77; }
    trap 'umount "$scratch/disk"; rm -rf -- "$scratch"' EXIT
    mkdir disk/out
    head -c 1M /dev/zero >disk/filler 2>/dev/null
    run_batch src disk/out
    expect_eq "status" "$status" 1
    expect_match "message" "$err" "cannot write .*/disk/out/report.tsv; the report is kept at /"
    local kept=${err##*the report is kept at }
    kept=${kept%%$'\n'*}
    expect_eq "kept report" "$(cut -f 1-3 "$kept" 2>&1)" \
        "$(printf 'model\tstatus\tresult\na.gltf\t3\t%s\nb/c.gltf\t3\t%s' "$export_failed_text" "$export_failed_text")"
    rm -rf -- "$(dirname -- "$kept")"
    expect_eq "nothing half-written" "$(find disk -type f | sort | tr '\n' ' ')" "disk/filler "
    rm disk/filler
    converted_models >/dev/null
    run_batch src disk/out
    expect_eq "with space: status" "$status" 0
    expect_eq "with space: report" "$(cut -f 1-2 disk/out/report.tsv | tail -n +2 | tr '\n' ' ')" $'a.gltf\t0 b/c.gltf\t0 '
}

# On a terminal: the batch draws a progress bar, and scripts/convert shows the result line in the
# terminal's encoding; piped, scripts/convert passes the converter's bytes unchanged.
case_terminal() {
    add_cube m.gltf
    local shown
    shown=$(GLTF2OBJ=$stub script -qec "'$batch' src out" /dev/null)
    expect_match "progress bar" "$shown" '100%'
    export GLTF2OBJ=$real_converter
    local args="--ImportFile src/m.gltf --ExportFile m.obj"
    local row encoding line
    for row in "C.UTF-8|$export_succeeded_text" "C|$export_succeeded_text"; do
        IFS='|' read -r encoding line <<<"$row"
        shown=$(LC_ALL=$encoding script -qec "'$top/scripts/convert' $args" /dev/null)
        expect_eq "scripts/convert on a terminal in locale $encoding" "${shown%$'\r'}" "$line"
    done
    expect_eq "scripts/convert piped" "$("$top/scripts/convert" $args; printf x)" "$export_succeeded"$'\nx'
    shown=$(LC_ALL=C.UTF-8 script -qec "'$top/scripts/convert' --ImportFile src/m.txt --ExportFile m.obj; echo \" \$?\"" /dev/null)
    expect_eq "scripts/convert on a terminal keeps the status" "$(tr -d '\r' <<<"$shown")" "$input_not_gltf_text
 1"
}

# The third-party models: one row per model, each converted one's OBJ of the size reported, and a second
# run retries only the models that failed.
case_testdata() {
    [ -d "$testdata/valid" ] || { echo "no test data" >&2; exit 77; }
    ln -s "$testdata/valid" src
    run_batch src out
    local models
    models=$(cd src/ && find . -name '*.gltf' -printf '%P\n' | LC_ALL=C sort)
    expect_eq "one row per model" "$(tail -n +2 out/report.tsv | cut -f 1)" "$models"
    local model row_status result obj mtl failed=""
    while IFS=$'\t' read -r model row_status result _ obj mtl _; do
        case $row_status in
            0) [ "$result" = "$export_succeeded_text" ] && [ "$(stat -c %s "out/${model%.gltf}.obj")" = "$obj" ] &&
                   [ "$(stat -c %s "out/${model%.gltf}.mtl")" = "$mtl" ] || fail "row of $model" ;;
            2 | 3) failed+="$model"$'\n' ;;
            *) fail "$model: status $row_status" ;;
        esac
    done < <(tail -n +2 out/report.tsv)
    converted_models >/dev/null
    run_batch src out
    expect_eq "second run retries only the failed" "$(converted_models)" "${failed%$'\n'}"
}

"case_$test_case"
finish
