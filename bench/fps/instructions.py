#!/usr/bin/python3
"""CPU instructions per frame, a figure machine load does not move: each program under callgrind
with llvmpipe rasterizing on the calling thread (LP_NUM_THREADS=0), its clock held at the same
animation time (tests/support's fixed clock) so that every program draws the same view, and one
frame counted from one SDL_GL_SwapWindow to the next. The programs: the demo on its built-in
emulation, the same demo with the combiner layer preloaded (it then takes its native path), and
bench_fps_glsl, the shiny mode written by hand as one GLSL shader computing the same RGBA. Each
in both of the combiners' arithmetics (BD_COMBINERS_PRECISION float and hardware). The goal:
the generated programs cost at most 1.01 x the hand-written shader, every mode, each arithmetic;
the summary gives a verdict per row and the exit status is 1 where one is missed.

    instructions.py --build BUILD_DIR [--modes 0,1,2,3] [--precisions float,hardware]
                    [--frames 5] [--keep DIR]

--keep leaves the callgrind files in DIR (callgrind-PROGRAM-MODE.N, one a frame) for
callgrind_annotate to say where a frame's instructions go.
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from harness.callgrind import dump_counts
from harness.fixedclock import ClockedRun
from harness.process import kill_process
from harness.title import CAPTION, shows_mode

GLSL_CAPTION = "Bump Mapping reference, GLSL - Shiny mode #"
PROGRAMS = ("built-in", "layer", "glsl")
GOAL = 1.01  # generated (built-in) / hand-written


def wait_dumps(prefix, count, run, timeout):
    deadline = time.monotonic() + timeout
    while len(glob.glob(prefix + ".*")) < count:
        if run.process.poll() is not None:
            raise RuntimeError(f"{run.name} ended (status {run.process.returncode}):\n"
                               f"{run.stderr()[-3000:]}")
        if time.monotonic() > deadline:
            raise RuntimeError(f"{run.name}: not {count} frames within {timeout} s")
        time.sleep(0.2)
    return len(glob.glob(prefix + ".*"))


def press(run, prefix, key, seen, timeout):
    """Holds `key` down over a frame (a frame under callgrind is slower than a key press, and
    the demo reads its keys' state once a frame), then lets go over another."""
    run.x.run("xdotool", "windowfocus", "--sync", run.wid)
    run.x.run("xdotool", "keydown", key)
    seen = wait_dumps(prefix, seen + 1, run, timeout)
    run.x.run("xdotool", "keyup", key)
    return wait_dumps(prefix, seen + 1, run, timeout)


def frame_instructions(build, workdir, program, mode, precision, args):
    """The instructions of `args.frames` frames of one program in shiny mode `mode`."""
    prefix = os.path.join(workdir, f"callgrind-{program}-{precision}-{mode}")
    valgrind = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={prefix}",
                "--dump-before=SDL_GL_SwapWindow", "--dump-instr=no", "--dump-line=no"]
    clock_lib = os.path.join(build, "tests", "support", "libfixed_clock.so")
    env = {"LP_NUM_THREADS": "0", "BD_COMBINERS_PRECISION": precision}
    if program == "glsl":
        # Seconds enough that the clock's jump does not end it.
        command = valgrind + [os.path.join(build, "bench", "fps", "bench_fps_glsl"), str(mode),
                              "1000000"]
        is_window = lambda t: t == GLSL_CAPTION + str(mode)
    else:
        command = valgrind + [os.path.join(build, "bumpdemo")]
        is_window = lambda t: t == CAPTION
    preload = [os.path.join(build, "libbdcombiners.so")] if program == "layer" else []
    if program == "layer":
        env["BD_COMBINERS_VERBOSE"] = "1"
    run = ClockedRun(command, workdir, f"{program}-{precision}-{mode}", clock_lib, preload, env,
                     is_window, timeout=args.timeout)
    try:
        seen = wait_dumps(prefix, 1, run, args.timeout)
        run.advance(30000)  # the next frame is at animation time 30000
        seen = wait_dumps(prefix, seen + 1, run, args.timeout)
        if program != "glsl":
            seen = press(run, prefix, "a", seen, args.timeout)  # clock speed 0: the view stays
            for _ in range(mode):
                seen = press(run, prefix, "space", seen, args.timeout)
            run.advance(600)  # a timer tick: the title shows the mode
            run.x.wait_title(run.wid, lambda t: shows_mode(t, mode), args.timeout)
            seen = wait_dumps(prefix, seen + 1, run, args.timeout)
        # Three frames settle whatever the last key or tick started, then the counted ones.
        settle = 3
        wait_dumps(prefix, seen + settle + args.frames + 1, run, args.timeout * 2)
        counts = dump_counts(prefix)[seen + settle:seen + settle + args.frames]
    finally:
        # Counted: what is left of the run does not matter, and under callgrind an orderly
        # end (the frame in flight, the last dump) takes long.
        kill_process(run.process)
        run.x.close()
    if program == "layer" and "emulating GL_NV_register_combiners" not in run.stderr():
        raise RuntimeError(f"the layer did not emulate in the demo's run:\n{run.stderr()}")
    if None in counts or len(counts) < args.frames:
        raise RuntimeError(f"{program}: unreadable dumps {counts}")
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory (bumpdemo, maketextures, "
                        "libbdcombiners.so, bench/fps/bench_fps_glsl, tests/support)")
    parser.add_argument("--modes", default="0,1,2,3")
    parser.add_argument("--precisions", default="float,hardware")
    parser.add_argument("--frames", type=int, default=5, help="frames counted per run")
    parser.add_argument("--keep", help="folder to leave the callgrind files in")
    parser.add_argument("--timeout", type=float, default=300.0,
                        help="seconds a program under callgrind may take to its next frame")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    modes = [int(m) for m in args.modes.split(",")]
    precisions = args.precisions.split(",")
    if not shutil.which("valgrind"):
        print("instructions.py: valgrind is not installed", file=sys.stderr)
        return 1
    # A preload the loader cannot open is only a warning to it: the runs would count the wrong
    # thing.
    needed = ["bumpdemo", "maketextures", "libbdcombiners.so", "bench/fps/bench_fps_glsl",
              "tests/support/libfixed_clock.so"]
    missing = [n for n in needed if not os.path.exists(os.path.join(build, n))]
    if missing:
        print(f"instructions.py: missing in {build}: {', '.join(missing)}", file=sys.stderr)
        return 1

    workdir = tempfile.mkdtemp(prefix="bumpdemo-instructions-")
    summary = []
    try:
        subprocess.run([os.path.join(build, "maketextures")], cwd=workdir, check=True,
                       stdout=subprocess.DEVNULL)
        print(f"Instructions per frame under callgrind, llvmpipe on the calling thread, 800x600, "
              f"animation time 30000 ms; median of {args.frames} frames per program")
        for precision in precisions:
            for mode in modes:
                counts = {p: frame_instructions(build, workdir, p, mode, precision, args)
                          for p in PROGRAMS}
                med = {p: statistics.median(counts[p]) for p in PROGRAMS}
                print(f"\nShiny mode {mode}, {precision} arithmetic:")
                for p in PROGRAMS:
                    spread = (max(counts[p]) - min(counts[p])) / med[p] * 100
                    print(f"  {p:>8}: {med[p]:>14,.0f} instructions a frame "
                          f"(frames within {spread:.3f}% of each other)")
                layer, built_in = med["layer"] / med["built-in"], med["built-in"] / med["glsl"]
                print(f"  layer/built-in {layer:.4f}   built-in/glsl {built_in:.4f}   "
                      f"layer/glsl {med['layer'] / med['glsl']:.4f}")
                summary.append((precision, mode, med, layer, built_in, med["layer"] / med["glsl"]))
                sys.stdout.flush()
    finally:
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for path in glob.glob(os.path.join(workdir, "callgrind-*")):
                shutil.move(path, os.path.join(args.keep, os.path.basename(path)))
        shutil.rmtree(workdir, ignore_errors=True)

    print(f"\nSummary (instructions a frame; goal: the generated programs, run by the built-in "
          f"emulation, at most {GOAL} x the hand-written shader in each arithmetic)")
    print(f"{'arithmetic':>10} {'mode':>5} {'built-in':>14} {'layer':>14} {'glsl':>14} "
          f"{'layer/built-in':>15} {'built-in/glsl':>14} {'layer/glsl':>11}  verdict")
    missed = []
    for precision, mode, med, layer, built_in, layer_glsl in summary:
        met = built_in <= GOAL
        if not met:
            missed.append(f"mode {mode} ({precision})")
        print(f"{precision:>10} {mode:>5} {med['built-in']:>14,.0f} {med['layer']:>14,.0f} "
              f"{med['glsl']:>14,.0f} {layer:>15.4f} {built_in:>14.4f} {layer_glsl:>11.4f}  "
              f"{'met' if met else 'MISSED'}")
    # What the hardware's steps cost over floating point, program by program.
    by = {(p, m): med for p, m, med, *_ in summary}
    for mode in modes:
        if ("float", mode) in by and ("hardware", mode) in by:
            f, h = by[("float", mode)], by[("hardware", mode)]
            print(f"  mode {mode}: hardware/float  built-in {h['built-in'] / f['built-in']:.4f}"
                  f"   hand-written {h['glsl'] / f['glsl']:.4f}")
    if missed:
        print(f"goal missed: {', '.join(missed)}")
        return 1
    print("goal met in every mode")
    return 0


if __name__ == "__main__":
    sys.exit(main())
