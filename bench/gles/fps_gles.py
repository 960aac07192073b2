#!/usr/bin/python3
"""Frame rate of the OpenGL ES build against the desktop build: the same program, window and
textures on the same private X server, the runs alternating (desktop, ES, desktop, ...) so a
change of machine load hits both alike. Each run is read from the "[FPS:N]" of its title after a
warm-up; CPU time per frame of the whole process and of its main thread (the GL calls, the ES
layer, the emulation; llvmpipe rasterizes on threads of its own) is read from /proc meanwhile.

With --together each round runs both builds at the same time, each on an X server of its own,
so whatever else loads the machine loads both alike (they share the CPUs between them evenly).

    fps_gles.py --build BUILD_DIR [--rounds 5] [--warmup 2] [--measure 6] [--modes 0,1,2,3]
                [--together]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

from harness.framerate import measure, spread
from harness.title import is_demo_window, shows_mode
from harness.xsession import Xvfb

BUILDS = ("desktop", "es")


def run_one(x, binary, workdir, mode, args):
    return measure(x, [binary], workdir, "demo window", is_demo_window,
                   lambda t: shows_mode(t, mode), ["space"] * mode, args.warmup, args.measure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory (bumpdemo, "
                        "bumpdemo-gles, maketextures)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--warmup", type=float, default=2.0)
    parser.add_argument("--measure", type=float, default=6.0)
    parser.add_argument("--modes", default="0,1,2,3")
    parser.add_argument("--together", action="store_true",
                        help="run the two builds at the same time, not one after the other")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    binaries = {"desktop": os.path.join(build, "bumpdemo"),
                "es": os.path.join(build, "bumpdemo-gles")}
    modes = [int(m) for m in args.modes.split(",")]
    workdir = tempfile.mkdtemp(prefix="bumpdemo-fps-gles-")
    summary = []
    try:
        subprocess.run([os.path.join(build, "maketextures")], cwd=workdir, check=True,
                       stdout=subprocess.DEVNULL)
        with Xvfb() as x, Xvfb() as x2:
            servers = {"desktop": x, "es": x2 if args.together else x}
            print(f"Desktop GL against OpenGL ES on private Xvfb servers, window 800x600; "
                  f"{args.rounds} rounds per mode, {args.warmup:g} s warm-up, {args.measure:g} s"
                  f" of readings per run; " +
                  ("both builds run at the same time." if args.together else
                   "runs alternate desktop, ES."))
            for mode in modes:
                runs = {b: [] for b in BUILDS}
                for _ in range(args.rounds):
                    if args.together:
                        results, errors = {}, []

                        def measure(b):
                            try:
                                results[b] = run_one(servers[b], binaries[b], workdir, mode, args)
                            except Exception as e:  # reported below, after both ended
                                errors.append(e)
                        threads = [threading.Thread(target=measure, args=(b,)) for b in BUILDS]
                        for t in threads:
                            t.start()
                        for t in threads:
                            t.join()
                        if errors:
                            raise errors[0]
                        for b in BUILDS:
                            runs[b].append(results[b])
                    else:
                        for b in BUILDS:
                            runs[b].append(run_one(servers[b], binaries[b], workdir, mode, args))
                ratios = [e.fps / d.fps for d, e in zip(runs["desktop"], runs["es"])]
                print(f"\nShiny mode {mode}")
                print(f"{'round':>6} {'desktop':>8} {'ES':>8} {'ES/desk':>8}   cpu ms/frame: "
                      f"{'desktop':>8} {'ES':>7}   main thread: {'desktop':>8} {'ES':>7}")
                for r, (d, e) in enumerate(zip(runs["desktop"], runs["es"])):
                    print(f"{r + 1:>6} {d.fps:>8.0f} {e.fps:>8.0f} {e.fps / d.fps:>8.3f}   "
                          f"{'':>13} {d.cpu_ms:>8.3f} {e.cpu_ms:>7.3f}   {'':>12} "
                          f"{d.main_ms:>8.3f} {e.main_ms:>7.3f}")
                med = {b: statistics.median(r.fps for r in runs[b]) for b in BUILDS}
                cpu = {b: statistics.median(r.cpu_ms for r in runs[b]) for b in BUILDS}
                main_ms = {b: statistics.median(r.main_ms for r in runs[b]) for b in BUILDS}
                ratio = statistics.median(ratios)
                print(f"  spread of the runs, (max - min) / median: desktop "
                      f"{spread([r.fps for r in runs['desktop']]):.0f}%, ES "
                      f"{spread([r.fps for r in runs['es']]):.0f}%")
                summary.append((mode, med, ratio, cpu, main_ms))
                sys.stdout.flush()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("\nSummary: medians; ES/desktop is the median of the per-round paired ratios")
    print(f"{'mode':>5} {'desktop fps':>12} {'ES fps':>8} {'ES/desktop':>11} "
          f"{'main ms desktop':>16} {'main ms ES':>11} {'cpu ms desktop':>15} {'cpu ms ES':>10}")
    for mode, med, ratio, cpu, main_ms in summary:
        print(f"{mode:>5} {med['desktop']:>12.0f} {med['es']:>8.0f} {ratio:>11.3f} "
              f"{main_ms['desktop']:>16.3f} {main_ms['es']:>11.3f} {cpu['desktop']:>15.3f} "
              f"{cpu['es']:>10.3f}   goal ES >= 0.97 x desktop: "
              f"{'met' if ratio >= 0.97 else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
