# Sourced by the shell tests: counted failures, comparisons that show what differs, a scratch folder that
# goes away with the test, and the converter's result lines (result_lines.sh).
source "$(dirname -- "${BASH_SOURCE[0]}")/result_lines.sh"

failures=0

fail() {
    printf 'FAILED: %s\n' "$*" >&2
    failures=$((failures + 1))
}
expect_eq() {  # DESCRIPTION ACTUAL EXPECTED
    [ "$2" == "$3" ] || { fail "$1"; diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") >&2; }
}
expect_match() {  # DESCRIPTION TEXT EXTENDED_REGEX
    grep -Eq -- "$3" <<<"$2" || { fail "$1: no match for /$3/ in:"; printf '%s\n' "$2" >&2; }
}

# enter_scratch_folder: makes an empty folder, removed when the test ends, sets scratch to it and enters it.
enter_scratch_folder() {
    scratch=$(mktemp -d)
    # shellcheck disable=SC2064  # the folder's name is fixed now
    trap "rm -rf -- '$scratch'" EXIT
    cd "$scratch" || exit 1
}

# finish: the test's exit status, 0 when nothing failed.
finish() {
    [ "$failures" = 0 ] || exit 1
    exit 0
}
