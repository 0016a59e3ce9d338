#!/usr/bin/env python3
"""`demoplayer --check` peak memory and time on large pictures, beside other builds.

Writes a folder whose script loads 8 different 4096 x 4096 RGBA PNGs (64 MiB each decoded),
and another whose script loads one such PNG on 40 lines, then runs `BUILD/demoplayer --check`
on each, alternately with every --compare build, --repeat times, and prints the median wall
time and the largest peak resident memory (the child's ru_maxrss). The goal for the first:
at most one picture + 40 MiB (104 MiB).

    bench/check_memory.py BUILD_DIR [--repeat N] [--compare OTHER_BUILD ...]

Run the whole script under `taskset -c CPUS` to measure on fewer cores. Needs no display.
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SIDE = 4096
PICTURE_MIB = SIDE * SIDE * 4 / (1 << 20)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def flat_png(path, colour):
    row = b"\0" + bytes(colour) * SIDE
    data = zlib.compress(row * SIDE, 9)
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
                chunk(b"IEND", b""))


def make_folders(scratch):
    eight = os.path.join(scratch, "eight")
    forty = os.path.join(scratch, "forty")
    for folder in (eight, forty):
        os.mkdir(folder)
    lines = []
    for i in range(8):
        flat_png(os.path.join(eight, "p%d.png" % i), (i * 30, 255 - i * 30, 90, 255))
        lines.append('loadtexture "p%d.png", "t%d", no, no, no' % (i, i))
    with open(os.path.join(eight, "script.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    flat_png(os.path.join(forty, "big.png"), (10, 20, 30, 255))
    with open(os.path.join(forty, "script.txt"), "w") as f:
        f.write("".join('loadtexture "big.png", "t%d", no, no, no\n' % i for i in range(40)))
    return {"8 pictures": eight, "40 lines of 1": forty}


def run(player, folder):
    start = time.perf_counter()
    child = subprocess.Popen([player, "--check", folder], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if os.WIFSIGNALED(status):
        sys.exit("%s --check %s: killed by signal %d" % (player, folder, os.WTERMSIG(status)))
    return seconds, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--compare", action="append", default=[])
    args = parser.parse_args()
    builds = [args.build] + args.compare
    with tempfile.TemporaryDirectory() as scratch:
        folders = make_folders(scratch)
        results = {(b, name): [] for b in builds for name in folders}
        for _ in range(args.repeat):
            for name, folder in folders.items():
                for b in builds:
                    results[(b, name)].append(run(os.path.join(b, "demoplayer"), folder))
    cpus = len(os.sched_getaffinity(0))
    print("demoplayer --check, %d x %d RGBA pictures (%.0f MiB each), %d CPUs, load %.1f, "
          "median time and largest peak of %d runs:" %
          (SIDE, SIDE, PICTURE_MIB, cpus, os.getloadavg()[0], args.repeat))
    for name in folders:
        for b in builds:
            runs = results[(b, name)]
            peak = max(r[1] for r in runs)
            print("  %-14s %-36s %6.2f s  peak %6.1f MiB" %
                  (name, b, statistics.median(r[0] for r in runs), peak))
    print("  goal for 8 pictures: peak <= %.0f MiB (one picture + 40 MiB)" % (PICTURE_MIB + 40))


if __name__ == "__main__":
    main()
