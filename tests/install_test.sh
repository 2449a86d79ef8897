#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs what was installed: the program on the example model,
# the batch program and man on the manual pages. In CI (CI=true, as
# root) it also builds the Debian package, installs it with dpkg, runs /usr/bin/gltf2obj and removes it.
#   install_test.sh BUILD_DIR PROJECT_DIR SANITIZED ASSIMP_SUBSET
set -uo pipefail
build=$(realpath -- "$1")
top=$(realpath -- "$2")
sanitized=$3
assimp_subset=${4:-0}  # 1: Assimp, Draco and Boost.Program_options are linked in, not depended on
source "$top/tests/support/test_helpers.sh"
enter_scratch_folder

# check_installation PREFIX [PAGE]: the program converts the example as the build's does, the batch
# program converts a folder, and both manual pages (installed under PREFIX unless
# the folder of gltf2obj.1.gz is given) read.
check_installation() {
    local prefix=$1 manual=${2:-$1/share/man/man1/gltf2obj.1.gz}
    local batch_manual=${manual%/*}/gltf2obj-batch.1.gz
    mkdir -p run/reference
    local line status
    line=$("$prefix/bin/gltf2obj" --ImportFile "$top/examples/cube/cube.gltf" --ExportFile run/cube.obj)
    status=$?
    [ "$status:$line" = "0:$export_succeeded" ] || fail "$prefix/bin/gltf2obj: status $status, line '$line'"
    "$build/gltf2obj" --ImportFile "$top/examples/cube/cube.gltf" --ExportFile run/reference/cube.obj >/dev/null
    cmp -s run/cube.obj run/reference/cube.obj || fail "$prefix/bin/gltf2obj wrote another OBJ than the build's"
    env -u GLTF2OBJ PATH=/usr/bin:/bin "$prefix/bin/gltf2obj-batch" "$top/examples" run/batch 2>run/batch.err ||
        fail "$prefix/bin/gltf2obj-batch: $(<run/batch.err)"
    cmp -s run/batch/cube/cube.obj run/reference/cube.obj || fail "$prefix/bin/gltf2obj-batch wrote no OBJ or another one"
    local page
    page=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$manual" 2>/dev/null)
    local expected
    for expected in "gltf2obj - convert a glTF 2.0 model" "--ImportFile" "CONFIGURATION FILE" "$export_succeeded_text" \
        "EXIT STATUS" "Partial files."; do
        [[ $page == *"$expected"* ]] || fail "the manual page lacks '$expected'"
    done
    page=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$batch_manual" 2>/dev/null)
    for expected in "gltf2obj-batch - convert every glTF model" "--sshloginfile" "RESUMING" "STOPPING" \
        "EXIT STATUS"; do
        [[ $page == *"$expected"* ]] || fail "the batch manual page lacks '$expected'"
    done
    rm -rf run
}

cmake --install "$build" --prefix "$scratch/prefix" >install.log 2>&1 || { cat install.log >&2; exit 1; }
installed=$(cd prefix && find . -type f -o -type l | LC_ALL=C sort | tr '\n' ' ')
expected="./bin/gltf2obj ./bin/gltf2obj-batch ./share/man/man1/gltf2obj-batch.1.gz ./share/man/man1/gltf2obj.1.gz "
[ "$installed" = "$expected" ] || fail "installed '$installed', expected '$expected'"
check_installation "$scratch/prefix"

if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ] && [ "$sanitized" != ON ]; then
    (cd "$build" && cpack -G DEB -B "$scratch/package") >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
    package=$(ls "$scratch"/package/gltf2obj_*.deb)
    depends=$(dpkg-deb -f "$package" Depends)
    linked=(libassimp5 libboost-program-options)
    depended_on=(libc6)
    if [ "$assimp_subset" = 1 ]; then
        for library in "${linked[@]}" libdraco; do
            [[ $depends != *"$library"* ]] || fail "the package depends on $library, which is linked in: $depends"
        done
    else
        depended_on+=("${linked[@]}")
    fi
    for library in "${depended_on[@]}"; do
        [[ $depends == *"$library"* ]] || fail "the package does not depend on $library: $depends"
    done
    [[ $(dpkg-deb -f "$package" Recommends) == *parallel* ]] || fail "the package does not recommend parallel"
    dpkg-deb -c "$package" | grep -q "gtest\|_test\|bare_calls" && fail "the package holds test programs"
    # The listing is taken whole first: grep -q stops reading at its match, and pipefail would count the
    # writer's broken pipe as a failure.
    listing=$(dpkg-deb -c "$package")
    for file in bin/gltf2obj-batch man1/gltf2obj-batch.1.gz; do
        grep -q "/$file\$" <<<"$listing" || fail "the package lacks $file"
    done
    dpkg -i "$package" >dpkg.log 2>&1 || { cat dpkg.log >&2; exit 1; }
    manual=/usr/share/man/man1/gltf2obj.1.gz
    # Slim container images tell dpkg not to install manual pages; the page is then read from the package.
    if [ ! -e "$manual" ] && grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
        dpkg-deb -x "$package" unpacked
        manual=$scratch/unpacked/usr/share/man/man1/gltf2obj.1.gz
    fi
    check_installation /usr "$manual"
    dpkg -r gltf2obj >>dpkg.log 2>&1 || fail "dpkg -r: $(<dpkg.log)"
    [ ! -e /usr/bin/gltf2obj ] || fail "/usr/bin/gltf2obj is left after dpkg -r"
else
    echo "the Debian package is built and installed only in CI, as root, from a build without sanitizers"
fi
finish
