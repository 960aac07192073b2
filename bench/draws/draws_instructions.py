#!/usr/bin/python3
"""The cost of a draw through the combiner layer: CPU instructions per frame under callgrind of a
program making many small glDrawArrays a frame (bench/draws/draws_bench.cpp), once through the
combiners with the layer preloaded and once with a hand-written GLSL program bound that computes
the same colour, llvmpipe rasterizing on the calling thread (LP_NUM_THREADS=0). A frame is
counted from one SDL_GL_SwapWindow to the next; the first frames (program builds) are left out.
The frames of one run count the same to the instruction, but the driver's count moves by a
percent or two from run to run (where the loader and the X server put things), so each program
runs several times, the two alternating, and the median run of each is compared.

    draws_instructions.py --build BUILD_DIR [--frames 6] [--draws 2000] [--runs 3]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

from harness.callgrind import alternating_runs, dump_counts

SETTLE = 2  # frames left out at the start


def run(build, workdir, way, args, x, n):
    prefix = os.path.join(workdir, f"callgrind-{way}-{n}")
    env = dict(x.env, LP_NUM_THREADS="0")
    if way == "combiners":
        env["LD_PRELOAD"] = os.path.join(build, "libbdcombiners.so")
    frames = SETTLE + args.frames
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={prefix}",
               "--dump-before=SDL_GL_SwapWindow", "--dump-instr=no", "--dump-line=no",
               os.path.join(build, "bench", "draws", "draws_bench"), way, str(frames + 1),
               str(args.draws)]
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=1800)
    if done.returncode != 0:
        raise RuntimeError(f"{way}: status {done.returncode}\n{done.stderr[-3000:]}")
    # One dump before each swap, then the rest of the run at its end.
    counts = dump_counts(prefix)[1:frames]
    counts = counts[SETTLE - 1:]
    if None in counts or len(counts) < args.frames:
        raise RuntimeError(f"{way}: unreadable dumps {counts}")
    return counts, done.stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True,
                        help="build directory (libbdcombiners.so, bench/draws/draws_bench)")
    parser.add_argument("--frames", type=int, default=6, help="frames counted per program")
    parser.add_argument("--draws", type=int, default=2000, help="glDrawArrays a frame")
    parser.add_argument("--runs", type=int, default=3, help="runs of each program")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not shutil.which("valgrind"):
        print("draws_instructions.py: valgrind is not installed", file=sys.stderr)
        return 1
    ways = ("combiners", "glsl")
    results = alternating_runs(ways, args.runs, "bumpdemo-draws-",
                               lambda workdir, way, x, n: run(build, workdir, way, args, x, n))
    # Both ways must have drawn the same picture for the counts to compare the same work.
    pixels = {p for way in ways for _, p in results[way]}
    if len(pixels) != 1:
        print(f"draws_instructions.py: the two ways drew differently: {pixels}", file=sys.stderr)
        return 1
    per_run = {way: [statistics.median(c) for c, _ in results[way]] for way in ways}
    med = {way: statistics.median(per_run[way]) for way in ways}
    print(f"Instructions per frame of {args.draws} glDrawArrays of 4 vertices, callgrind, "
          f"llvmpipe on the calling thread; median of {args.frames} frames a run, median of "
          f"{args.runs} runs")
    for way in ways:
        runs = ", ".join(f"{r:,.0f}" for r in per_run[way])
        print(f"  {way:>9}: {med[way]:>14,.0f} a frame, {med[way] / args.draws:>9,.0f} a draw "
              f"(runs {runs})")
    ratio = med["combiners"] / med["glsl"]
    extra = (med["combiners"] - med["glsl"]) / args.draws
    print(f"  through the layer / hand-written shader: {ratio:.4f} "
          f"({extra:+,.0f} instructions a draw; goal <= 1.10)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
