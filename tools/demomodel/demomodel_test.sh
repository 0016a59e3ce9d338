#!/bin/bash
# demomodel end to end: an OBJ as a 3D program exports it (comments, o and g lines, quads, a
# .mtl) imports, shows and exports; the export imports back to the same bytes; a model beyond
# the format and a broken OBJ are refused with the reason and write nothing; a bad command
# line exits 2.
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cat > crate.obj <<'OBJ'
# exported by a 3D program
mtllib crate.mtl
o Crate
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
g Crate_front
usemtl crate
s off
f 1/1/1 2/2/1 3/3/1 4/4/1
OBJ
printf 'newmtl crate\nKd 0.5 0.5 0.5\nmap_Kd pictures/crate.png\n' > crate.mtl

out=$("$tool" import crate.obj -o model.bin 2>err) || fail "import: $(cat err)"
grep -q '^model.bin: 1 objects (1 drawn), 1 materials, 4 vertices, 2 faces, 4 texture coordinates$' <<<"$out" ||
    fail "import summary: $out"
grep -qx 'loadtexture "pictures/crate.png", "crate", yes, yes, yes' <<<"$out" || fail "loadtexture: $out"
[ ! -s err ] || fail "import notes: $(cat err)"

out=$("$tool" info model.bin) || fail "info"
grep -qx 'bounds: x -1 to 1, y -1 to 1, z 1 to 1 (y is up)' <<<"$out" || fail "bounds: $out"
grep -qx 'texture names: "crate"' <<<"$out" || fail "texture names: $out"

"$tool" export model.bin -o edit/crate.obj 2>/dev/null && fail "export into a missing folder"
mkdir edit
"$tool" export model.bin -o edit/crate.obj || fail "export"
[ -f edit/crate.mtl ] || fail "no .mtl beside the export"
"$tool" import edit/crate.obj -o again.bin >/dev/null || fail "re-import"
cmp -s model.bin again.bin || fail "the round trip changed the model"

printf 'v 0 0 0\nf 1 1 2\n' > broken.obj
"$tool" import broken.obj -o none.bin 2>err && fail "a broken OBJ was imported"
grep -qx 'demomodel: broken.obj: line 2: a face corner names vertex 2, but 1 vertices are defined before it' err ||
    fail "broken OBJ message: $(cat err)"
{
    echo 'v 0 0 0'
    for i in $(seq 0 256); do printf 'o o%d\nf 1 1 1\n' "$i"; done
} > many.obj
"$tool" import many.obj -o none.bin 2>err && fail "257 objects were imported"
grep -qx "demomodel: many.obj: beyond the model format's limits: more than 256 objects: 257" err ||
    fail "limit message: $(cat err)"
[ ! -e none.bin ] || fail "a refused model was written"

"$tool" info 2>/dev/null; [ $? -eq 2 ] || fail "info without a file"
"$tool" export model.bin 2>/dev/null; [ $? -eq 2 ] || fail "export without -o"
"$tool" frobnicate x 2>/dev/null; [ $? -eq 2 ] || fail "unknown command"
"$tool" info missing.bin 2>/dev/null; [ $? -eq 1 ] || fail "info of a missing file"
echo "demomodel: all commands behave"
