#!/usr/bin/env python3
"""The engine's own share of a frame's instructions, as valgrind's callgrind counts them.

Runs `demoplayer --benchmark` under callgrind, collecting only inside Application::frame (so
start-up, texture decoding and shut-down are left out), with llvmpipe rendering on the calling
thread (LP_NUM_THREADS=0) so that the driver's work is counted in the frame that causes it.

The GL driver is every object of the GL stack (libGL*, libEGL*, libGLX*, libGLdispatch, libglapi,
libGLU, Mesa's gallium/DRI modules, LLVM and the code it generates, and the X11/DRM libraries
they present with). Everything else is the engine: the player itself, SDL, the C and C++ run
times when the player calls them. A call from the player (or SDL) into a driver object counts
with all it costs inside as the driver's; what remains of the frame is the engine's own work.

    bench/engine_share.py BUILD_DIR [--frames N] [--fps R] [--size WxH] [--keep FILE]
                          [-- extra demoplayer arguments]

Prints instructions per frame, the engine's instructions per frame and its share, and the
objects by their own instructions. Counts repeat run to run (no timings involved).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

DRIVER = re.compile(
    r"(libGL|libEGL|libGLX|libGLdispatch|libglapi|libGLU|libgallium|_dri\.so|libLLVM|libdrm|"
    r"libxcb|libX11|libXext|libXfixes|libXxf86vm|libxshmfence|libwayland|libgbm|libexpat|"
    r"libsensors|libelf|libz\.so|libzstd|libffi|libedit|libtinfo|\?\?\?)"
)


# Shared by both sides: what they cost counts for whoever called them.
RUNTIME = re.compile(r"(libc\.so|libstdc\+\+|libm\.so|libgcc_s|ld-linux|libpthread)")


def is_driver(obj):
    return bool(DRIVER.search(obj or "???"))


def is_runtime(obj):
    return bool(RUNTIME.search(obj or ""))


def parse(path):
    """Total cost, cost of engine-to-driver calls, self cost per object and per engine function."""
    names = {}

    def name(field):
        m = re.match(r"\((\d+)\)(?:\s+(.*))?", field)
        if not m:
            return field
        if m.group(2):
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), "???")

    total = 0
    crossing = 0
    self_cost = {}
    engine_functions = {}
    ob = None
    fn = None
    cob = None
    pending_call = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("summary:"):
                total = int(line.split()[1])
                continue
            if line.startswith("ob="):
                ob = name(line[3:])
                continue
            if line.startswith("cob="):
                cob = name(line[4:])
                continue
            if line.startswith("cfn=") or line.startswith("cfi=") or line.startswith("cfl="):
                if line.startswith("cfn="):
                    name(line[4:])
                continue
            if line.startswith("fn="):
                fn = name(line[3:])
                cob = None
                continue
            if line.startswith("calls="):
                pending_call = True
                continue
            if not (line[0].isdigit() or line[0] in "+-*"):
                continue
            parts = line.split()
            if len(parts) < 2:
                continue
            cost = int(parts[1])
            if pending_call:
                target = cob if cob is not None else ob
                # Only the engine's own calls: a driver that calls into the C++ run time,
                # which calls back into the driver, is inside such a call already.
                if not is_driver(ob) and not is_runtime(ob) and is_driver(target):
                    crossing += cost
                pending_call = False
                cob = None
            else:
                self_cost[ob] = self_cost.get(ob, 0) + cost
                if not is_driver(ob) and not is_runtime(ob):
                    engine_functions[fn] = engine_functions.get(fn, 0) + cost
    return total, crossing, self_cost, engine_functions


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--frames", type=int, default=77)
    parser.add_argument("--fps", default="1")
    parser.add_argument("--size", default=None)
    parser.add_argument("--keep", default=None, help="keep the callgrind output in FILE")
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    sample = os.path.join(build, "sample")
    out = args.keep or tempfile.mktemp(prefix="dp-callgrind-")
    command = [
        "valgrind", "--tool=callgrind", "--collect-atstart=no",
        "--toggle-collect=dp::Application::frame()", "--callgrind-out-file=" + out,
        os.path.join(build, "demoplayer"), "--password-file", os.path.join(build, "sample-password"),
        "--benchmark", "--frames", str(args.frames), "--fps", args.fps,
    ]
    if args.size:
        command += ["--size", args.size]
    command += args.extra + [sample]
    env = dict(os.environ, LP_NUM_THREADS="0")
    run = subprocess.run(command, env=env, cwd=sample, capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        return 1

    total, crossing, self_cost, engine_functions = parse(out)
    if not args.keep:
        os.unlink(out)
    engine = total - crossing
    frames = args.frames
    print(f"frames: {frames}")
    print(f"instructions per frame: {total / frames:,.0f}")
    print(f"engine instructions per frame: {engine / frames:,.0f}")
    print(f"engine share: {100.0 * engine / total:.4f} %")
    print("own instructions by object (per frame):")
    for obj, cost in sorted(self_cost.items(), key=lambda kv: -kv[1])[:15]:
        kind = "driver" if is_driver(obj) else "shared" if is_runtime(obj) else "engine"
        print(f"  {cost / frames:>14,.0f}  {kind:6}  {obj}")
    print("the engine's own functions by their own instructions (per frame):")
    for function, cost in sorted(engine_functions.items(), key=lambda kv: -kv[1])[:10]:
        print(f"  {cost / frames:>14,.0f}  {function}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
