#!/bin/sh
# demopak create leaves out the archive it writes and editor backups, and says so.
# Usage: demopak_create_test.sh DEMOPAK
set -u
. "$(dirname "$0")/test_common.sh"

mkdir -p "$work/d/textures"
printf 'windowsize 8, 8\r\n' > "$work/d/script.txt"
printf 'old\r\n' > "$work/d/script.txt~"
printf 'swap' > "$work/d/.script.txt.swp"
printf 'png' > "$work/d/textures/a.png"
printf 'png' > "$work/d/textures/a.png~"
printf 'kept' > "$work/d/textures/notes~keep.txt"
# Packed twice into the folder itself: the second run must not take in the first archive.
"$demopak" create "$work/d/data.pak" "$work/d" > /dev/null 2> "$work/first.err"
check "create exits 0" test $? -eq 0
"$demopak" create "$work/d/data.pak" "$work/d" > "$work/out" 2> "$work/err"
check "create into its own folder exits 0" test $? -eq 0
"$demopak" list "$work/d/data.pak" > "$work/list"
check "the script is packed" grep -q ' script.txt$' "$work/list"
check "the picture is packed" grep -q 'textures.a.png$' "$work/list"
check "a name with a tilde inside is packed" grep -q 'notes~keep.txt$' "$work/list"
check "the archive is not packed into itself" sh -c "! grep -q ' data.pak$' '$work/list'"
check "backups are not packed" sh -c "! grep -q -e '~$' -e '.swp$' '$work/list'"
check "three members" grep -q '3 member(s)' "$work/out"
check "the archive is named as skipped" grep -qx "demopak: skipping $work/d/data.pak: the archive being written" "$work/err"
check "a backup is named as skipped" grep -qx "demopak: skipping $work/d/script.txt~: an editor backup" "$work/err"
check "a swap file is named as skipped" grep -qx "demopak: skipping $work/d/.script.txt.swp: an editor's swap file" "$work/err"
check "a backup in a folder is named as skipped" grep -qx "demopak: skipping $work/d/textures/a.png~: an editor backup" "$work/err"

exit $((failures > 0))
