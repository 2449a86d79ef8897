# Sourced by the scripts here and by the developers' scripts in tools/: installs what the build needs (when
# missing) and builds into build/.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$top/build"
packages=(g++ cmake make pkg-config libassimp-dev libboost-program-options-dev nlohmann-json3-dev libgtest-dev
          libmimalloc-dev libtinygltf-dev libtinyobjloader-dev libmeshoptimizer-dev
          libdraco-dev libstb-dev zlib1g-dev libseccomp-dev libpng-dev libjpeg62-turbo-dev)
packages+=(parallel scdoc dpkg-dev file man-db)  # batch conversion, the manual page, the Debian package (CPack finds
# the programs to pass to dpkg-shlibdeps with `file`)

install_missing_packages() {
    local missing=()
    for package in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}" >&2
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Debian's shared Assimp, named even so, so that a build folder once configured for the subset comes back.
cmake_options=(-DGLTF2OBJ_ASSIMP_SUBSET=)

# with_assimp_subset: the builds that follow go to build-assimp-subset/ and link the static Assimp with only
# the glTF reader and the OBJ writer, which tools/assimp-subset builds once (bare_calls still links
# Debian's shared library).
with_assimp_subset() {
    build="$top/build-assimp-subset"
    local folder
    folder="$("$top/tools/assimp-subset")"
    cmake_options=(-DGLTF2OBJ_ASSIMP_SUBSET="$folder")
}

# configure_project [CMAKE_OPTION...]: configures $build (a Release build unless an option says otherwise).
configure_project() {
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release "${cmake_options[@]}" "$@" >/dev/null
}

# build_project [CMAKE_OPTION...]: configures and builds every target, the tests included, into $build.
build_project() {
    configure_project "$@"
    cmake --build "$build" -j "$(nproc)" >&2
}

# build_programs TARGET...: configures and builds only the named programs and what they link, so that a
# first conversion does not wait for the tests to be built. CMake's progress lines show how far it is.
build_programs() {
    echo "Building $* in $build (once; later runs start at once)" >&2
    configure_project
    cmake --build "$build" -j "$(nproc)" --target "$@" >&2
}
