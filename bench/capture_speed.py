#!/usr/bin/env python3
"""Capture speed against render speed, measured side by side in one run on the same frames.

Runs, on the bundled sample (or DIR), with the same frames, size and llvmpipe threads:

  1. demoplayer --benchmark            the frame rate of rendering alone
  2. demoplayer --capture FOLDER       PNG frames and audio.wav
  3. demoplayer --capture FILE.mp4     one video through ffmpeg (skipped without ffmpeg)

and prints each one's frame rate, the PNG capture's rate as a share of the benchmark's (the
goal: at least 0.8) and the video capture's time as a multiple of the PNG capture's (the goal:
at most 1.2). Capture times are the capture's own closing line: from the first frame until the
last file is complete. Each run is repeated --repeat times and the best kept, so that a busy
machine disturbs the ratio less; the median of the ratios of the runs made one after another is
printed too.

    bench/capture_speed.py BUILD_DIR [--dir DIR] [--frames N] [--fps R] [--size WxH]
                           [--from MS] [--gl-threads N] [--threads N] [--png-deflate KIND] [--repeat N]
                           [--video EXT] [--compare OTHER_BUILD_DIR ...]
                           [-- extra arguments for every run]

--compare also runs OTHER_BUILD_DIR's player (an older build, say) for a PNG capture of the
same frames, interleaved with the others, and prints its ratio beside this one's; give it
more than once to compare several builds.

To keep other work on a shared machine out of the figures, run the whole script under
`taskset -c CPUS` (every player it starts inherits the set).

Needs a display (or xvfb-run) like the player itself.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

CLOSING = re.compile(r"capture: (\d+) frames in ([0-9.]+) s \(([0-9.]+) frames/s\)")
BENCH = re.compile(r"([0-9.]+) s: ([0-9.]+) frames/s")


def capture_seconds(err, frames=None):
    """The capture's time from its closing line; its frame rate is the finer figure."""
    found = CLOSING.search(err)
    if not found:
        sys.exit("no closing line in the capture's output:\n" + err)
    count, seconds, fps = found.groups()
    if frames is not None and int(count) != frames:
        sys.exit("the PNG capture made %s frames, not %d" % (count, frames))
    return int(count) / float(fps) if float(fps) > 0 else float(seconds)


def run(command, env):
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr))
    return done


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--dir", help="the presentation (default: BUILD_DIR/sample)")
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--fps", default="60")
    parser.add_argument("--from", dest="start", type=int, default=0)
    parser.add_argument("--size")
    parser.add_argument("--gl-threads", default="3", help="LP_NUM_THREADS for llvmpipe")
    parser.add_argument("--threads", help="--threads N for the PNG capture")
    parser.add_argument("--png-deflate",
                        help="this build's PNG capture with --png-deflate KIND (isal, zlib, none)")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--video", default="mp4", help="container of the video run ('' for none)")
    parser.add_argument("--compare", action="append", default=[],
                        help="another build whose PNG capture runs beside (repeatable)")
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    player = os.path.join(build, "demoplayer")
    target = args.dir or os.path.join(build, "sample")
    common = ["--fps", args.fps, "--from", str(args.start)]
    if args.size:
        common += ["--size", args.size]
    password = os.path.join(build, "sample-password")
    if not args.dir and os.path.exists(password):
        common += ["--password-file", password]
    env = dict(os.environ, LP_NUM_THREADS=args.gl_threads)
    env.setdefault("SDL_AUDIODRIVER", "dummy")

    # The capture's end that gives exactly --frames frames: frame k starts at k / rate.
    num, _, den = args.fps.partition("/")
    rate = float(num) / float(den or 1)
    to = args.start + int(args.frames * 1000 / rate)
    while int((to - args.start) * rate / 1000 + 0.999999) < args.frames:
        to += 1

    scratch = tempfile.mkdtemp(prefix="dp_capture_speed_")
    best = {}
    runs = {}  # every run's time, per key, for the paired ratios
    try:
        for _ in range(args.repeat):
            out = run([player, "--benchmark", "--frames", str(args.frames)] + common +
                      args.extra + [target], env).stdout
            seconds, fps = BENCH.search(out).groups()
            runs.setdefault("benchmark", []).append(float(seconds))
            best["benchmark"] = min(best.get("benchmark", 1e9), float(seconds))

            folder = os.path.join(scratch, "frames")
            shutil.rmtree(folder, ignore_errors=True)
            threads = ["--threads", args.threads] if args.threads else []
            if args.png_deflate:
                threads += ["--png-deflate", args.png_deflate]
            err = run([player, "--capture", folder, "--to", str(to)] + threads + common +
                      args.extra + [target], env).stderr
            runs.setdefault("png", []).append(capture_seconds(err, args.frames))
            best["png"] = min(best.get("png", 1e9), runs["png"][-1])

            for i, build_dir in enumerate(args.compare):
                shutil.rmtree(folder, ignore_errors=True)
                other = os.path.join(os.path.abspath(build_dir), "demoplayer")
                err = run([other, "--capture", folder, "--to", str(to)] + common + args.extra +
                          [target], env).stderr
                key = "compare%d" % i
                runs.setdefault(key, []).append(capture_seconds(err, args.frames))
                best[key] = min(best.get(key, 1e9), runs[key][-1])

            if args.video and shutil.which("ffmpeg"):
                video = os.path.join(scratch, "capture." + args.video)
                err = run([player, "--capture", video, "--force", "--to", str(to)] + common +
                          args.extra + [target], env).stderr
                runs.setdefault("video", []).append(capture_seconds(err))
                best["video"] = min(best.get("video", 1e9), runs["video"][-1])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    n = args.frames
    print("%d frames, --fps %s, llvmpipe threads %s, best of %d" %
          (n, args.fps, args.gl_threads, args.repeat))
    print("%-22s %8.3f s %8.1f frames/s" % ("--benchmark", best["benchmark"], n / best["benchmark"]))
    print("%-22s %8.3f s %8.1f frames/s" % ("--capture FOLDER", best["png"], n / best["png"]))
    for i, build_dir in enumerate(args.compare):
        seconds = best["compare%d" % i]
        print("%-22s %8.3f s %8.1f frames/s  %s" % ("  (other build)", seconds, n / seconds,
                                                   build_dir))
    if "video" in best:
        print("%-22s %8.3f s %8.1f frames/s" %
              ("--capture FILE." + args.video, best["video"], n / best["video"]))
    print("PNG capture / benchmark frame rate: %.2f (goal >= 0.80)" %
          (best["benchmark"] / best["png"]))
    for i, build_dir in enumerate(args.compare):
        print("other build's PNG capture / benchmark: %.2f  %s" %
              (best["benchmark"] / best["compare%d" % i], build_dir))
    if "video" in best:
        print("video capture / PNG capture time:   %.2f (goal <= 1.20)" %
              (best["video"] / best["png"]))

    # The same ratios from the runs made one after another, their median: how far the best
    # runs' ratio can be trusted on a machine whose speed wanders.
    def paired(numerator, denominator):
        return statistics.median(a / b for a, b in zip(runs[numerator], runs[denominator]))
    print("median of the %d paired runs: PNG / benchmark %.2f" %
          (args.repeat, paired("benchmark", "png")), end="")
    for i in range(len(args.compare)):
        print(", other build %.2f" % paired("benchmark", "compare%d" % i), end="")
    if "video" in runs:
        print(", video / PNG %.2f" % paired("video", "png"), end="")
    print()


if __name__ == "__main__":
    main()
