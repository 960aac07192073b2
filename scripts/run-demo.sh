#!/usr/bin/env bash
# `make run`: the demo in run/, with sample textures made there if none are present.
# With a display it opens the window; without one it runs on a private Xvfb, tours the
# shiny and light modes with real key presses and saves a screenshot of each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/run"
cd "$top/run"
if [ ! -f base.tga ] || [ ! -f bump.tga ]; then
    echo "Making sample textures in $top/run"
    "$top/build/maketextures"
fi
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$top/build/bumpdemo"
fi
echo "No display: running on a private Xvfb; screenshots go to $top/shots"
exec /usr/bin/python3 "$top/scripts/tour.py" --bin "$top/build/bumpdemo" --run "$top/run" \
    --shots "$top/shots"
