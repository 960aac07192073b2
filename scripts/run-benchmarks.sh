#!/usr/bin/env bash
# `make bench`: every Google benchmark built under BUILD_DIR/bench (with DISPLAY set to a private
# Xvfb, for those that draw), then the frame-rate runner: the demo against its two reference
# programs. Each prints its own ratios against a peer measured in the same run.
#
#     scripts/run-benchmarks.sh BUILD_DIR
#
# FPS_BENCH_ARGS passes options to bench/fps/fps_bench.py (e.g. "--rounds 3 --modes 0,3"),
# FPS_GLES_ARGS to bench/gles/fps_gles.py (the ES build against the desktop one),
# INSTRUCTIONS_ARGS to bench/fps/instructions.py (instructions per frame under callgrind: the
# demo's built-in emulation, the demo through the combiner layer and the hand-written shader);
# then bench/draws/draws_instructions.py, the cost of a draw through the layer, and
# bench/reflect/reflect_instructions.py, the bumpy shiny reflection through the layer's texture
# shaders against a hand-written shader.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export PYTHONPATH="$top/scripts${PYTHONPATH:+:$PYTHONPATH}"  # the runners' harness package
build=$(cd "${1:?usage: run-benchmarks.sh BUILD_DIR}" && pwd)
status=0

# The frame-rate references are run by the frame-rate runner, not on their own.
mapfile -t benchmarks < <(find "$build/bench" -type f -perm -u+x -name 'bench_*' \
    ! -name 'bench_fps_*' 2>/dev/null | sort)

if [ ${#benchmarks[@]} -gt 0 ]; then
    for benchmark in "${benchmarks[@]}"; do
        echo "== ${benchmark#"$build"/}"
        if ! (cd "$(dirname "$benchmark")" && "$top/scripts/with-xvfb.sh" "$benchmark"); then
            echo "== ${benchmark#"$build"/} failed" >&2
            status=1
        fi
        echo
    done
else
    echo "== no Google benchmarks under $build/bench"
fi

if [ -x "$build/bench/fps/bench_fps_fixed" ] && [ -x "$build/bench/fps/bench_fps_glsl" ] &&
    [ -x "$build/bumpdemo" ] && [ -x "$build/maketextures" ]; then
    echo "== frame rate: demo against fixed-function and GLSL references"
    # shellcheck disable=SC2086  # FPS_BENCH_ARGS is a list of options
    /usr/bin/python3 "$top/bench/fps/fps_bench.py" --build "$build" ${FPS_BENCH_ARGS:-} || status=1
else
    echo "== frame rate: bumpdemo, maketextures or bench/fps/bench_fps_* missing in $build" >&2
    status=1
fi
if [ -x "$build/libbdcombiners.so" ] && [ -x "$build/bench/fps/bench_fps_glsl" ] &&
    [ -x "$build/bumpdemo" ] && [ -x "$build/maketextures" ]; then
    echo
    echo "== instructions per frame: built-in emulation, combiner layer, hand-written shader"
    # shellcheck disable=SC2086  # INSTRUCTIONS_ARGS is a list of options
    /usr/bin/python3 "$top/bench/fps/instructions.py" --build "$build" ${INSTRUCTIONS_ARGS:-} ||
        status=1
else
    echo "== instructions per frame: libbdcombiners.so, bumpdemo or bench_fps_glsl missing" >&2
    status=1
fi
if [ -x "$build/libbdcombiners.so" ] && [ -x "$build/bench/draws/draws_bench" ]; then
    echo
    echo "== instructions per frame: many small draws through the combiner layer, hand-written shader"
    /usr/bin/python3 "$top/bench/draws/draws_instructions.py" --build "$build" || status=1
else
    echo "== instructions per draw: libbdcombiners.so or bench/draws/draws_bench missing" >&2
    status=1
fi
if [ -x "$build/libbdcombiners.so" ] && [ -x "$build/bench/reflect/reflect_bench" ]; then
    echo
    echo "== instructions per frame: the bumpy shiny reflection through the layer, hand-written shader"
    /usr/bin/python3 "$top/bench/reflect/reflect_instructions.py" --build "$build" || status=1
else
    echo "== instructions per frame: libbdcombiners.so or bench/reflect/reflect_bench missing" >&2
    status=1
fi
if [ -x "$build/bumpdemo-gles" ] && [ -x "$build/bumpdemo" ] && [ -x "$build/maketextures" ]; then
    echo
    echo "== frame rate: the OpenGL ES build against the desktop build"
    /usr/bin/python3 "$top/bench/gles/fps_gles.py" --build "$build" ${FPS_GLES_ARGS:-} || status=1
fi
exit $status
