#!/usr/bin/env python3
"""Start-up of the player against a bare SDL2 GL window, side by side in one run.

Every program runs with the preload shim libfirst_swap_stop.so, which ends it right after the
swap of its first frame: for the bare window its first swap, for the player the swap after the
window's five black start-up clears, the first frame of the main loop (after the script, the
textures, the scenes and the music are loaded: the first picture).
Pairs run alternately, so a slow moment of the machine hits both sides; the figure is the ratio
of the medians of the wall times from start to exit.

    xvfb-run -a -s "-screen 0 1024x768x24" bench/startup/startup_compare.py BUILD_DIR \\
        [--player LABEL=PATH]... [--demopak LABEL=PATH]... [--pairs N] [--rss-seconds S]
        [--callgrind]

BUILD_DIR gives the bare window, the shim, the sample (BUILD_DIR/sample with data.pak) and its
password file; --player and --demopak add programs to compare (default: BUILD_DIR's own, as
"build"), e.g. an older build as "before". Also measured:
  - `demopak test` of the sample's data.pak, in MB/s of archive (the archive named ten times in
    one call, so the process start-up hardly counts);
  - with --rss-seconds S (default 30, 0 skips it): the peak resident memory of an S-second live
    run of each player and of the bare window kept swapping for as long, all run at the same
    time, with the bare window drawing one textured quad beside them (what drawing any picture
    costs: llvmpipe's shader compiler paged in by the first draw) and, for each, how the memory
    resident at the end divides into anonymous, file-backed and shared pages;
  - with --callgrind: the instructions to the first swap of each program, once, under valgrind.
Audio goes to SDL's dummy driver and message boxes are off, as in the tests.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def labelled(values, default):
    out = []
    for v in values or [default]:
        label, sep, path = v.partition("=")
        if not sep:
            label, path = os.path.basename(os.path.dirname(os.path.abspath(v))), v
        out.append((label, os.path.abspath(path)))
    return out


def environment(shim=None):
    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    env["DEMOPLAYER_NO_DIALOGS"] = "1"
    env.pop("DEMOPLAYER_PASSWORD", None)
    if shim:
        env["LD_PRELOAD"] = shim
    return env


def timed(cmd, env):
    start = time.perf_counter()
    done = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("startup_compare: %s failed (%d): %s" %
                 (cmd[0], done.returncode, done.stderr.decode(errors="replace")[-400:]))
    return elapsed


# The player's window presents this many black clears before its main loop's first frame.
PLAYER_STARTUP_CLEARS = 5


def first_frame(args, bare, players, shim):
    env = environment(shim)
    player_env = dict(env, FIRST_SWAP_STOP_AFTER=str(PLAYER_STARTUP_CLEARS + 1))
    times = {label: [] for label in ["bare window"] + [p[0] for p in players]}
    for _ in range(args.pairs):
        times["bare window"].append(timed(bare, env))
        for label, cmd in players:
            times[label].append(timed(cmd, player_env))
    base = statistics.median(times["bare window"])
    print("First frame, median of %d runs each (wall time from start to the swap of the first "
          "frame; LP_NUM_THREADS=%s, load %s):" %
          (args.pairs, os.environ.get("LP_NUM_THREADS", "-"),
           " ".join("%.2f" % l for l in os.getloadavg())))
    for label, values in times.items():
        m = statistics.median(values)
        print("  %-14s %8.1f ms  (min %6.1f, max %6.1f)  %5.2f x the bare window" %
              (label, m * 1e3, min(values) * 1e3, max(values) * 1e3, m / base))


def callgrind(bare, players, shim):
    print("Instructions to the first frame (callgrind, all threads):")
    env = environment(shim)
    env["LP_NUM_THREADS"] = "0"
    player_env = dict(env, FIRST_SWAP_STOP_AFTER=str(PLAYER_STARTUP_CLEARS + 1))
    counts = {}
    with tempfile.TemporaryDirectory() as tmp:
        for label, cmd in [("bare window", bare)] + players:
            out = os.path.join(tmp, "cg.out")
            subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                           env=env if cmd is bare else player_env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            total = 0
            with open(out) as f:
                for line in f:
                    if line.startswith(("summary:", "totals:")):
                        total = int(line.split()[1])
            counts[label] = total
            os.remove(out)
    for label, n in counts.items():
        print("  %-14s %8.0f M  %5.2f x the bare window" %
              (label, n / 1e6, n / counts["bare window"]))


def pak_test(args, demopaks, pak, password_file):
    size = os.path.getsize(pak) * 10
    print("demopak test of %s (x10 per call), median of %d calls:" % (pak, args.pairs))
    env = environment()
    results = {label: [] for label, _ in demopaks}
    for _ in range(args.pairs):
        for label, path in demopaks:
            results[label].append(
                timed([path, "--password-file", password_file, "test"] + [pak] * 10, env))
    first = None
    for label, values in results.items():
        rate = size / statistics.median(values) / 1e6
        first = first or rate
        print("  %-14s %8.1f MB/s  %5.2f x %s" % (label, rate, rate / first, demopaks[0][0]))


def resident_split(pid):
    """RssAnon, RssFile and RssShmem of a running process, in MiB (empty when it is gone)."""
    split = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("RssAnon", "RssFile", "RssShmem"):
                    split[key] = int(value.split()[0]) / 1024.0
    except OSError:
        pass
    return split


def peak_rss(args, bare, players):
    print("Peak resident memory of a %g s live run (all at once, in one X server):" %
          args.rss_seconds)
    env = environment()
    # The bare windows outlast the sleep and end with the players, on SIGTERM (SDL's quit).
    longer = ["--seconds", str(args.rss_seconds + 60)]
    procs = [("bare window", subprocess.Popen(bare + longer, env=env, stdout=subprocess.DEVNULL)),
             ("textured quad", subprocess.Popen(bare + longer + ["--textured"], env=env,
                                             stdout=subprocess.DEVNULL))]
    for label, cmd in players:
        procs.append((label, subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL)))
    time.sleep(args.rss_seconds)
    splits = {label: resident_split(p.pid) for label, p in procs}
    for _, p in procs:
        p.send_signal(signal.SIGTERM)
    peaks = {}
    for label, p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        peaks[label] = usage.ru_maxrss / 1024.0
    base = peaks["bare window"]
    for label, mib in peaks.items():
        split = splits[label]
        parts = "  at the end: anon %5.1f, file %5.1f, shared %4.1f MiB" % (
            split.get("RssAnon", 0), split.get("RssFile", 0),
            split.get("RssShmem", 0)) if split else ""
        print("  %-14s %8.1f MiB  (%+6.1f MiB against the bare window)%s" %
              (label, mib, mib - base, parts))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--player", action="append", help="LABEL=PATH of a demoplayer")
    ap.add_argument("--demopak", action="append", help="LABEL=PATH of a demopak")
    ap.add_argument("--pairs", type=int, default=21)
    ap.add_argument("--rss-seconds", type=float, default=30)
    ap.add_argument("--callgrind", action="store_true")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    shim = os.path.join(build, "bench/startup/libfirst_swap_stop.so")
    bare = [os.path.join(build, "bench/startup/bare_gl_window")]
    sample = os.path.join(build, "sample")
    password_file = os.path.join(build, "sample-password")
    pak = os.path.join(sample, "data.pak")
    players = [(label, [path, "--password-file", password_file, sample])
               for label, path in labelled(args.player, os.path.join(build, "demoplayer"))]
    demopaks = labelled(args.demopak, os.path.join(build, "demopak"))
    for path in [shim, bare[0], pak, password_file]:
        if not os.path.exists(path):
            sys.exit("startup_compare: missing %s (build the project first)" % path)

    first_frame(args, bare, players, shim)
    pak_test(args, demopaks, pak, password_file)
    if args.callgrind:
        callgrind(bare, players, shim)
    if args.rss_seconds > 0:
        peak_rss(args, bare, players)


if __name__ == "__main__":
    main()
