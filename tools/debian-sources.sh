# Sourced by the scripts that build libraries from Debian's own source packages (windows-deps,
# assimp-subset): finding which source built an installed package, making `apt-get source` work, and
# fetching a source with Debian's patches applied. The caller defines log and $work.

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# source_of PACKAGE: name=version of the source package that built an installed binary package.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

# The machine's Debian entries (deb822 files and one-line sources.list entries of this release's suites)
# as deb-src entries: the same URIs, suites and components.
debian_suites_as_deb_src() {
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        awk -v release="$codename" '
            function flush(   n, i, s, kept) {
                if (types ~ /(^| )deb( |$)/ && uris != "") {
                    n = split(suites, s, " "); kept = ""
                    for (i = 1; i <= n; i++)
                        if (s[i] == release || index(s[i], release "-") == 1) kept = kept (kept == "" ? "" : " ") s[i]
                    if (kept != "") {
                        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, kept, components
                        if (signed != "") printf "Signed-By: %s\n", signed
                        printf "\n"
                    }
                }
                types = uris = suites = components = signed = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            {
                field = $1; sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
                if (field == "Types") types = $0; else if (field == "URIs") uris = $0
                else if (field == "Suites") suites = $0; else if (field == "Components") components = $0
                else if (field == "Signed-By") signed = $0
            }
            END { flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        awk -v release="$codename" '
            $1 == "deb" {
                options = ""; i = 2
                if ($2 ~ /^\[/) { while ($i !~ /\]$/) { options = options " " $i; i++ }; options = options " " $i; i++ }
                if ($(i + 1) == release || index($(i + 1), release "-") == 1) {
                    line = "deb-src" options; for (; i <= NF; i++) line = line " " $i; print line
                }
            }' "$file"
    done
}

# ensure_deb_src SOURCE_PACKAGE: apt-get source needs a deb-src entry; when there is none, one is derived
# from the machine's own Debian entries.
ensure_deb_src() {
    apt-cache showsrc "$1" 2>/dev/null | grep -q '^Package:' && return 0
    local sources list
    sources="$(debian_suites_as_deb_src)"
    [ -n "$sources" ] || { log "no Debian entry in the apt sources to derive a deb-src entry from"; exit 1; }
    if grep -q '^Types:' <<<"$sources"; then
        grep -v '^deb-src ' <<<"$sources" | as_root tee /etc/apt/sources.list.d/debian-deb-src.sources >/dev/null
    fi
    list="$(grep '^deb-src ' <<<"$sources" || true)"
    [ -z "$list" ] || as_root tee /etc/apt/sources.list.d/debian-deb-src.list <<<"$list" >/dev/null
    log "added a deb-src entry for this machine's Debian suites"
    local attempt
    for attempt in 1 2 3 4 5 6 7 8 9 10; do  # another apt-get may hold the lists' lock for a while
        as_root apt-get update -qq >&2 && return 0
        sleep 30
    done
    exit 1
}

# fetch NAME=VERSION FOLDER: the source package with Debian's patches applied, downloaded into $work.
fetch() {
    (cd "$work" && apt-get source --download-only -qq "$1" 2>&1 | grep -v 'unsandboxed' >&2 || true)
    local version="${1#*=}"
    local dsc="$work/${1%%=*}_${version#*:}.dsc"  # an epoch is not part of the file name
    [ -e "$dsc" ] || { log "apt-get source did not fetch $1"; exit 1; }
    dpkg-source --no-check -x "$dsc" "$2" >/dev/null
}
