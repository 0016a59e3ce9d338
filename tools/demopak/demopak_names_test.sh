#!/bin/bash
# Member names: list and test print control bytes escaped and what follows a zero byte in a
# stored name; add stores relative names only (an absolute or ".." path needs -C DIR, as tar's)
# and create and add print each member they store.
# Usage: demopak_names_test.sh DEMOPAK
set -u
. "$(dirname "$0")/test_common.sh"
raw_free() { ! LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$1"; } # no control byte but \t, \n

mkdir -p "$work/d" "$work/demo"
printf 'a' > "$work/d/"$'red\x1b[31mtext'
printf 'b' > "$work/d/"$'over\rwritten'
printf 'c' > "$work/d/abcZdef"
"$demopak" create "$work/names.pak" "$work/d" > "$work/created"
check "create prints what it stores, escaped" grep -qF '  red\x1b[31mtext (from ' "$work/created"
# A zero byte inside a stored name: the name field keeps what follows it (header CRC mended).
python3 - "$work/names.pak" <<'PY'
import sys, zlib
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.index(b"abcZdef")
data[at + 3] = 0
start = data.rfind(b"\x74", 0, at) - 2
size = data[start + 5] | data[start + 6] << 8
crc = zlib.crc32(bytes(data[start + 2:start + size])) & 0xFFFF
data[start:start + 2] = bytes([crc & 0xFF, crc >> 8])
open(path, "wb").write(data)
PY
"$demopak" list "$work/names.pak" > "$work/list"
"$demopak" test "$work/names.pak" > "$work/test"
for f in list test; do
    check "$f prints ESC escaped" grep -qF 'red\x1b[31mtext' "$work/$f"
    check "$f prints CR escaped" grep -qF 'over\rwritten' "$work/$f"
    check "$f shows what follows a zero byte" grep -qF 'abc\x00def' "$work/$f"
    check "$f sends no control byte" raw_free "$work/$f"
done

printf 'windowsize 8, 8\r\n' > "$work/demo/script.txt"
(cd "$work/demo" && "$demopak" create "$work/demo.pak" . > /dev/null)
cp "$work/demo.pak" "$work/before.pak"
"$demopak" add "$work/demo.pak" "$work/demo/script.txt" > /dev/null 2> "$work/err"
check "add of an absolute path without -C exits 1" test $? -eq 1
check "and names -C" grep -q 'an absolute path; member names are relative: add -C DIR' "$work/err"
check "and leaves the archive" cmp -s "$work/demo.pak" "$work/before.pak"
(cd "$work" && "$demopak" add demo.pak ../x/script.txt) > /dev/null 2> "$work/err"
check "add of a .. path without -C names -C" grep -q 'below the current folder; .* -C DIR' "$work/err"
"$demopak" add -C "$work/demo" "$work/demo.pak" "$work/demo/script.txt" > "$work/out"
check "add -C DIR of an absolute path exits 0" test $? -eq 0
check "and prints the member it stores" grep -qx "  script.txt (from $work/demo/script.txt)" "$work/out"
"$demopak" list "$work/demo.pak" > "$work/list"
check "the member is named below DIR" grep -q '  script.txt$' "$work/list"
check "one member, replaced" grep -q '^1 member(s)' "$work/list"
(cd "$work" && "$demopak" add -C demo demo.pak script.txt) > "$work/out"
check "add -C DIR reads a relative FILE from DIR" grep -qx "  script.txt (from demo/script.txt)" "$work/out"
"$demopak" add -C "$work/demo" "$work/demo.pak" "$work/before.pak" > /dev/null 2> "$work/err"
check "a file outside -C DIR is refused" grep -q 'not a file inside the -C folder' "$work/err"
"$demopak" list -C "$work" "$work/demo.pak" > /dev/null 2>&1
check "-C with another command is a usage error" test $? -eq 2

exit $((failures > 0))
