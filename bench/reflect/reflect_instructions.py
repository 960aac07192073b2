#!/usr/bin/python3
"""The bumpy shiny reflection's cost through the combiner layer: CPU instructions per frame under
callgrind of bench/reflect/reflect_bench.cpp (a normal map, DOT_PRODUCT_NV, DOT_PRODUCT_NV,
DOT_PRODUCT_REFLECT_CUBE_MAP_NV into a cube map, then the combiners, over a 640 x 480 window),
once through the texture shaders and the combiners with the layer preloaded and once with a
hand-written GLSL program of the same picture, llvmpipe rasterizing on the calling thread
(LP_NUM_THREADS=0). Both must draw the same pixels first. A frame is counted from one
SDL_GL_SwapWindow to the next; the first frames (program builds) and the last (read back) are
left out. The driver's count moves by a percent or two from run to run, so each program runs
several times, the two alternating, and the median run of each is compared.

    reflect_instructions.py --build BUILD_DIR [--frames 5] [--runs 3]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

from harness.callgrind import alternating_runs, dump_counts

SETTLE = 2  # frames left out at the start
WAYS = ("layer", "glsl")
WIDTH, HEIGHT = 640, 480


def run(build, workdir, way, args, x, n):
    prefix = os.path.join(workdir, f"callgrind-{way}-{n}")
    picture = os.path.join(workdir, f"picture-{way}-{n}")
    env = dict(x.env, LP_NUM_THREADS="0")
    if way == "layer":
        env["LD_PRELOAD"] = os.path.join(build, "libbdcombiners.so")
    frames = SETTLE + args.frames
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={prefix}",
               "--dump-before=SDL_GL_SwapWindow", "--dump-instr=no", "--dump-line=no",
               os.path.join(build, "bench", "reflect", "reflect_bench"), way, str(frames + 1),
               picture]
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=1800)
    if done.returncode != 0:
        raise RuntimeError(f"{way}: status {done.returncode}\n{done.stderr[-3000:]}")
    # One dump before each swap, then the rest of the run at its end.
    counts = dump_counts(prefix)[SETTLE:frames]
    if None in counts or len(counts) < args.frames:
        raise RuntimeError(f"{way}: unreadable dumps {counts}")
    with open(picture, "rb") as f:
        pixels = f.read()
    if len(pixels) != WIDTH * HEIGHT * 4:
        raise RuntimeError(f"{way}: a picture of {len(pixels)} bytes")
    return counts, pixels


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True,
                        help="build directory (libbdcombiners.so, bench/reflect/reflect_bench)")
    parser.add_argument("--frames", type=int, default=5, help="frames counted per program")
    parser.add_argument("--runs", type=int, default=3, help="runs of each program")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not shutil.which("valgrind"):
        print("reflect_instructions.py: valgrind is not installed", file=sys.stderr)
        return 1
    results = alternating_runs(WAYS, args.runs, "bumpdemo-reflect-",
                               lambda workdir, way, x, n: run(build, workdir, way, args, x, n))
    # The counts compare the same work only if both drew the same picture.
    layer, glsl = results["layer"][0][1], results["glsl"][0][1]
    worst = max(abs(a - b) for a, b in zip(layer, glsl))
    differing = sum(layer[i:i + 4] != glsl[i:i + 4] for i in range(0, len(layer), 4))
    if worst > 1:
        print(f"reflect_instructions.py: the two ways drew differently: {differing} pixels, "
              f"up to {worst}/255", file=sys.stderr)
        return 1
    per_run = {way: [statistics.median(c) for c, _ in results[way]] for way in WAYS}
    med = {way: statistics.median(per_run[way]) for way in WAYS}
    print(f"Instructions per frame of the bumpy shiny reflection over {WIDTH} x {HEIGHT}, "
          f"callgrind, llvmpipe on the calling thread; median of {args.frames} frames a run, "
          f"median of {args.runs} runs; the pictures: {differing} of {WIDTH * HEIGHT} pixels "
          f"differ (at most {worst}/255)")
    for way in WAYS:
        runs = ", ".join(f"{r:,.0f}" for r in per_run[way])
        print(f"  {way:>5}: {med[way]:>14,.0f} a frame, {med[way] / (WIDTH * HEIGHT):>7.1f} a pixel "
              f"(runs {runs})")
    print(f"  through the layer / hand-written shader: {med['layer'] / med['glsl']:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
