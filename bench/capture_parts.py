#!/usr/bin/env python3
"""Wall time of a capture in parts (--jobs N) against one process, side by side in one run.

Captures the same span of the bundled sample (or DIR) with --jobs 1 and each N of --jobs-list,
the runs interleaved round by round (--repeat rounds) so that a change in the machine's load
falls on all of them, and prints per N the best wall time (the whole command: start-up, parts,
join) and its ratio to --jobs 1 (the goal at 4 jobs: at most 0.7), with the load average.

    bench/capture_parts.py BUILD_DIR [--dir DIR] [--from MS] [--to MS] [--size WxH]
                           [--jobs-list 2,4,8] [--repeat N] [--output folder|mkv]
                           [--compare] [-- extra arguments for every run]

--compare checks that every run's output is byte for byte that of --jobs 1 (frames and
audio.wav of a folder; ffmpeg -f framemd5 of a lossless .mkv).

To measure on fewer cores, run the whole script under `taskset -c CPUS` (with LP_NUM_THREADS
set to their number for llvmpipe); the player picks its jobs and threads from the CPUs it may
use. Needs a display (or xvfb-run) like the player itself.
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time


def capture(player, common, out, jobs, env):
    command = [player, "--capture", out, "--jobs", str(jobs), "--quiet"] + common
    start = time.monotonic()
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr))
    return seconds


def same_output(a, b):
    if os.path.isdir(a):
        names = sorted(os.listdir(a))
        if names != sorted(os.listdir(b)):
            return False
        return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False)
                   for n in names)
    md5 = lambda f: subprocess.run(["ffmpeg", "-loglevel", "error", "-i", f, "-map", "0",
                                    "-f", "framemd5", "-"], capture_output=True,
                                   text=True).stdout.split("\n", 4)[-1]
    return md5(a) == md5(b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--dir")
    parser.add_argument("--from", dest="start", default="0")
    parser.add_argument("--to", default="30000")
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--jobs-list", default="2,4,8")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--output", default="folder", choices=["folder", "mkv"])
    parser.add_argument("--compare", action="store_true")
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()

    player = os.path.join(args.build, "demoplayer")
    common = ["--from", args.start, "--to", args.to, "--size", args.size]
    if args.output == "mkv":
        common += ["--lossless"]
    password = os.path.join(args.build, "sample-password")
    if not args.dir and os.path.exists(password):
        common += ["--password-file", password]
    common += args.extra + [args.dir or os.path.join(args.build, "sample")]
    env = dict(os.environ)
    counts = [1] + [int(n) for n in args.jobs_list.split(",") if n]
    best = {n: None for n in counts}
    work = tempfile.mkdtemp(prefix="capture_parts_")
    try:
        for _ in range(args.repeat):
            for n in counts:
                name = "out%d" % n + (".mkv" if args.output == "mkv" else "")
                out = os.path.join(work, name)
                seconds = capture(player, common, out, n, env)
                best[n] = seconds if best[n] is None else min(best[n], seconds)
                if args.compare and n != 1 and not same_output(
                        os.path.join(work, "out1" + (".mkv" if args.output == "mkv" else "")),
                        out):
                    sys.exit("--jobs %d gave other bytes than --jobs 1" % n)
                if n != 1:
                    (shutil.rmtree if os.path.isdir(out) else os.remove)(out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    cpus = len(os.sched_getaffinity(0))
    print("capture %s-%s ms at %s (%s), %d usable cores, LP_NUM_THREADS=%s, load %s" %
          (args.start, args.to, args.size, args.output, cpus,
           os.environ.get("LP_NUM_THREADS", "-"), " ".join("%.1f" % l for l in os.getloadavg())))
    for n in counts:
        print("  --jobs %-2d %7.2f s  %.2f x --jobs 1" % (n, best[n], best[n] / best[1]))


if __name__ == "__main__":
    main()
