#!/bin/bash
# Runs every fuzz target for MINUTES minutes each on a share of the machine's cores and prints,
# per target, the executions done and the findings saved.
#
#   fuzz/run.sh MINUTES [TARGET...]
#
# Environment:
#   FUZZ_CORES   cores to use in all (default: a quarter of the machine, at least 1); targets
#                beyond that wait for a free core, so the run takes about
#                MINUTES x ceil(targets x FUZZ_JOBS / FUZZ_CORES)
#   FUZZ_JOBS    processes per target (default 1), sharing its corpus; the executions shown are
#                their sum
#   FUZZ_BUILD   the fuzz build folder (default: build-fuzz beside this folder's parent); built
#                with clang when it does not exist
#   FUZZ_OUT     where corpora, logs and findings go (default: $FUZZ_BUILD/fuzz-run)
#   FUZZ_SAMPLE  a built sample folder whose files join the seeds (default: build/sample)
#
# Seeds: fuzz/corpus/TARGET (checked in, written by our own tools), the sample's files for the
# targets that read them, and the RAR fixtures' packed members for fuzz_rar_unpack when the
# fixture folder is present. New inputs go to $FUZZ_OUT/corpus/TARGET, which later runs reuse.
#
# A finding is any input that crashes, trips a sanitizer (every report aborts in the fuzz
# build), leaks, runs longer than 10 s, allocates more than 320 MB in one block (above the
# decoders' own 256 MB image cap) or takes more than 1.5 GB in all. The exit status is 1 when
# any target has a finding.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
minutes=${1:-}
if ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    echo "usage: fuzz/run.sh MINUTES [TARGET...]" >&2
    exit 2
fi
shift
cores=${FUZZ_CORES:-$(($(nproc) / 4))}
((cores < 1)) && cores=1
jobs=${FUZZ_JOBS:-1}
((jobs < 1)) && jobs=1
# xargs starts whole targets, each with its jobs.
slots=$((cores / jobs))
((slots < 1)) && slots=1
build=${FUZZ_BUILD:-$root/build-fuzz}
out=${FUZZ_OUT:-$build/fuzz-run}
sample=${FUZZ_SAMPLE:-$root/build/sample}
fixtures=${DP_FIXTURES_DIR:-$root/../shared/fixtures}

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DDP_FUZZ=ON -DDP_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$build" -j"$cores" >/dev/null || exit 1

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in "$here"/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

# The sample's files as extra seeds, when a sample has been built.
extra_seeds() {
    local target=$1 seeds=$2
    [ -d "$sample" ] || return 0
    case $target in
    fuzz_script | fuzz_check) cp "$sample/script.txt" "$seeds/" 2>/dev/null ;;
    fuzz_image)
        find "$sample" -name '*.png' -size -64k -exec cp {} "$seeds/" \;
        find "$sample" -name '*.jpg' -size -64k -exec cp {} "$seeds/" \;
        find "$sample" -name '*.tga' -size -64k -exec cp {} "$seeds/" \;
        ;;
    fuzz_music)
        for f in "$sample"/music/*; do
            [ -f "$f" ] && { printf '\001'; cat "$f"; } >"$seeds/module-$(basename "$f")"
        done
        ;;
    fuzz_rar_unpack)
        [ -d "$fixtures/rar" ] && python3 "$here/rar_unpack_seeds.py" "$fixtures/rar" "$seeds"
        ;;
    esac
    return 0
}

run_target() {
    local target=$1
    local work=$out/corpus/$target seeds=$out/seeds/$target findings=$out/findings/$target
    mkdir -p "$work" "$seeds" "$findings"
    [ -d "$here/corpus/$target" ] && cp "$here/corpus/$target"/* "$seeds/" 2>/dev/null
    extra_seeds "$target" "$seeds"
    local dict=()
    [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
    # The model's budget paths show in 16 KB as well as in the sample's 600 KB, at forty times
    # the rate; the checked-in seed is the sample model's first chunks.
    [ "$target" = fuzz_model ] && dict+=(-max_len=16384)
    local job
    rm -f "$out/$target".*.log
    for ((job = 1; job <= jobs; ++job)); do
        "$build/fuzz/$target" "$work" "$seeds" "${dict[@]}" \
            -max_total_time="$(awk "BEGIN { print int($minutes * 60) }")" \
            -timeout=10 -malloc_limit_mb=320 -rss_limit_mb=1536 -print_final_stats=1 \
            -artifact_prefix="$findings/" >"$out/$target.$job.log" 2>&1 &
    done
    wait
    return 0
}
export -f run_target extra_seeds
export here out sample fixtures build minutes jobs

mkdir -p "$out"
printf '%s\n' "${targets[@]}" | xargs -P "$slots" -I{} bash -c 'run_target {}'

status=0
printf '%-20s %14s %10s %8s\n' target executions exec/s findings
for target in "${targets[@]}"; do
    runs=0 speed=0
    for log in "$out/$target".*.log; do
        [ -f "$log" ] || continue
        done_here=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        # Without final statistics (killed), the last progress line tells how far it got.
        [ -z "$done_here" ] && done_here=$(grep -ao '^#[0-9]*' "$log" | tail -1 | tr -d '#')
        speed_here=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
        runs=$((runs + ${done_here:-0}))
        speed=$((speed + ${speed_here:-0}))
    done
    found=$(find "$out/findings/$target" -type f | wc -l)
    printf '%-20s %14s %10s %8s\n' "$target" "${runs:-?}" "${speed:-?}" "$found"
    ((found > 0)) && status=1
    find "$out/findings/$target" -type f -printf '    %p\n'
done
exit $status
