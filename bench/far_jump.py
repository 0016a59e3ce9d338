#!/usr/bin/env python3
"""A jump far into a long script against a jump to its start, whole process, side by side.

Runs `demoplayer --capture FOLDER --from T --to T+1 DIR` (one frame) for T = 0 and for the far
time, alternately, --repeat times each, and prints the median wall time of each and their
ratio (the goal: at most 1.3). DIR defaults to BUILD/long-sample (ten minutes, 3,600 timeline
lines, made by tools/mklongsample); the far time to 590000 ms.

    bench/far_jump.py BUILD_DIR [--dir DIR] [--far MS] [--near MS] [--repeat N]
                      [--compare OTHER_BUILD ...]

The two frames are not the same work: the frame at 0 draws no scene yet (the script's shows at
0 act in that frame's timeline run, after its scenes were collected), while the one at 590 s
draws seven, each for the first time in its process (with Mesa's llvmpipe, their shaders are
compiled then; the first copy of the window into the trail's texture is the largest part).
--near MS sets the other time (a jump too, unless 0): --near 94000 has the same overlapping
copies of the sample's timeline as 590 s, so the same scenes draw, eight minutes of timeline
apart; that ratio is what the jump itself costs more over the longer way.

--compare runs another build's player (an older one, say) on the same folder, interleaved with
this one's. Run the whole script under `taskset -c CPUS` (with LP_NUM_THREADS for llvmpipe) to
measure on fewer cores. Needs a display (or xvfb-run) like the player itself.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(player, folder, at, out):
    command = [player, "--capture", out, "--from", str(at), "--to", str(at + 1), folder]
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr))
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--dir")
    parser.add_argument("--far", type=int, default=590000)
    parser.add_argument("--near", type=int, default=0)
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--compare", action="append", default=[])
    args = parser.parse_args()
    folder = args.dir or os.path.join(args.build, "long-sample")
    builds = [args.build] + args.compare
    points = (args.near, args.far)
    times = {(b, at): [] for b in builds for at in points}
    with tempfile.TemporaryDirectory() as scratch:
        for k in range(args.repeat):
            for b in builds:
                for at in points:
                    out = os.path.join(scratch, "%d-%d" % (k, at))
                    times[(b, at)].append(timed(os.path.join(b, "demoplayer"), folder, at, out))
    print("%s, far jump to %d ms, median of %d (load %.1f):" %
          (folder, args.far, args.repeat, os.getloadavg()[0]))
    for b in builds:
        near = statistics.median(times[(b, args.near)])
        far = statistics.median(times[(b, args.far)])
        print("  %-40s to %d: %.3f s  to %d: %.3f s  ratio %.2f" %
              (b, args.near, near, args.far, far, far / near))


if __name__ == "__main__":
    main()
