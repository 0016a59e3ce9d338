#!/usr/bin/env python3
"""CPU time of `demopak test` over many copies of RAR archives, this build beside another.

Copies each archive --copies times into a temporary folder and runs `demopak test` of BUILD_DIR
and of --compare OTHER_BUILD_DIR over all copies in one process, alternating, --repeat times. It
prints for each archive the median user+system CPU seconds of each build and the first build's
time as a share of the other's (the median of the paired runs' ratios). With --reference
'COMMAND' (the archive's path is appended, e.g. 'unrar t -inul') it also times that program once
per copy and prints each build's share of it.

    bench/rar_speed.py BUILD_DIR --compare OTHER_BUILD_DIR [--copies N] [--repeat N]
                       [--reference COMMAND] [ARCHIVE...]

Default archives: the fixtures' RAR 2.0 audio and LZ members and the RAR 1.5 one. To measure on
two cores, run it under `taskset -c 0,1`.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "shared", "fixtures", "rar", "junrar")
DEFAULT = [
    "BoatModernEnglish-audio-text-unpack20.rar",
    "BoatModernEnglish-regular-unpack20.rar",
    "BoatModernEnglish-regular-unpack15-win.rar",
]


def cpu_of(command):
    """User + system CPU seconds of one run of `command` (which must succeed)."""
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command[:3]), err))
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--compare", required=True)
    parser.add_argument("--copies", type=int, default=400)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--reference")
    parser.add_argument("archives", nargs="*")
    args = parser.parse_args()
    archives = args.archives or [os.path.join(FIXTURES, a) for a in DEFAULT]
    builds = [os.path.join(b, "demopak") for b in (args.build, args.compare)]

    print("%-44s %9s %9s %7s" % ("archive", "this s", "other s", "share"))
    with tempfile.TemporaryDirectory() as folder:
        for archive in archives:
            if not os.path.exists(archive):
                print("%-44s missing" % os.path.basename(archive))
                continue
            copies = []
            for i in range(args.copies):
                copies.append(os.path.join(folder, "%d.rar" % i))
                shutil.copyfile(archive, copies[-1])
            times = [[], []]
            for _ in range(args.repeat):
                for which, demopak in enumerate(builds):
                    times[which].append(cpu_of([demopak, "test"] + copies))
            share = statistics.median(a / b for a, b in zip(*times))
            line = "%-44s %9.3f %9.3f %7.2f" % (os.path.basename(archive)[:44],
                                                 statistics.median(times[0]),
                                                 statistics.median(times[1]), share)
            if args.reference:
                ref = sum(cpu_of(shlex.split(args.reference) + [c]) for c in copies)
                line += "   reference %.3f s, this %.2f, other %.2f" % (
                    ref, statistics.median(times[0]) / ref, statistics.median(times[1]) / ref)
            print(line, flush=True)
            for c in copies:
                os.remove(c)


if __name__ == "__main__":
    main()
