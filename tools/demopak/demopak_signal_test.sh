#!/bin/bash
# create and add ended by SIGTERM say what happened, and the exit status tells the truth about
# the archive on disk: before the new archive is renamed into place it is as it was (status 1,
# no partial file left), after it the new one is complete (status 0). strace holds the run at
# each point (reading a member, flushing the new archive, the rename with the signals blocked).
# Usage: demopak_signal_test.sh DEMOPAK
set -u
. "$(dirname "$0")/test_common.sh"
if ! command -v strace > /dev/null; then
    echo "strace is needed (Debian's strace)"
    exit 1
fi

mkdir -p "$work/demo"
printf 'windowsize 8, 8\r\n' > "$work/demo/script.txt"
cd "$work"
"$demopak" create data.pak demo > /dev/null
printf 'new\r\n' > demo/script.txt
# Runs demopak (`add -C demo data.pak script.txt`, or the arguments after --) held by the
# strace arguments, sends SIGTERM a second in, and leaves the status in $status, stderr in err.
held_add() {
    local trace=() run=(add -C demo data.pak script.txt)
    while [ $# -gt 0 ] && [ "$1" != -- ]; do trace+=("$1"); shift; done
    [ $# -gt 0 ] && shift && run=("$@")
    strace -o /dev/null "${trace[@]}" "$demopak" "${run[@]}" > out 2> err &
    local tracer=$!
    sleep 1
    kill -TERM "$(pgrep -P "$tracer")"
    wait "$tracer"
    status=$?
}
for point in "reading a member:-P demo/script.txt -e inject=openat:delay_enter=3000000" \
    "writing the new archive:-e inject=fsync:delay_enter=3000000"; do
    cp data.pak before.pak
    # shellcheck disable=SC2086
    held_add ${point#*:}
    what=${point%%:*}
    check "SIGTERM while $what exits 1" test "$status" -eq 1
    check "and says the archive is as it was" grep -qx 'demopak: stopped by SIGTERM: data.pak is left as it was' err
    check "and it is" cmp -s data.pak before.pak
    check "with no partial file" bash -c '! ls data.pak.?????? > /dev/null 2>&1'
done
held_add -e inject=rt_sigprocmask:delay_exit=3000000:when=1
check "SIGTERM during the rename exits 0" test "$status" -eq 0
check "and says the archive was replaced" grep -qx 'demopak: stopped by SIGTERM: data.pak was replaced by the new archive, written whole' err
check "and it was" bash -c "'$demopak' extract data.pak script.txt | cmp -s - demo/script.txt"
rm data.pak
held_add -e inject=fsync:delay_enter=3000000 -- create data.pak demo
check "a new archive stopped before its rename is not written" grep -qx 'demopak: stopped by SIGTERM: data.pak was not written' err

exit $((failures > 0))
