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
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from xsession import XError, Xvfb, stop_process  # noqa: E402

RATE = re.compile(r"^\[FPS:(\d+)\]   ")
DEMO_CAPTION = "Bump Mapping demonstrator"
FIXED_CAPTION = "Bump Mapping reference, fixed function"
GLSL_CAPTION = "Bump Mapping reference, GLSL - Shiny mode #"
PROGRAMS = ("demo", "fixed", "glsl")


def mode_suffix(mode):
    return f" - Shiny mode #{mode}" if mode else ""


def cpu_seconds(pid):
    """User plus system time of a process (all its threads), from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_rates(x, wid, process, warmup, seconds):
    """Title readings every half second over `seconds`, after `warmup`; and the CPU time the
    process used meanwhile."""
    time.sleep(warmup)
    readings = []
    cpu_before = cpu_seconds(process.pid)
    start = time.time()
    while time.time() - start < seconds:
        time.sleep(0.5)
        match = RATE.match(x.title(wid))
        if match:
            readings.append(int(match.group(1)))
        if process.poll() is not None:
            raise XError(f"{process.args[0]} ended (status {process.returncode}) while measured")
    cpu = cpu_seconds(process.pid) - cpu_before
    return readings, cpu / (time.time() - start)


def run_one(x, build, workdir, program, mode, args):
    """Starts one program, brings it to shiny mode `mode`, reads its rate, ends it with Escape.
    Returns (median rate, readings, CPU cores busy)."""
    lifetime = str(int(args.warmup + args.measure + 20))
    if program == "demo":
        command = [os.path.join(build, "bumpdemo")]
        is_window = lambda t: t == DEMO_CAPTION or (RATE.match(t) and DEMO_CAPTION in t)
        ready = lambda t: RATE.match(t) and t.endswith(DEMO_CAPTION + mode_suffix(mode))
    elif program == "fixed":
        command = [os.path.join(build, "bench", "fps", "bench_fps_fixed"), lifetime]
        is_window = lambda t: t.endswith(FIXED_CAPTION)
        ready = lambda t: RATE.match(t)
    else:
        command = [os.path.join(build, "bench", "fps", "bench_fps_glsl"), str(mode), lifetime]
        is_window = lambda t: t.endswith(GLSL_CAPTION + str(mode))
        ready = lambda t: RATE.match(t)
    process = subprocess.Popen(command, cwd=workdir, env=x.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        wid, _ = x.wait_window(is_window, timeout=30, what=f"{program} window", process=process)
        if program == "demo" and mode:
            x.key(wid, *["space"] * mode)
        x.wait_title(wid, ready, timeout=10)
        readings, cores = read_rates(x, wid, process, args.warmup, args.measure)
        x.key(wid, "Escape")
        stop_process(process, timeout=15)
    except Exception:
        if process.poll() is None:
            process.kill()
        process.wait()
        sys.stderr.write(process.stderr.read())
        raise
    if not readings:
        raise XError(f"no frame rate in the title of {program}")
    return statistics.median(readings), readings, cores


def spread(values):
    """(max - min) / median, in percent."""
    return 100.0 * (max(values) - min(values)) / statistics.median(values)


def report_mode(mode, results):
    """results[program] = list of (median, readings, cores) per round."""
    rounds = len(results["demo"])
    print(f"\nShiny mode {mode}: frames per second, median of the title readings of each run")
    print(f"{'round':>8} {'demo':>8} {'fixed':>8} {'glsl':>8}   {'demo/fixed':>10} {'demo/glsl':>10}")
    for r in range(rounds):
        d, f, g = (results[p][r][0] for p in PROGRAMS)
        print(f"{r + 1:>8} {d:>8.0f} {f:>8.0f} {g:>8.0f}   {d / f:>10.3f} {d / g:>10.3f}")
    med = {p: statistics.median(run[0] for run in results[p]) for p in PROGRAMS}
    paired_fixed = [results["demo"][r][0] / results["fixed"][r][0] for r in range(rounds)]
    paired_glsl = [results["demo"][r][0] / results["glsl"][r][0] for r in range(rounds)]
    print(f"{'median':>8} {med['demo']:>8.0f} {med['fixed']:>8.0f} {med['glsl']:>8.0f}   "
          f"{med['demo'] / med['fixed']:>10.3f} {med['demo'] / med['glsl']:>10.3f}")
    print(f"{'spread':>8} " + " ".join(
        f"{spread([run[0] for run in results[p]]):>7.1f}%" for p in PROGRAMS) +
        "   (max - min) / median of the runs")
    print(f"{'within':>8} " + " ".join(
        f"{statistics.median(spread(run[1]) for run in results[p]):>7.1f}%" for p in PROGRAMS) +
        "   median over runs of (max - min) / median of one run's readings")
    print(f"{'cores':>8} " + " ".join(
        f"{statistics.median(run[2] for run in results[p]):>8.2f}" for p in PROGRAMS) +
        "   CPU time / wall time while measured (llvmpipe threads included)")
    print(f"paired ratios per round: demo/fixed {min(paired_fixed):.3f} ... {max(paired_fixed):.3f}"
          f" (median {statistics.median(paired_fixed):.3f}), demo/glsl {min(paired_glsl):.3f} ... "
          f"{max(paired_glsl):.3f} (median {statistics.median(paired_glsl):.3f})")
    fixed_goal = statistics.median(paired_fixed) >= 0.97
    glsl_goal = statistics.median(paired_glsl) >= 1.0
    print(f"goal: demo >= 97% of fixed: {'met' if fixed_goal else 'MISSED'}; "
          f"demo >= glsl: {'met' if glsl_goal else 'MISSED'} (on the median paired ratio)")
    return med, statistics.median(paired_fixed), statistics.median(paired_glsl)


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
                summary.append((mode, *report_mode(mode, results)))
                sys.stdout.flush()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("\nSummary (medians; ratios are medians of the per-round paired ratios)")
    print(f"{'mode':>6} {'demo':>8} {'fixed':>8} {'glsl':>8} {'demo/fixed':>11} {'demo/glsl':>10}")
    for mode, med, vs_fixed, vs_glsl in summary:
        print(f"{mode:>6} {med['demo']:>8.0f} {med['fixed']:>8.0f} {med['glsl']:>8.0f} "
              f"{vs_fixed:>11.3f} {vs_glsl:>10.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
