#!/usr/bin/env python3
"""One scene's render time and GL calls per frame, this build beside another, in one run.

Runs `demoplayer --benchmark --json` of BUILD_DIR and of --compare OTHER_BUILD_DIR over the same
frames (default: the sample's first helix section, 7680 ms on, 1800 frames), one after the other
--repeat times, and prints for each build the median of the runs' mean render time of --scene
(default helix) and the whole frame's mean, and the first build's scene time as a share of the
other's (the median of the paired runs' ratios). With apitrace installed (Debian's `apitrace`),
--calls-at MS also traces a few frames from MS with each build and prints the GL calls between
two swaps.

    bench/scene_speed.py BUILD_DIR --compare OTHER_BUILD_DIR [--dir DIR] [--from MS]
                         [--frames N] [--scene NAME] [--repeat N] [--calls-at MS]

To measure on two cores, run it under `taskset -c 0,1` with LP_NUM_THREADS=2 (every player it
starts inherits both). Needs a display (or xvfb-run) like the player itself.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr))
    return done.stdout


def presentation(args):
    """The player's arguments for the presentation: DIR (its password from DEMOPLAYER_PASSWORD),
    or the first build's sample and its password, so both builds play the same files."""
    if args.dir:
        return [args.dir]
    build = os.path.abspath(args.build)
    password = os.path.join(build, "sample-password")
    extra = ["--password-file", password] if os.path.exists(password) else []
    return extra + [os.path.join(build, "sample")]


def benchmark(build, args):
    out = run([os.path.join(build, "demoplayer"), "--benchmark", "--json", "--from",
               str(args.start), "--frames", str(args.frames)] + presentation(args))
    result = json.loads(out)
    scene = [s for s in result["scenes"] if s["name"] == args.scene]
    if not scene:
        sys.exit("no scene %r in the benchmark's output" % args.scene)
    return scene[0]["meanMicros"], result["frameMeanMicros"]


def calls_per_frame(build, args, folder):
    """GL calls between the last two swaps of a short traced run."""
    trace = os.path.join(folder, os.path.basename(build.rstrip("/")) + ".trace")
    run(["apitrace", "trace", "-o", trace, os.path.join(build, "demoplayer"), "--benchmark",
         "--from", str(args.calls_at), "--frames", "4"] + presentation(args))
    dump = run(["apitrace", "dump", "--color=never", trace])
    counts, count = [], 0
    for line in dump.splitlines():
        if not line[:1].isdigit():
            continue
        if "SwapBuffers" in line:
            counts.append(count)
            count = 0
        else:
            count += 1
    return counts[-1] if counts else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--compare", required=True, help="the build to measure beside")
    parser.add_argument("--dir", help="the presentation (default: BUILD_DIR/sample)")
    parser.add_argument("--from", dest="start", type=int, default=7680)
    parser.add_argument("--frames", type=int, default=1800)
    parser.add_argument("--scene", default="helix")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--calls-at", type=int, help="count GL calls of a frame at MS (apitrace)")
    args = parser.parse_args()

    builds = [os.path.abspath(args.build), os.path.abspath(args.compare)]
    times = {b: [] for b in builds}
    frames = {b: [] for b in builds}
    for _ in range(args.repeat):
        for b in builds:
            scene, frame = benchmark(b, args)
            times[b].append(scene)
            frames[b].append(frame)

    print("%s from %d ms, %d frames, %d runs each (LP_NUM_THREADS=%s, load %s)" %
          (args.scene, args.start, args.frames, args.repeat, os.environ.get("LP_NUM_THREADS", "-"),
           " ".join("%.2f" % l for l in os.getloadavg())))
    for b in builds:
        print("  %-40s %s %8.1f us  frame %8.1f us  (runs: %s)" %
              (b, args.scene, statistics.median(times[b]), statistics.median(frames[b]),
               ", ".join("%.0f" % t for t in times[b])))
    ratios = [new / old for new, old in zip(times[builds[0]], times[builds[1]])]
    print("  %s time, this build / the other: %.3f (median of paired runs; %s)" %
          (args.scene, statistics.median(ratios), ", ".join("%.3f" % r for r in ratios)))

    if args.calls_at is not None:
        if not shutil.which("apitrace"):
            sys.exit("--calls-at needs apitrace (apt-get install apitrace)")
        with tempfile.TemporaryDirectory() as folder:
            for b in builds:
                print("  %-40s GL calls in the frame at %d ms: %d" %
                      (b, args.calls_at, calls_per_frame(b, args, folder)))


if __name__ == "__main__":
    main()
