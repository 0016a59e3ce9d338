#!/usr/bin/env bash
# The layering rules the compiler cannot see, checked over the engine and its programs (src/,
# tools/, bench/, fuzz/):
#   - every OpenGL and GLU call goes through the seam: a call gl*(...) or glu*(...) appears only
#     in src/platform/GL.cpp and GL.h;
#   - every SDL call stays in the platform layer: SDL_*(...) appears only under src/platform/,
#     and so does every emscripten call of the browser build (emscripten_*(...), EM_JS, EM_ASM);
#   - a source under src/NAME/ includes from src/ only its own folder and those that NAME's line
#     of src/layers.txt says it may use, so no include points up or sideways;
#   - the README's layout section is src/layers.txt line by line (--layout prints it).
# Comments and string literals do not count. The one deliberate exception is the bare SDL
# window the start-up benchmark compares the player with (bench/startup/). Tests are not
# checked: they open displays and inject input through SDL and X where they must.
#
#   check-house-rules.sh [ROOT]     prints every finding as FILE:LINE: RULE: CODE, exit 1 if any
#   check-house-rules.sh --self-test  plants calls in a scratch tree and checks they are found
#   check-house-rules.sh --layout     prints the README's layout lines
set -euo pipefail

rules=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/house-rules.pl

# The README's lines for the folders of src/, made from src/layers.txt.
layout() { # root
    perl -ne 'next if /^#/ || !/\|/;
        my ($n, $u, $o) = map { s/^\s+|\s+$//gr } split /\|/, $_, 3;
        my $uses = $u eq "-" ? "nothing of ours" : join(", ", split /\s+/, $u);
        print "- `src/$n/`: $o. Uses: $uses.\n"' "$1/src/layers.txt"
}

scan() { # root
    local root=$1
    (
        cd "$root"
        find src tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
            2>/dev/null | LC_ALL=C sort
    ) | (cd "$root" && xargs -r perl "$rules")
}

if [ "${1:-}" = "--self-test" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/src/effects" "$scratch/src/platform" "$scratch/tools/x" "$scratch/bench/startup"
    cat >"$scratch/src/effects/Planted.cpp" <<'CPP'
// glBegin(GL_QUADS) in a comment is fine, and so is "SDL_Init(0)" in a string.
/* glEnd(); SDL_Quit(); */
void draw() {
    gl.Enable(GL_BLEND);
    glEnable(GL_BLEND);
    const char* text = "gluPerspective(45)";
    gluLookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
    window.glWindow();
}
CPP
    printf 'void pump() { SDL_PumpEvents(); }\n' >"$scratch/tools/x/main.cpp"
    mkdir -p "$scratch/src/web"
    printf 'void go() { emscripten_set_main_loop(f, 0, 0); }\n' >"$scratch/src/web/main.cpp"
    printf 'void ok() { emscripten_set_main_loop(f, 0, 0); }\n' >"$scratch/src/platform/LoopWeb.cpp"
    printf 'void ok() { SDL_PumpEvents(); glFinish(); }\n' >"$scratch/bench/startup/bare.cpp"
    printf 'void ok() { SDL_PumpEvents(); }\n' >"$scratch/src/platform/WindowBackendSdl.cpp"
    printf 'void bad() { glFinish(); }\n' >"$scratch/src/platform/Other.cpp"
    printf 'core | - | x\nplatform | core | x\neffects | platform core | x\napp | effects platform core | x\n' \
        >"$scratch/src/layers.txt"
    printf '#include "core/A.h"\n#include "app/Application.h"\n#include <vector>\n' \
        >"$scratch/src/platform/Up.h"
    printf '#include "platform/GL.h"\n#include "core/A.h"\n' >"$scratch/src/effects/Down.h"
    expected=$'src/effects/Planted.cpp:5: GL call outside the seam (use gl.*): glEnable
src/effects/Planted.cpp:7: GL call outside the seam (use gl.*): gluLookAt
src/platform/Other.cpp:1: GL call outside the seam (use gl.*): glFinish
src/platform/Up.h:2: include from a folder src/platform/ may not use: app/
src/web/main.cpp:1: emscripten call outside src/platform/: emscripten_set_main_loop
tools/x/main.cpp:1: SDL call outside src/platform/: SDL_PumpEvents'
    set +e
    got=$(scan "$scratch")
    status=$?
    set -e
    if [ "$status" -eq 0 ] || [ "$got" != "$expected" ]; then
        printf 'self-test failed (status %s); found:\n%s\nexpected:\n%s\n' "$status" "$got" \
            "$expected" >&2
        exit 1
    fi
    echo "self-test: the planted calls are found, comments, strings and allowed places are not"
    exit 0
fi

if [ "${1:-}" = "--layout" ]; then
    layout "${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
    exit 0
fi

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
status=0
scan "$root" || status=1
# Every layout line stands in the README as it is.
while IFS= read -r line; do
    if ! grep -qxF -- "$line" "$root/README.md"; then
        printf 'README.md: layout line missing or stale (cmake/check-house-rules.sh --layout):\n  %s\n' \
            "$line"
        status=1
    fi
done < <(layout "$root")
[ "$status" -eq 0 ] || exit 1
echo "house rules: no GL call outside the seam, no SDL or emscripten call outside src/platform/," \
    "includes follow src/layers.txt, the README's layout matches it"
