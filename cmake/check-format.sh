#!/usr/bin/env bash
# Fails when a C or C++ file of the repository differs from what the repository's .clang-format
# makes of it, naming every such file and the command that formats it.
#   check-format.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
command -v clang-format >/dev/null || {
    echo "check-format: clang-format is not installed" >&2
    exit 1
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
else
    mapfile -t files < <(find src tests tools bench fuzz cmake -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | LC_ALL=C sort)
fi
# One run over every file; each difference is reported as "FILE:LINE:COL: error: ...".
mapfile -t drift < <(clang-format --dry-run --Werror "${files[@]}" 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | LC_ALL=C sort -u)
if [ ${#drift[@]} -gt 0 ]; then
    printf 'check-format: %d file(s) differ from .clang-format:\n' "${#drift[@]}" >&2
    printf '  %s\n' "${drift[@]}" >&2
    printf 'fix with: clang-format -i %s\n' "${drift[*]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
