#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb on a free display number; the server is
# ended (by its own process id) when the command ends.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 20 number <"$fifo"
export DISPLAY=":$number"
"$@"
