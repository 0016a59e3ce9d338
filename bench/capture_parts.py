#!/usr/bin/env python3
"""Wall time of a capture in parts (--jobs N) against one process, side by side in one run.

Captures the same span of the bundled sample (or DIR) with --jobs 1 and each N of --jobs-list,
the runs interleaved round by round (--repeat rounds) so that a change in the machine's load
falls on all of them, and prints per N the best wall time (the whole command: start-up, parts,
join) and its ratio to --jobs 1 (the goal at 4 jobs: at most 0.7), with the load average.

    bench/capture_parts.py BUILD_DIR [--dir DIR] [--from MS] [--to MS] [--size WxH]
                           [--jobs-list 2,4,8] [--repeat N] [--output folder|mkv]
                           [--compare] [--other-build OTHER_BUILD_DIR]
                           [-- extra arguments for every run]

--other-build runs OTHER_BUILD_DIR's player (an older build, say) beside this one's, each of its
captures right after the same --jobs N of this build, and prints its times and ratios too.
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
    parser.add_argument("--other-build", help="another build whose captures run beside")
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()

    builds = [("this build", args.build)]
    if args.other_build:
        builds.append(("other build", args.other_build))
    env = dict(os.environ)
    counts = [1] + [int(n) for n in args.jobs_list.split(",") if n]
    best = {(label, n): None for label, _ in builds for n in counts}
    suffix = ".mkv" if args.output == "mkv" else ""
    work = tempfile.mkdtemp(prefix="capture_parts_")
    try:
        for _ in range(args.repeat):
            for n in counts:
                for label, build in builds:
                    common = ["--from", args.start, "--to", args.to, "--size", args.size]
                    if args.output == "mkv":
                        common += ["--lossless"]
                    password = os.path.join(build, "sample-password")
                    if not args.dir and os.path.exists(password):
                        common += ["--password-file", password]
                    common += args.extra + [args.dir or os.path.join(build, "sample")]
                    tag = "%s%d" % ("a" if label == "this build" else "b", n)
                    out = os.path.join(work, "out" + tag + suffix)
                    seconds = capture(os.path.join(build, "demoplayer"), common, out, n, env)
                    key = (label, n)
                    best[key] = seconds if best[key] is None else min(best[key], seconds)
                    first = os.path.join(work, "out" + tag[0] + "1" + suffix)
                    if args.compare and n != 1 and not same_output(first, out):
                        sys.exit("%s: --jobs %d gave other bytes than --jobs 1" % (label, n))
                    if n != 1:
                        (shutil.rmtree if os.path.isdir(out) else os.remove)(out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    cpus = len(os.sched_getaffinity(0))
    print("capture %s-%s ms at %s (%s), %d usable cores, LP_NUM_THREADS=%s, load %s" %
          (args.start, args.to, args.size, args.output, cpus,
           os.environ.get("LP_NUM_THREADS", "-"), " ".join("%.1f" % l for l in os.getloadavg())))
    for label, build in builds:
        if len(builds) > 1:
            print("  %s: %s" % (label, build))
        for n in counts:
            print("  --jobs %-2d %7.2f s  %.2f x --jobs 1" %
                  (n, best[(label, n)], best[(label, n)] / best[(label, 1)]))


if __name__ == "__main__":
    main()
