#!/bin/bash
# Rewrites the checked-in seed corpora in fuzz/corpus from a normal build, with our own tools
# only: the sample that mksample and mkdebugassets draw, archives that demopak packs, a WAV that
# a --capture writes.
#
#   fuzz/make_seeds.sh [BUILD]      (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
sample=$build/sample
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in fuzz_command_line fuzz_image fuzz_model fuzz_music fuzz_rar fuzz_script; do
    rm -rf "${corpus:?}/$t"
    mkdir -p "$corpus/$t"
done

# Model: the sample model's chunks that fit in 4 KB, then an end chunk.
python3 - "$sample/modelawe.bin" "$corpus/fuzz_model/sample-head.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = 0
while pos + 8 <= len(data):
    kind, _, prop, _, length = struct.unpack_from("<BBBBI", data, pos)
    payload = 2 * length + 4 if kind == 1 and prop == 5 and length != 4 else length
    if pos + 8 + payload > 4096:
        break
    pos += 8 + payload
open(sys.argv[2], "wb").write(data[:pos] + bytes(8))
PY

# Pictures: the smallest of each format.
cp "$sample/debug/btnShowAll.png" "$sample/textures/strand.png" "$sample/textures/floor.jpg" \
    "$sample/textures/rung.tga" "$corpus/fuzz_image/"

# Music: the first byte picks module (1) or stream (0).
{ printf '\001'; cat "$sample/music/sample.mod"; } > "$corpus/fuzz_music/sample.mod"
(cd "$sample" && DEMOPLAYER_PASSWORD=$(head -n 1 "$build/sample-password") \
    SDL_AUDIODRIVER=dummy DEMOPLAYER_NO_DIALOGS=1 xvfb-run -a "$build/demoplayer" \
    --capture "$work/capture" --from 0 --to 40 --size 32x24 --quiet > /dev/null)
{ printf '\000'; cat "$work/capture/audio.wav"; } > "$corpus/fuzz_music/capture.wav"

# Archives: a script, a picture and a folder, plain and with one of the target's passwords.
mkdir -p "$work/pak/sub"
cp "$sample/textures/strand.png" "$work/pak/"
printf 'window 320 240\r\n' > "$work/pak/script.txt"
printf 'x' > "$work/pak/sub/a.txt"
"$build/demopak" create "$corpus/fuzz_rar/plain.rar" "$work/pak" > /dev/null
DEMOPLAYER_PASSWORD=password "$build/demopak" create "$corpus/fuzz_rar/password.rar" \
    "$work/pak" > /dev/null

cp "$sample/script.txt" "$corpus/fuzz_script/"

# Command lines: arguments separated by zero bytes.
printf '%s\0' --capture out --size 320x240 --fps 30000/1001 --from 100 --to 900 --quiet \
    > "$corpus/fuzz_command_line/capture"
printf '%s\0' --benchmark --fps 29.97 --frames 10 --json --windowed --loose-first sample \
    > "$corpus/fuzz_command_line/benchmark"
printf '%s\0' --archive x.pak --password-file pw --start 2500 --no-vsync --check dir \
    > "$corpus/fuzz_command_line/live"
echo "seeds written to $corpus"
