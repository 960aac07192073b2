#!/usr/bin/python3
"""Frame rate of the demo against two peers drawing the same square on the same private X server:
bench_fps_fixed (fixed-function multitexturing, the cheapest) and bench_fps_glsl (the shiny
mode's lighting as one hand-written shader). Every program is read the same way, from the
"[FPS:N]" of its window title after a warm-up, and the runs alternate (demo, fixed, glsl, demo,
...) so that a change of machine load hits all three alike.

    fps_bench.py --build BUILD_DIR [--rounds 5] [--warmup 2] [--measure 6] [--modes 0,1,2,3]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from harness.framerate import RATE_TITLE, measure, spread
from harness.title import is_demo_window, shows_mode
from harness.xsession import Xvfb

FIXED_CAPTION = "Bump Mapping reference, fixed function"
GLSL_CAPTION = "Bump Mapping reference, GLSL - Shiny mode #"
PROGRAMS = ("demo", "fixed", "glsl")


def run_one(x, build, workdir, program, mode, args):
    """Starts one program, brings it to shiny mode `mode`, measures it, ends it with Escape."""
    lifetime = str(int(args.warmup + args.measure + 20))
    keys = []
    if program == "demo":
        command = [os.path.join(build, "bumpdemo")]
        is_window = is_demo_window
        ready = lambda t: shows_mode(t, mode)
        keys = ["space"] * mode
    elif program == "fixed":
        command = [os.path.join(build, "bench", "fps", "bench_fps_fixed"), lifetime]
        is_window = lambda t: t.endswith(FIXED_CAPTION)
        ready = lambda t: RATE_TITLE.match(t)
    else:
        command = [os.path.join(build, "bench", "fps", "bench_fps_glsl"), str(mode), lifetime]
        is_window = lambda t: t.endswith(GLSL_CAPTION + str(mode))
        ready = lambda t: RATE_TITLE.match(t)
    return measure(x, command, workdir, f"{program} window", is_window, ready, keys, args.warmup,
                   args.measure)


def median_of(runs, field):
    return statistics.median(getattr(run, field) for run in runs)


def report_mode(mode, results, rounds):
    """results[program] = the runs of that program, one per round, in the order they ran."""
    demo, fixed, glsl = (results[p] for p in PROGRAMS)
    print(f"\nShiny mode {mode}: frames per second (median of each run's title readings) and "
          f"CPU milliseconds per frame")
    print(f"{'round':>7} {'demo':>7} {'fixed':>7} {'glsl':>7}  {'demo/fixed':>10} "
          f"{'demo/glsl':>9}   {'cpu ms:':>7} {'demo':>6} {'fixed':>6} {'glsl':>6}")
    for r in range(rounds):
        d, f, g = demo[r], fixed[r], glsl[r]
        print(f"{r + 1:>7} {d.fps:>7.0f} {f.fps:>7.0f} {g.fps:>7.0f}  {d.fps / f.fps:>10.3f} "
              f"{d.fps / g.fps:>9.3f}   {'':>7} {d.cpu_ms:>6.2f} {f.cpu_ms:>6.2f} {g.cpu_ms:>6.2f}")
    vs_fixed = statistics.median(demo[r].fps / fixed[r].fps for r in range(rounds))
    vs_glsl = statistics.median(demo[r].fps / glsl[r].fps for r in range(rounds))
    med = {p: median_of(results[p], "fps") for p in PROGRAMS}
    cpu = {p: median_of(results[p], "cpu_ms") for p in PROGRAMS}
    print(f"{'median':>7} {med['demo']:>7.0f} {med['fixed']:>7.0f} {med['glsl']:>7.0f}  "
          f"{vs_fixed:>10.3f} {vs_glsl:>9.3f}   {'':>7} {cpu['demo']:>6.2f} {cpu['fixed']:>6.2f} "
          f"{cpu['glsl']:>6.2f}")
    print("  (ratios: median of the paired ratios of the rounds)")
    print("  spread of the runs, (max - min) / median: fps " +
          ", ".join(f"{p} {spread([run.fps for run in results[p]]):.0f}%" for p in PROGRAMS) +
          "; cpu ms " + ", ".join(
              f"{p} {spread([run.cpu_ms for run in results[p]]):.0f}%" for p in PROGRAMS))
    print("  within a run, median over runs of (max - min) / median of its readings: " +
          ", ".join(f"{p} {statistics.median(spread(run.readings) for run in results[p]):.0f}%"
                    for p in PROGRAMS))
    print("  CPU ms per frame, medians: main thread " +
          ", ".join(f"{p} {median_of(results[p], 'main_ms'):.3f}" for p in PROGRAMS) +
          "; X server " + ", ".join(f"{p} {median_of(results[p], 'server_ms'):.3f}"
                                     for p in PROGRAMS))
    print(f"  CPU per frame, demo/fixed {cpu['demo'] / cpu['fixed']:.3f}, "
          f"demo/glsl {cpu['demo'] / cpu['glsl']:.3f}")
    print(f"  goal: demo >= 0.97 x fixed: {'met' if vs_fixed >= 0.97 else 'MISSED'}; "
          f"demo >= glsl: {'met' if vs_glsl >= 1.0 else 'MISSED'}")
    return med, vs_fixed, vs_glsl, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory (bumpdemo, maketextures, "
                        "bench/fps/bench_fps_*)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--warmup", type=float, default=2.0, help="seconds before reading")
    parser.add_argument("--measure", type=float, default=6.0, help="seconds of readings")
    parser.add_argument("--modes", default="0,1,2,3")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    modes = [int(m) for m in args.modes.split(",")]

    workdir = tempfile.mkdtemp(prefix="bumpdemo-fps-")
    summary = []
    try:
        subprocess.run([os.path.join(build, "maketextures")], cwd=workdir, check=True,
                       stdout=subprocess.DEVNULL)
        with Xvfb() as x:
            print(f"Frame rates on a private Xvfb ({x.display}, 1024x768x24), window 800x600; "
                  f"{args.rounds} rounds per mode, {args.warmup:g} s warm-up, "
                  f"{args.measure:g} s of readings per run; runs alternate demo, fixed, glsl.")
            for mode in modes:
                results = {p: [] for p in PROGRAMS}
                for _ in range(args.rounds):
                    for program in PROGRAMS:
                        results[program].append(run_one(x, build, workdir, program, mode, args))
                summary.append((mode, *report_mode(mode, results, args.rounds)))
                sys.stdout.flush()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("\nSummary: medians of fps; fps ratios are medians of the per-round paired ratios; "
          "CPU ratios of the median CPU ms per frame")
    print(f"{'mode':>5} {'demo':>7} {'fixed':>7} {'glsl':>7} {'demo/fixed':>11} {'demo/glsl':>10}"
          f" {'cpu demo/fixed':>15} {'cpu demo/glsl':>14}")
    for mode, med, vs_fixed, vs_glsl, cpu in summary:
        print(f"{mode:>5} {med['demo']:>7.0f} {med['fixed']:>7.0f} {med['glsl']:>7.0f} "
              f"{vs_fixed:>11.3f} {vs_glsl:>10.3f} {cpu['demo'] / cpu['fixed']:>15.3f} "
              f"{cpu['demo'] / cpu['glsl']:>14.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
