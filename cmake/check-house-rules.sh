#!/usr/bin/env bash
# The layering rules the compiler cannot see, checked over the engine and its programs (src/,
# tools/, bench/, fuzz/):
#   - every OpenGL and GLU call goes through the seam: a call gl*(...) or glu*(...) appears only
#     in src/platform/GL.cpp and GL.h;
#   - every SDL call stays in the platform layer: SDL_*(...) appears only under src/platform/.
# Comments and string literals do not count. The one deliberate exception is the bare SDL
# window the start-up benchmark compares the player with (bench/startup/). Tests are not
# checked: they open displays and inject input through SDL and X where they must.
#
#   check-house-rules.sh [ROOT]     prints every finding as FILE:LINE: RULE: CODE, exit 1 if any
#   check-house-rules.sh --self-test  plants calls in a scratch tree and checks they are found
set -euo pipefail

scan() { # root
    local root=$1
    (
        cd "$root"
        find src tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
            2>/dev/null | LC_ALL=C sort
    ) | (cd "$root" && xargs -r perl -e '
        my $found = 0;
        for my $file (@ARGV) {
            next if $file =~ m{^bench/startup/};
            open(my $in, "<", $file) or die "$file: $!\n";
            local $/;
            my $text = <$in>;
            close $in;
            # Blank out comments and literals but keep the line breaks, so lines still count.
            $text =~ s{(/\*.*?\*/|//[^\n]*|"(?:[^"\\\n]|\\.)*"|'"'"'(?:[^'"'"'\\\n]|\\.)*'"'"')}
                      { my $m = $1; $m =~ s/[^\n]/ /g; $m }gse;
            my @lines = split /\n/, $text, -1;
            for my $i (0 .. $#lines) {
                my $line = $lines[$i];
                if ($file !~ m{^src/platform/GL\.(cpp|h)$} &&
                    $line =~ /(?<![\w.>:])(glu?[A-Z][A-Za-z0-9]*)\s*\(/) {
                    print "$file:", $i + 1, ": GL call outside the seam (use gl.*): $1\n";
                    $found++;
                }
                if ($file !~ m{^src/platform/} && $line =~ /(?<![\w.>:])(SDL_\w+)\s*\(/) {
                    print "$file:", $i + 1, ": SDL call outside src/platform/: $1\n";
                    $found++;
                }
            }
        }
        exit($found ? 1 : 0);
    ' --)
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
    printf 'void ok() { SDL_PumpEvents(); glFinish(); }\n' >"$scratch/bench/startup/bare.cpp"
    printf 'void ok() { SDL_PumpEvents(); }\n' >"$scratch/src/platform/WindowBackendSdl.cpp"
    printf 'void bad() { glFinish(); }\n' >"$scratch/src/platform/Other.cpp"
    expected=$'src/effects/Planted.cpp:5: GL call outside the seam (use gl.*): glEnable
src/effects/Planted.cpp:7: GL call outside the seam (use gl.*): gluLookAt
src/platform/Other.cpp:1: GL call outside the seam (use gl.*): glFinish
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

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
if scan "$root"; then
    echo "house rules: no GL call outside the seam, no SDL call outside src/platform/"
else
    exit 1
fi
