#!/bin/bash
# The Windows build of the converter, run under an emulator (Wine) from the build machine: its options and
# messages, the bytes it writes against the Linux build's, crashes inside the library's process, names in
# the Chinese code page, long paths, a commit that cannot finish or must wait, and the names only Windows
# reads specially (devices, streams, other spellings of the model's files). Status 77 is a skip.
#
# windows_test.sh CASE EMULATOR GLTF2OBJ_EXE SOURCE_DIR TESTDATA LINUX_GLTF2OBJ CRASHING_EXE HOLD_FILE_EXE
set -u
case_name=$1
read -ra emulator <<<"$2"
exe=$3
source_dir=$4
testdata=$5
linux_binary=$6
crashing_exe=$7
hold_file_exe=$8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The result lines, as GBK bytes and ending as a Windows console program's lines end.
ok=$'\xCE\xC4\xBC\xFE\xD0\xB4\xB3\xF6\xB3\xC9\xB9\xA6\r\n'                   # 文件写出成功
input_malformed=$'\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3\r\n'  # 读入文件格式有误
input_not_gltf=$'\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7.gltf\xB8\xF1\xCA\xBD\r\n'  # 读入文件不是.gltf格式
output_malformed=$'\xD0\xB4\xB3\xF6\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3\r\n'  # 写出文件格式有误
output_not_obj=$'\xD0\xB4\xB3\xF6\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7.obj\xB8\xF1\xCA\xBD\r\n'  # 写出文件不是.obj格式
import_failed=$'\xCE\xC4\xBC\xFE\xB6\xC1\xC8\xEB\xCA\xA7\xB0\xDC\r\n'        # 文件读入失败
export_failed=$'\xD0\xB4\xB3\xF6\xBA\xAF\xCA\xFD\xCA\xA7\xB0\xDC\r\n'        # 写出函数失败

# Runs the program under the emulator in the current folder; sets out, err and status.
run() {
    local program=$1
    shift
    "${emulator[@]}" "$program" "$@" >"$work/.out" 2>"$work/.err" </dev/null
    status=$?
    out=$(cat "$work/.out"; printf x)
    out=${out%x}
    err=$(cat "$work/.err"; printf x)
    err=${err%x}
}

expect() {  # NAME EXPECTED_OUT EXPECTED_ERR EXPECTED_STATUS
    [[ $out == "$2" ]] || fail "$1: standard output $(printf %q "$out"), expected $(printf %q "$2")"
    [[ $err == "$3" ]] || fail "$1: standard error $(printf %q "$err"), expected $(printf %q "$3")"
    [[ $status == "$4" ]] || fail "$1: status $status, expected $4"
}

files_here() {
    find . -mindepth 1 -maxdepth 2 ! -name '.out' ! -name '.err' -printf '%P\n' | sort | tr '\n' ' '
}

cube=$source_dir/examples/cube/cube.gltf

options() {
    # name | arguments (one a line) | configuration file or - | out | err | status | files afterwards
    local rows=(
        "NoArguments||-|$input_malformed||1|"
        "BothNames|--ImportFile
$cube
--ExportFile
out.obj|-|$ok||0|out.mtl out.obj "
        "NotGltf|--ImportFile
model.txt
--ExportFile
out.obj|-|$input_not_gltf||1|"
        "BareObj|--ImportFile
$cube
--ExportFile
.obj|-|$output_malformed||1|"
        "NotObj|--ImportFile
$cube
--ExportFile
out.txt|-|$output_not_obj||1|"
        "MissingModel|--ImportFile
m.gltf
--ExportFile
m.obj|-|$import_failed||2|"
        "MissingFolder|--ImportFile
$cube
--ExportFile
absent/out.obj|-|$export_failed||3|"
        "NamesAreCaseSensitive|--importfile
$cube
--ExportFile
out.obj|-|$input_malformed|error: unrecognised option '--importfile'"$'\r\n'"|1|"
        "CfgSuppliesNames|--cfg
run.cfg|ImportFile=$cube
ExportFile=out.obj
|$ok||0|out.mtl out.obj run.cfg "
        "CfgInvalidLine|--cfg
run.cfg
--ImportFile
$cube
--ExportFile
out.obj|garbage
|$ok|error: the options configuration file contains an invalid line 'garbage'"$'\r\n'"|0|out.mtl out.obj run.cfg "
    )
    local row name args cfg want_out want_err want_status want_files
    for row in "${rows[@]}"; do
        IFS='|' read -r -d '' name args cfg want_out want_err want_status want_files <<<"$row"
        want_files=${want_files%$'\n'}
        rm -rf "$work/case" && mkdir "$work/case" && cd "$work/case" || exit 1
        [[ $cfg == - ]] || printf '%s' "$cfg" >run.cfg
        local argv=()
        [[ -z $args ]] || mapfile -t argv <<<"$args"
        run "$exe" "${argv[@]}"
        expect "$name" "$want_out" "$want_err" "$want_status"
        [[ $(files_here) == "$want_files" ]] || fail "$name: files '$(files_here)', expected '$want_files'"
        cd "$work" || exit 1
    done
}

