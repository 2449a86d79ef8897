#!/bin/bash
# The Windows build of the converter, run under an emulator (Wine) from the build machine: its options and
# messages, the bytes it writes against the Linux build's, crashes inside the library's process, names in
# the Chinese code page and beyond it, configuration files' encodings, another drive, long paths, a commit that cannot finish or must wait, and the names only Windows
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

source "$(dirname -- "${BASH_SOURCE[0]}")/support/test_helpers.sh"
enter_scratch_folder

# The result lines as a Windows console program ends them: NAME_crlf.
for result_line in input_name_malformed input_not_gltf output_name_malformed output_not_obj import_failed \
    export_succeeded export_failed; do
    printf -v "${result_line}_crlf" '%s\r\n' "${!result_line}"
done

# Runs the program under the emulator in the current folder; sets out, err and status.
run() {
    local program=$1
    shift
    "${emulator[@]}" "$program" "$@" >"$scratch/.out" 2>"$scratch/.err" </dev/null
    status=$?
    out=$(cat "$scratch/.out"; printf x)
    out=${out%x}
    err=$(cat "$scratch/.err"; printf x)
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
        "NoArguments||-|$input_name_malformed_crlf||1|"
        "BothNames|--ImportFile
$cube
--ExportFile
out.obj|-|$export_succeeded_crlf||0|out.mtl out.obj "
        "NotGltf|--ImportFile
model.txt
--ExportFile
out.obj|-|$input_not_gltf_crlf||1|"
        "BareObj|--ImportFile
$cube
--ExportFile
.obj|-|$output_name_malformed_crlf||1|"
        "NotObj|--ImportFile
$cube
--ExportFile
out.txt|-|$output_not_obj_crlf||1|"
        "MissingModel|--ImportFile
m.gltf
--ExportFile
m.obj|-|$import_failed_crlf||2|"
        "MissingFolder|--ImportFile
$cube
--ExportFile
absent/out.obj|-|$export_failed_crlf||3|"
        "NamesAreCaseSensitive|--importfile
$cube
--ExportFile
out.obj|-|$input_name_malformed_crlf|error: unrecognised option '--importfile'"$'\r\n'"|1|"
        "CfgSuppliesNames|--cfg
run.cfg|ImportFile=$cube
ExportFile=out.obj
|$export_succeeded_crlf||0|out.mtl out.obj run.cfg "
        "CfgInvalidLine|--cfg
run.cfg
--ImportFile
$cube
--ExportFile
out.obj|garbage
|$export_succeeded_crlf|error: the options configuration file contains an invalid line 'garbage'"$'\r\n'"|0|out.mtl out.obj run.cfg "
    )
    local row name args cfg want_out want_err want_status want_files
    for row in "${rows[@]}"; do
        IFS='|' read -r -d '' name args cfg want_out want_err want_status want_files <<<"$row"
        want_files=${want_files%$'\n'}
        rm -rf "$scratch/case" && mkdir "$scratch/case" && cd "$scratch/case" || exit 1
        [[ $cfg == - ]] || printf '%s' "$cfg" >run.cfg
        local argv=()
        [[ -z $args ]] || mapfile -t argv <<<"$args"
        run "$exe" "${argv[@]}"
        expect "$name" "$want_out" "$want_err" "$want_status"
        [[ $(files_here) == "$want_files" ]] || fail "$name: files '$(files_here)', expected '$want_files'"
        cd "$scratch" || exit 1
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
        mkdir -p "$scratch/linux/$name" "$scratch/windows/$name"
        (cd "$scratch/linux" && "$linux_binary" --ImportFile "$model" --ExportFile "$name/m.obj" >"$scratch/.linux" 2>/dev/null)
        local linux_status=$?
        cd "$scratch/windows" || exit 1
        # Under a UTF-8 locale the emulator hands every name over whole (UnicodeTest's ❤ and ♻ too).
        LC_ALL=C.UTF-8 run "$exe" --ImportFile "$model" --ExportFile "$name/m.obj"
        cd "$scratch" || exit 1
        local linux_line
        linux_line=$(cat "$scratch/.linux")
        [[ $status == "$linux_status" ]] || fail "$name: status $status, the Linux build's $linux_status"
        [[ $out == "$linux_line"$'\r\n' ]] || fail "$name: line $(printf %q "$out")"
        diff -r "$scratch/linux/$name" "$scratch/windows/$name" >/dev/null || fail "$name: files differ"
        rm -rf "$scratch/linux/$name" "$scratch/windows/$name"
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
        expect "$name" "$import_failed_crlf" "" 2
        [[ $(files_here) == "abort overflow " ]] || fail "$name: files '$(files_here)'"
    done
    if [[ -f $testdata/invalid/crashers/deep_nodes_30000.gltf ]]; then
        run "$exe" --ImportFile "$testdata/invalid/crashers/deep_nodes_30000.gltf" --ExportFile deep.obj
        expect deep_nodes "$export_succeeded_crlf" "" 0
    fi
}

