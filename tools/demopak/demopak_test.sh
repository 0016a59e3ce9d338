#!/bin/sh
# End-to-end checks of the demopak command line on the genuine fixture archives.
# Usage: demopak_test.sh DEMOPAK FIXTURES_RAR_DIR
set -u
. "$(dirname "$0")/test_common.sh"
rar=$2
secret_sha=5f512316b5a4d27c6563b83299c5dd7061fc0c4ee6969a4483363b836c2d6951

sha() { sha256sum "$1" | cut -d' ' -f1; }

"$demopak" list "$rar/bulk_extractor/rar2.0.rar" > "$work/list" 2>&1
check "list exits 0" test $? -eq 0
check "list names every member" grep -q 'rarMarker90.txt' "$work/list"
check "list shows solid members" grep -q -- '--S--.*rarMarker1.txt' "$work/list"
check "list shows the unpack version and method" grep -q ' 20   0x33 ' "$work/list"
"$demopak" list "$rar/bulk_extractor/rar2.06-sfx.exe" > /dev/null 2>&1
check "list refuses a self-extracting archive" test $? -eq 1

for a in rar14 rar15 rar20; do
    DEMOPLAYER_PASSWORD=password "$demopak" extract "$rar/junrar/$a-password-stored.rar" \
        SECRET.TXT > "$work/$a.out"
    check "$a: extract to standard output with the environment's password" \
        test "$(sha "$work/$a.out")" = $secret_sha
done
printf 'password\r\n' > "$work/pw"
"$demopak" --password-file "$work/pw" extract "$rar/junrar/rar20-password-compressed.rar" \
    secret.txt -o "$work/file.out"
check "extract -o with --password-file" test "$(sha "$work/file.out")" = $secret_sha
DEMOPLAYER_PASSWORD=wrong "$demopak" extract "$rar/junrar/rar20-password-stored.rar" \
    SECRET.TXT > "$work/wrong.out" 2> "$work/wrong.err"
check "a wrong password fails" test $? -eq 1
check "a wrong password writes nothing" test ! -s "$work/wrong.out"
check "a wrong password is reported" grep -q 'checksum error' "$work/wrong.err"

DEMOPLAYER_PASSWORD=password "$demopak" test "$rar/junrar/rar14-solid.rar" \
    "$rar/rarfile/rar202-comment-psw.rar" "$rar/junrar/rar15-password-compressed.rar" \
    > "$work/test" 2>&1
check "test passes genuine archives" test $? -eq 0
"$demopak" test "$rar/junrar/rar14-solid.rar" "$rar/junrar/void-dist-v20.rar" > "$work/test" 2>&1
check "test exits 1 when a member fails" test $? -eq 1
check "test names the failing member" grep -q 'FAILED  void20' "$work/test"

DEMOPLAYER_PASSWORD=Unique-Secret-42 "$demopak" test "$rar/junrar/rar20-password-stored.rar" \
    > "$work/quiet" 2>&1
DEMOPLAYER_PASSWORD=Unique-Secret-42 "$demopak" extract "$rar/junrar/rar20-password-stored.rar" \
    nothing >> "$work/quiet" 2>&1
check "the password is never printed" sh -c "! grep -q Unique-Secret-42 '$work/quiet'"

mkdir -p "$work/tree/sub"
printf 'title\r\n' > "$work/tree/script.txt"
head -c 3000 "$rar/junrar/BoatModernEnglish.wav" > "$work/tree/sub/sound.bin"
DEMOPLAYER_PASSWORD=made "$demopak" create "$work/made.pak" "$work/tree" > /dev/null
check "create writes an archive that tests clean" \
    env DEMOPLAYER_PASSWORD=made "$demopak" test "$work/made.pak" > /dev/null
(cd "$work/tree" && printf 'new\r\n' > script.txt &&
    DEMOPLAYER_PASSWORD=made "$demopak" add "$work/made.pak" script.txt > /dev/null)
DEMOPLAYER_PASSWORD=made "$demopak" extract "$work/made.pak" script.txt > "$work/added"
check "add replaces a member" test "$(cat "$work/added")" = "$(printf 'new\r')"
DEMOPLAYER_PASSWORD=made "$demopak" extract "$work/made.pak" sub/sound.bin > "$work/sound"
check "add keeps the other members" cmp -s "$work/sound" "$work/tree/sub/sound.bin"

"$demopak" frobnicate > /dev/null 2>&1
check "an unknown command is a usage error" test $? -eq 2

exit $((failures > 0))