# Every valid model of the shared test data: the same line and status as the Linux build, and the same
# bytes in every file written.
testdata() {
    [[ -x $linux_binary ]] || { echo "no Linux build to compare with"; exit 77; }
    local folder model name
    for folder in "$testdata"/valid/*/; do
        name=$(basename "$folder")
        [[ $name == BlenderGpuInstancing ]] && continue  # 7.6 million triangles: the Linux suite's release sweep
        model=$(find "$folder" -name '*.gltf' -type f | sort | head -n 1)
        [[ -n $model ]] || continue
        # Names reach the program in the ANSI code page, which cannot spell every name (UnicodeTest's
        # emoji): such a model cannot be named on a Windows command line.
        LC_ALL=C grep -q '[^ -~]' <<<"$model" && continue
        mkdir -p "$work/linux/$name" "$work/windows/$name"
        (cd "$work/linux" && "$linux_binary" --ImportFile "$model" --ExportFile "$name/m.obj" >"$work/.linux" 2>/dev/null)
        local linux_status=$?
        cd "$work/windows" || exit 1
        run "$exe" --ImportFile "$model" --ExportFile "$name/m.obj"
        cd "$work" || exit 1
        local linux_line
        linux_line=$(cat "$work/.linux")
        [[ $status == "$linux_status" ]] || fail "$name: status $status, the Linux build's $linux_status"
        [[ $out == "$linux_line"$'\r\n' ]] || fail "$name: line $(printf %q "$out")"
        diff -r "$work/linux/$name" "$work/windows/$name" >/dev/null || fail "$name: files differ"
        rm -rf "$work/linux/$name" "$work/windows/$name"
    done
}

# A crash inside the library's process ends the run with its line and status, never a dialog, and leaves
# no file; a scene deep enough to overflow an ordinary stack converts.
crashes() {
    mkdir case && cd case || exit 1
    ln -s "$source_dir/examples/cube" abort
    ln -s "$source_dir/examples/cube" overflow
    local name
    for name in abort overflow; do
        run "$crashing_exe" --ImportFile "$name/cube.gltf" --ExportFile out.obj
        # Wine itself reports a stack overflow on the Unix side's standard error, past the null device the
        # library's process writes to; Windows does not.
        err=$(printf '%s' "$err" | grep -v '^wine: ' ; printf x)
        err=${err%x}
        expect "$name" "$import_failed" "" 2
        [[ $(files_here) == "abort overflow " ]] || fail "$name: files '$(files_here)'"
    done
    if [[ -f $testdata/invalid/crashers/deep_nodes_30000.gltf ]]; then
        run "$exe" --ImportFile "$testdata/invalid/crashers/deep_nodes_30000.gltf" --ExportFile deep.obj
        expect deep_nodes "$ok" "" 0
    fi
}

# A model and folder named in Chinese, given in the Chinese code page (the emulator hands the program
# the UTF-8 names of this shell as GBK bytes under a Chinese locale).
chinese() {
    locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' || { echo "locale zh_CN.UTF-8 not generated"; exit 77; }
    mkdir -p 桌面/测试 && cp "$source_dir"/examples/cube/* 桌面/测试/ && mv 桌面/测试/cube.gltf 桌面/测试/模型.gltf
    LC_ALL=zh_CN.UTF-8 run "$exe" --ImportFile '桌面/测试/模型.gltf' --ExportFile '桌面/测试/模型.obj'
    expect chinese "$ok" "" 0
    [[ -f 桌面/测试/模型.obj && -f 桌面/测试/模型.mtl ]] || fail "chinese: output not written under its name"
    # The OBJ names its material library with the bytes it was given: GBK, as a Chinese viewer reads it.
    grep -q $'^mtllib \xC4\xA3\xD0\xCD.mtl' 桌面/测试/模型.obj || fail "chinese: mtllib line"
}

# Output paths and a configuration file's path longer than MAX_PATH (260 characters).
long_paths() {
    local folder=.
    for _ in 1 2 3 4 5 6; do folder=$folder/a-folder-name-of-fifty-characters-to-make-it-long-xx; done
    mkdir -p "$folder"
    run "$exe" --ImportFile "$cube" --ExportFile "$folder/a-long-output-name.obj"
    expect long_paths "$ok" "" 0
    [[ -f $folder/a-long-output-name.obj && -f $folder/a-long-output-name.mtl ]] || fail "long_paths: output"
    # A configuration file that far down, naming an output there.
    printf 'ImportFile=%s\nExportFile=%s\n' "$cube" "$folder/from-configuration.obj" >"$folder/run.cfg"
    run "$exe" --cfg "$folder/run.cfg"
    expect long_paths_configuration "$ok" "" 0
    [[ -f $folder/from-configuration.obj ]] || fail "long_paths: output named by the configuration file"
}

# hold_in_old_output FILE UNTIL [MS]: writes an old out.obj and out.mtl into the current folder and starts
# hold_file on FILE, holding it until a file named UNTIL appears (and MS milliseconds after); sets holder.
# Fails, with the holder ended, when the file did not get held.
hold_in_old_output() {
    printf 'old obj\n' >out.obj
    printf 'old mtl\n' >out.mtl
    "${emulator[@]}" "$hold_file_exe" "$@" >held 2>/dev/null &
    holder=$!
    for _ in $(seq 1 600); do grep -q held held 2>/dev/null && break; sleep 0.1; done
    grep -q held held && return 0
    touch release
    wait "$holder"
    return 1
}

# The material library cannot be replaced (another program holds it open) after the OBJ was: the OBJ is put
# back, both old files stay as they were, and nothing temporary is left.
interrupted_commit() {
    mkdir case && cd case || exit 1
    local holder
    hold_in_old_output out.mtl release || { fail "interrupted_commit: the file was not held"; return; }
    run "$exe" --ImportFile "$cube" --ExportFile out.obj
    touch release
    wait "$holder"
    expect interrupted_commit "$export_failed" "" 3
    [[ $(cat out.obj) == "old obj" && $(cat out.mtl) == "old mtl" ]] || fail "interrupted_commit: old files changed"
    [[ $(files_here) == "held out.mtl out.obj release " ]] || fail "interrupted_commit: files '$(files_here)'"
}

# Another program holds the OBJ open while the run commits: held all along, the run ends with 写出函数失败
# after a short wait and leaves both old files and nothing temporary; let go a moment after the export
# staged its files, the commit waits for it and succeeds.
held_outputs() {
    local row name until more want_out want_status holder
    # name | the holder lets go once this appears | then after ms | line | status
    for row in "HeldThroughout|release|0|export_failed|3" "LetGoDuringCommit|.gltf2obj-*.tmp|100|ok|0"; do
        IFS='|' read -r name until more want_out want_status <<<"$row"
        rm -rf "$work/case" && mkdir "$work/case" && cd "$work/case" || exit 1
        hold_in_old_output out.obj "$until" "$more" || { fail "$name: the file was not held"; continue; }
        run "$exe" --ImportFile "$cube" --ExportFile out.obj
        touch release
        wait "$holder"
        expect "$name" "${!want_out}" "" "$want_status"
        if [[ $want_status == 0 ]]; then
            grep -q '^newmtl ' out.mtl || fail "$name: the MTL was not replaced"
            grep -q '^mtllib out.mtl' out.obj || fail "$name: the OBJ was not replaced"
        else
            [[ $(cat out.obj) == "old obj" && $(cat out.mtl) == "old mtl" ]] || fail "$name: old files changed"
        fi
        [[ $(files_here) == "held out.mtl out.obj release " ]] || fail "$name: files '$(files_here)'"
        cd "$work" || exit 1
    done
}

# A model m.gltf (the example cube) whose buffer is named $1 in the glTF and $2 (by default the same) in the
# folder.
model_with_buffer() {
    sed "s|\"uri\": \"cube.bin\"|\"uri\": \"$1\"|" "$source_dir/examples/cube/cube.gltf" >m.gltf
    cp "$source_dir/examples/cube/cube.bin" "${2:-$1}"
    cp "$source_dir/examples/cube/checker.png" .
}

# The same model whose buffer long-material-name.mtl is named in the glTF by its 8.3 short name, as the
# emulator's file system makes it up.
model_with_short_buffer_name() {
    model_with_buffer long-material-name.mtl
    local short
    short=$("${emulator[@]}" cmd /c dir /x long-material-name.mtl 2>/dev/null | tr -d '\r' \
        | awk '$NF == "long-material-name.mtl" && NF >= 2 { print $(NF - 1) }')
    [[ $short == *~* ]] || fail "no short name for long-material-name.mtl"
    sed -i "s|\"uri\": \"long-material-name.mtl\"|\"uri\": \"$short\"|" m.gltf
}

# Names that Windows reads as devices or streams are neither read nor written, and the model's own files are
# told by identity, not by name: no output replaces one whatever spelling leads to it. Every file the case
# made stays as it was.
hostile_names() {
    # name | setup | model | output | line | status | files afterwards (in any order)
    local rows=(
        "DeviceObj|model_with_buffer cube.bin|m.gltf|nul.obj|export_failed|3|checker.png cube.bin m.gltf "
        "DeviceObjAnyCase|model_with_buffer cube.bin|m.gltf|Com1.obj|export_failed|3|checker.png cube.bin m.gltf "
        "DeviceObjWithExtensions|model_with_buffer cube.bin|m.gltf|aux.tar.obj|export_failed|3|checker.png cube.bin m.gltf "
        "DeviceObjTrailingSpace|model_with_buffer cube.bin|m.gltf|LPT9 .obj|export_failed|3|checker.png cube.bin m.gltf "
        "DeviceFolder|model_with_buffer cube.bin; mkdir con|m.gltf|con/o.obj|export_failed|3|checker.png con cube.bin m.gltf "
        "DeviceModel|model_with_buffer cube.bin; mv m.gltf con.gltf|con.gltf|o.obj|import_failed|2|checker.png con.gltf cube.bin "
        "DeviceBuffer|model_with_buffer nul.bin|m.gltf|o.obj|import_failed|2|checker.png m.gltf nul.bin "
        "DeviceBufferInFolder|mkdir d; model_with_buffer d/prn.x.bin|m.gltf|o.obj|import_failed|2|checker.png d d/prn.x.bin m.gltf "
        "StreamObj|model_with_buffer cube.bin|m.gltf|o.obj:s.obj|export_failed|3|checker.png cube.bin m.gltf "
        "StreamOfOtherFile|model_with_buffer cube.bin|m.gltf|ob:s.obj|export_failed|3|checker.png cube.bin m.gltf "
        "StreamBuffer|model_with_buffer cube.bin:s cube.bin|m.gltf|o.obj|import_failed|2|checker.png cube.bin m.gltf "
        "StreamBufferMainData|model_with_buffer 'cube.bin::\$DATA' cube.bin|m.gltf|o.obj|import_failed|2|checker.png cube.bin m.gltf "
        "OwnFileOtherCase|model_with_buffer O.MTL o.mtl|m.gltf|o.obj|export_failed|3|checker.png m.gltf o.mtl "
        "OwnFileOtherCaseOnDisk|model_with_buffer o.mtl O.MTL|m.gltf|o.obj|export_failed|3|O.MTL checker.png m.gltf "
        "OwnFileShortName|model_with_short_buffer_name|m.gltf|long-material-name.obj|export_failed|3|checker.png long-material-name.mtl m.gltf "
        "OwnFileTrailingDot|model_with_buffer o.mtl. o.mtl|m.gltf|o.obj|import_failed|2|checker.png m.gltf o.mtl "
        "OwnFileTrailingSpace|model_with_buffer 'o.mtl ' o.mtl|m.gltf|o.obj|import_failed|2|checker.png m.gltf o.mtl "
    )
    local row name setup model output want_out want_status want_files
    for row in "${rows[@]}"; do
        IFS='|' read -r name setup model output want_out want_status want_files <<<"$row"
        want_files=$(printf '%s\n' $want_files | sort | tr '\n' ' ')
        rm -rf "$work/case" && mkdir "$work/case" && cd "$work/case" || exit 1
        eval "$setup"
        local before
        before=$(find . -type f -exec md5sum {} + | sort)
        run "$exe" --ImportFile "$model" --ExportFile "$output"
        expect "$name" "${!want_out}" "" "$want_status"
        [[ $(files_here) == "$want_files" ]] || fail "$name: files '$(files_here)', expected '$want_files'"
        [[ $(find . -type f -exec md5sum {} + | sort) == "$before" ]] \
            || fail "$name: a file changed"
        cd "$work" || exit 1
    done
    # A texture named as a device is not opened either; as any texture outside the folder, it is left out
    # of the material and the model converts.
    rm -rf "$work/case" && mkdir "$work/case" && cd "$work/case" || exit 1
    model_with_buffer cube.bin
    sed -i 's|"uri": "checker.png"|"uri": "con.png"|' m.gltf
    mv checker.png con.png
    run "$exe" --ImportFile m.gltf --ExportFile o.obj
    expect DeviceTexture "$ok" "" 0
    grep -qi 'con\.png' o.mtl && fail "DeviceTexture: the MTL names con.png"
    cd "$work" || exit 1
}

"$case_name"
[[ $failures == 0 ]]
