#!/bin/bash
# What demopak must never do: leave a broken archive in place of a good one when a write fails
# (a file-size limit stands in for a full disk), or carry a file from outside DIR into an
# archive through a symbolic link.
# Usage: demopak_safety_test.sh DEMOPAK
set -u
. "$(dirname "$0")/test_common.sh"
no_leftovers() { ! ls "$work"/pak.rar.?????? > /dev/null 2>&1; }

mkdir -p "$work/dir/sub" "$work/outside"
printf 'windowsize 32, 24\r\n' > "$work/dir/script.txt"
head -c 3000 /dev/urandom > "$work/dir/sub/small.bin"
"$demopak" create "$work/pak.rar" "$work/dir" > /dev/null
check "create writes the archive" test -s "$work/pak.rar"
chmod 0640 "$work/pak.rar"
cp "$work/pak.rar" "$work/before.rar"

# A member far beyond the file-size limit (ulimit -f counts 1024-byte blocks).
head -c 200000 /dev/urandom > "$work/big.bin"
(cd "$work" && ulimit -f 64 && "$demopak" add pak.rar big.bin) > "$work/out" 2> "$work/err"
check "add under a file-size limit exits 1" test $? -eq 1
check "add says why" grep -q 'pak.rar: cannot write the archive: File too large' "$work/err"
check "add leaves the old archive byte for byte" cmp -s "$work/pak.rar" "$work/before.rar"
check "add leaves no partial file" no_leftovers
(ulimit -f 64 && "$demopak" create "$work/pak.rar" "$work") > /dev/null 2> "$work/err"
check "create under a file-size limit exits 1" test $? -eq 1
check "create leaves the old archive byte for byte" cmp -s "$work/pak.rar" "$work/before.rar"
check "create leaves no partial file" no_leftovers
(cd "$work" && "$demopak" add pak.rar ../etc/passwd) > /dev/null 2>&1
check "add of a bad member exits 1" test $? -eq 1
check "add of a bad member leaves the old archive" cmp -s "$work/pak.rar" "$work/before.rar"
mkfifo "$work/fifo"
(cd "$work" && timeout 10 "$demopak" add pak.rar fifo) > /dev/null 2> "$work/err"
check "add of a FIFO exits 1 at once" test $? -eq 1
check "add of a FIFO says why" grep -q 'fifo: cannot read the file: not a regular file' "$work/err"
check "add of a FIFO leaves the old archive" cmp -s "$work/pak.rar" "$work/before.rar"
timeout 10 "$demopak" list "$work/fifo" > /dev/null 2>&1
check "a FIFO as the archive is refused at once" test $? -eq 1
rm "$work/fifo"
(cd "$work" && "$demopak" add pak.rar big.bin) > /dev/null
check "add without a limit works" test $? -eq 0
check "the new archive keeps the old one's permissions" test "$(stat -c %a "$work/pak.rar")" = 640
check "the new archive tests whole" bash -c "'$demopak' test '$work/pak.rar' > /dev/null"

# Symbolic links: one into DIR is stored, one out of DIR only with --follow-links, a dangling
# one and one to a folder never.
echo "outside secret" > "$work/outside/secret.txt"
ln -s sub/small.bin "$work/dir/inside-link.bin"
ln -s ../outside/secret.txt "$work/dir/outside-link.txt"
ln -s /nonexistent "$work/dir/dangling"
ln -s ../outside "$work/dir/folder-link"
"$demopak" create "$work/links.rar" "$work/dir" > /dev/null 2> "$work/err"
check "create with links exits 0" test $? -eq 0
"$demopak" list "$work/links.rar" > "$work/list"
check "a link inside DIR is stored" grep -q 'inside-link.bin' "$work/list"
check "a link outside DIR is not stored" bash -c "! grep -q 'outside-link\|secret' '$work/list'"
check "nor a dangling link or a folder link" bash -c "! grep -q 'dangling\|folder-link' '$work/list'"
check "the skipped link is named" grep -q 'skipping .*outside-link.txt: the link leads outside' "$work/err"
"$demopak" create --follow-links "$work/links.rar" "$work/dir" > /dev/null 2>&1
"$demopak" extract "$work/links.rar" outside-link.txt > "$work/got" 2>/dev/null
check "--follow-links stores the outside target" cmp -s "$work/got" "$work/outside/secret.txt"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all demopak safety checks passed"
