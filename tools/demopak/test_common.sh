# What the demopak command-line tests share (POSIX sh; sourced with the program as $1): the
# program's absolute path in $demopak, a scratch folder $work removed at exit, and check, which
# counts the failures in $failures.
demopak=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, then a command that must succeed
    what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