need_chinese_locale() {
    locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' || { echo "locale zh_CN.UTF-8 not generated"; exit 77; }
}

# Whether every file that a map_* line of the MTL $1 names exists, read from the MTL's folder.
textures_found() {
    local folder name
    folder=$(dirname "$1")
    while read -r name; do
        [[ $name == /* || $name == [A-Za-z]:/* ]] || name=$folder/$name
        [[ -f $name ]] || return 1
    done < <(sed -n 's/^map_[A-Za-z]* //p' "$1")
}

# A model in 桌面/测试 converted into another Chinese-named folder with a space in its name, under Windows'
# Chinese code page (936): the OBJ and MTL name every file in UTF-8, as the glTF names its own (the
# material library, the texture by its path from the OBJ's folder, the images the converter makes), with
# the bytes of the Linux build.
chinese() {
    need_chinese_locale
    mkdir -p 桌面/测试 '输出 文件' && cp "$source_dir"/examples/cube/* 桌面/测试/ && mv 桌面/测试/cube.gltf 桌面/测试/模型.gltf
    cp "$source_dir/tests/fixtures/pbr_materials.gltf" 桌面/测试/材质.gltf
    LC_ALL=zh_CN.UTF-8 run "$exe" --ImportFile '桌面\测试\模型.gltf' --ExportFile '输出 文件\鸭 子.obj'
    expect chinese "$export_succeeded_crlf" "" 0
    grep -qxF 'mtllib 鸭 子.mtl' '输出 文件/鸭 子.obj' || fail "chinese: mtllib line"
    grep -qxF 'map_Kd ../桌面/测试/checker.png' '输出 文件/鸭 子.mtl' || fail "chinese: texture line"
    LC_ALL=zh_CN.UTF-8 run "$exe" --ImportFile '桌面/测试/材质.gltf' --ExportFile '输出 文件/材质 二.obj'
    expect chinese_made_images "$export_succeeded_crlf" "" 0
    grep -q '^map_Pm 材质 二_metallic_' '输出 文件/材质 二.mtl' || fail "chinese: made image's name"
    local mtl
    for mtl in '输出 文件/鸭 子.mtl' '输出 文件/材质 二.mtl'; do
        iconv -f UTF-8 -t UTF-8 "$mtl" >/dev/null 2>&1 || fail "chinese: $mtl is not UTF-8 throughout"
        textures_found "$mtl" || fail "chinese: a texture of $mtl is not found"
    done
    [[ -x $linux_binary ]] || return 0
    mkdir -p linux/'输出 文件' && cp -r 桌面 linux/
    (cd linux && "$linux_binary" --ImportFile 桌面/测试/模型.gltf --ExportFile '输出 文件/鸭 子.obj' &&
        "$linux_binary" --ImportFile 桌面/测试/材质.gltf --ExportFile '输出 文件/材质 二.obj') >/dev/null
    diff -r linux/'输出 文件' '输出 文件' >/dev/null || fail "chinese: files differ from the Linux build's"
}

# Names that no ANSI code page spells reach the program whole: a model and folder named in Korean with an
# emoji, on a Chinese system, and the shared UnicodeTest (❤ and ♻ in its files' names).
unicode_names() {
    need_chinese_locale
    mkdir '한국어 폴더' && cp "$source_dir"/examples/cube/* '한국어 폴더/' && mv '한국어 폴더/cube.gltf' '한국어 폴더/모델 🦆.gltf'
    LC_ALL=zh_CN.UTF-8 run "$exe" --ImportFile '한국어 폴더/모델 🦆.gltf' --ExportFile '출력 🦆.obj'
    expect korean_and_emoji "$export_succeeded_crlf" "" 0
    grep -qxF 'mtllib 출력 🦆.mtl' '출력 🦆.obj' || fail "korean_and_emoji: mtllib line"
    grep -qxF 'map_Kd 한국어 폴더/checker.png' '출력 🦆.mtl' || fail "korean_and_emoji: texture line"
    # An error line names the option in the code page of the console it is written for.
    LC_ALL=zh_CN.UTF-8 run "$exe" --导入 m.gltf
    expect error_line "$input_name_malformed_crlf" "error: unrecognised option '--"$'\xB5\xBC\xC8\xEB'"'"$'\r\n' 1
    local model=$testdata/valid/UnicodeTest/'Unicode ❤♻ Test.gltf'
    [[ -f $model ]] || return 0
    mkdir unicode
    LC_ALL=zh_CN.UTF-8 run "$exe" --ImportFile "$model" --ExportFile 'unicode/Unicode ❤♻ Test.obj'
    expect unicode_test "$export_succeeded_crlf" "" 0
    grep -q '^map_Kd .*/Unicode ❤♻ Texture\.png$' 'unicode/Unicode ❤♻ Test.mtl' || fail "unicode_test: texture line"
    textures_found 'unicode/Unicode ❤♻ Test.mtl' || fail "unicode_test: the texture is not found"
}

# Configuration files as Windows editors save them, under the Chinese code page: UTF-8 without and with a
# byte order mark, UTF-16 with its mark ("Unicode" in Notepad), and GBK; every line ending in CR LF.
configuration_encodings() {
    need_chinese_locale
    local text
    text=$(printf 'ImportFile=%s\r\nExportFile=输出 鸭子.obj\r\nx' "$cube")
    text=${text%x}
    # name | command that writes run.cfg from $text
    local rows=(
        "Utf8WithoutMark|printf '%s' \"\$text\""
        "Utf8WithMark|printf '\\357\\273\\277%s' \"\$text\""
        "Utf16WithMark|{ printf '\\377\\376'; printf '%s' \"\$text\" | iconv -f UTF-8 -t UTF-16LE; }"
        "CodePage936|printf '%s' \"\$text\" | iconv -f UTF-8 -t GBK"
    )
    local row name write
    for row in "${rows[@]}"; do
        IFS='|' read -r name write <<<"$row"
        rm -rf "$scratch/case" && mkdir "$scratch/case" && cd "$scratch/case" || exit 1
        eval "$write" >run.cfg
        LC_ALL=zh_CN.UTF-8 run "$exe" --cfg run.cfg
        expect "$name" "$export_succeeded_crlf" "" 0
        [[ $(files_here) == "run.cfg 输出 鸭子.mtl 输出 鸭子.obj " ]] || fail "$name: files '$(files_here)'"
        cd "$scratch" || exit 1
    done
}

# The model on another drive than the OBJ (a drive letter the emulator maps to a folder of this test): no
# relative name leads there, and the MTL names the texture by its absolute path.
other_drive() {
    local prefix=${WINEPREFIX:-${TMPDIR:-/tmp}/gltf2obj-wine-$(id -u)}
    [[ -d $prefix/dosdevices ]] || { echo "no emulator prefix with drive letters at $prefix"; exit 77; }
    mkdir -p drive/模型 && cp "$source_dir"/examples/cube/* drive/模型/
    local letter link=
    for letter in m n o p q r s t u v w x y; do
        ln -s "$scratch/drive" "$prefix/dosdevices/$letter:" 2>/dev/null && { link=$prefix/dosdevices/$letter:; break; }
    done
    [[ -n $link ]] || { echo "no free drive letter"; exit 77; }
    # Expanded now: the function's variables are gone when the script exits.
    trap "rm -f '$link'; rm -rf '$scratch'" EXIT
    run "$exe" --ImportFile "$letter:\\模型\\cube.gltf" --ExportFile out.obj
    expect other_drive "$export_succeeded_crlf" "" 0
    local upper=${letter^^}
    grep -qxF "map_Kd $upper:/模型/checker.png" out.mtl || fail "other_drive: texture line $(grep map_Kd out.mtl)"
    # The OBJ on the other drive, the model on the one the emulator maps to the root folder (Z:).
    run "$exe" --ImportFile "$cube" --ExportFile "$letter:\\out.obj"
    expect other_drive_output "$export_succeeded_crlf" "" 0
    grep -qxF "map_Kd Z:$source_dir/examples/cube/checker.png" drive/out.mtl \
        || fail "other_drive_output: texture line $(grep map_Kd drive/out.mtl)"
}

# Output paths and a configuration file's path longer than MAX_PATH (260 characters).
long_paths() {
    local folder=.
    for _ in 1 2 3 4 5 6; do folder=$folder/a-folder-name-of-fifty-characters-to-make-it-long-xx; done
    mkdir -p "$folder"
    run "$exe" --ImportFile "$cube" --ExportFile "$folder/a-long-output-name.obj"
    expect long_paths "$export_succeeded_crlf" "" 0
    [[ -f $folder/a-long-output-name.obj && -f $folder/a-long-output-name.mtl ]] || fail "long_paths: output"
    # A configuration file that far down, naming an output there.
    printf 'ImportFile=%s\nExportFile=%s\n' "$cube" "$folder/from-configuration.obj" >"$folder/run.cfg"
    run "$exe" --cfg "$folder/run.cfg"
    expect long_paths_configuration "$export_succeeded_crlf" "" 0
    [[ -f $folder/from-configuration.obj ]] || fail "long_paths: output named by the configuration file"
    # The model that far down, its buffer and texture read from its folder.
    cp "$source_dir"/examples/cube/* "$folder/"
    run "$exe" --ImportFile "$folder/cube.gltf" --ExportFile model-far-down.obj
    expect long_paths_model "$export_succeeded_crlf" "" 0
    textures_found model-far-down.mtl || fail "long_paths: the texture of the model far down is not found"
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
    expect interrupted_commit "$export_failed_crlf" "" 3
    [[ $(cat out.obj) == "old obj" && $(cat out.mtl) == "old mtl" ]] || fail "interrupted_commit: old files changed"
    [[ $(files_here) == "held out.mtl out.obj release " ]] || fail "interrupted_commit: files '$(files_here)'"
}

# Another program holds the OBJ open while the run commits: held all along, the run ends with 写出函数失败
# after a short wait and leaves both old files and nothing temporary; let go a moment after the export
# staged its files, the commit waits for it and succeeds.
held_outputs() {
    local row name until more want_out want_status holder
    # name | the holder lets go once this appears | then after ms | line | status
    for row in "HeldThroughout|release|0|export_failed_crlf|3" "LetGoDuringCommit|.gltf2obj-*.tmp|100|export_succeeded_crlf|0"; do
        IFS='|' read -r name until more want_out want_status <<<"$row"
        rm -rf "$scratch/case" && mkdir "$scratch/case" && cd "$scratch/case" || exit 1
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
        cd "$scratch" || exit 1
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
        "DeviceObj|model_with_buffer cube.bin|m.gltf|nul.obj|export_failed_crlf|3|checker.png cube.bin m.gltf "
        "DeviceObjAnyCase|model_with_buffer cube.bin|m.gltf|Com1.obj|export_failed_crlf|3|checker.png cube.bin m.gltf "
        "DeviceObjWithExtensions|model_with_buffer cube.bin|m.gltf|aux.tar.obj|export_failed_crlf|3|checker.png cube.bin m.gltf "
        "DeviceObjTrailingSpace|model_with_buffer cube.bin|m.gltf|LPT9 .obj|export_failed_crlf|3|checker.png cube.bin m.gltf "
        "DeviceFolder|model_with_buffer cube.bin; mkdir con|m.gltf|con/o.obj|export_failed_crlf|3|checker.png con cube.bin m.gltf "
        "DeviceModel|model_with_buffer cube.bin; mv m.gltf con.gltf|con.gltf|o.obj|import_failed_crlf|2|checker.png con.gltf cube.bin "
        "DeviceBuffer|model_with_buffer nul.bin|m.gltf|o.obj|import_failed_crlf|2|checker.png m.gltf nul.bin "
        "DeviceBufferInFolder|mkdir d; model_with_buffer d/prn.x.bin|m.gltf|o.obj|import_failed_crlf|2|checker.png d d/prn.x.bin m.gltf "
        "StreamObj|model_with_buffer cube.bin|m.gltf|o.obj:s.obj|export_failed_crlf|3|checker.png cube.bin m.gltf "
        "StreamOfOtherFile|model_with_buffer cube.bin|m.gltf|ob:s.obj|export_failed_crlf|3|checker.png cube.bin m.gltf "
        "StreamBuffer|model_with_buffer cube.bin:s cube.bin|m.gltf|o.obj|import_failed_crlf|2|checker.png cube.bin m.gltf "
        "StreamBufferMainData|model_with_buffer 'cube.bin::\$DATA' cube.bin|m.gltf|o.obj|import_failed_crlf|2|checker.png cube.bin m.gltf "
        "OwnFileOtherCase|model_with_buffer O.MTL o.mtl|m.gltf|o.obj|export_failed_crlf|3|checker.png m.gltf o.mtl "
        "OwnFileOtherCaseOnDisk|model_with_buffer o.mtl O.MTL|m.gltf|o.obj|export_failed_crlf|3|O.MTL checker.png m.gltf "
        "OwnFileShortName|model_with_short_buffer_name|m.gltf|long-material-name.obj|export_failed_crlf|3|checker.png long-material-name.mtl m.gltf "
        "OwnFileTrailingDot|model_with_buffer o.mtl. o.mtl|m.gltf|o.obj|import_failed_crlf|2|checker.png m.gltf o.mtl "
        "OwnFileTrailingSpace|model_with_buffer 'o.mtl ' o.mtl|m.gltf|o.obj|import_failed_crlf|2|checker.png m.gltf o.mtl "
    )
    local row name setup model output want_out want_status want_files
    for row in "${rows[@]}"; do
        IFS='|' read -r name setup model output want_out want_status want_files <<<"$row"
        want_files=$(printf '%s\n' $want_files | sort | tr '\n' ' ')
        rm -rf "$scratch/case" && mkdir "$scratch/case" && cd "$scratch/case" || exit 1
        eval "$setup"
        local before
        before=$(find . -type f -exec md5sum {} + | sort)
        run "$exe" --ImportFile "$model" --ExportFile "$output"
        expect "$name" "${!want_out}" "" "$want_status"
        [[ $(files_here) == "$want_files" ]] || fail "$name: files '$(files_here)', expected '$want_files'"
        [[ $(find . -type f -exec md5sum {} + | sort) == "$before" ]] \
            || fail "$name: a file changed"
        cd "$scratch" || exit 1
    done
    # A texture named as a device is not opened either; as any texture outside the folder, it is left out
    # of the material and the model converts.
    rm -rf "$scratch/case" && mkdir "$scratch/case" && cd "$scratch/case" || exit 1
    model_with_buffer cube.bin
    sed -i 's|"uri": "checker.png"|"uri": "con.png"|' m.gltf
    mv checker.png con.png
    run "$exe" --ImportFile m.gltf --ExportFile o.obj
    expect DeviceTexture "$export_succeeded_crlf" "" 0
    grep -qi 'con\.png' o.mtl && fail "DeviceTexture: the MTL names con.png"
    cd "$scratch" || exit 1
}

"$case_name"
finish
