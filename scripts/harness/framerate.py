"""Frame rates as a program's window title shows them ("[FPS:N]   ..."), read after a warm-up,
with the CPU time spent per frame meanwhile: what the frame-rate benchmarks measure."""

import dataclasses
import os
import re
import statistics
import subprocess
import sys
import time

from harness.process import kill_process, stop_process
from harness.title import RATE
from harness.xsession import XError

RATE_TITLE = re.compile("^" + RATE)  # the demo's and the reference programs' titles alike


def cpu_seconds(path):
    """User plus system time from a /proc stat file: a process (all its threads) or one thread."""
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_now(pid, server_pid):
    """CPU seconds so far of the whole process, of its main thread (the GL calls, the emulation,
    the swap; llvmpipe rasterizes on threads of its own) and of the X server (the presented
    pictures)."""
    return (cpu_seconds(f"/proc/{pid}/stat"), cpu_seconds(f"/proc/{pid}/task/{pid}/stat"),
            cpu_seconds(f"/proc/{server_pid}/stat"))


@dataclasses.dataclass
class Run:
    fps: float            # median of the title readings
    readings: list
    cpu_ms: float         # CPU time per frame: the whole process
    main_ms: float        # ... its main thread
    server_ms: float      # ... the X server meanwhile


def read_rates(x, wid, process, warmup, seconds):
    """Title readings every half second over `seconds`, after `warmup`, and the CPU time spent
    meanwhile, per frame (frames estimated as the mean reading times the time)."""
    time.sleep(warmup)
    readings = []
    before = cpu_now(process.pid, x.process.pid)
    start = time.time()
    while time.time() - start < seconds:
        time.sleep(0.5)
        match = RATE_TITLE.match(x.title(wid))
        if match:
            readings.append(int(match["rate"]))
        if process.poll() is not None:
            raise XError(f"{process.args[0]} ended (status {process.returncode}) while measured")
    after = cpu_now(process.pid, x.process.pid)
    elapsed = time.time() - start
    if not readings:
        raise XError(f"no frame rate in the title of {process.args[0]}")
    frames = max(statistics.mean(readings) * elapsed, 1)
    cpu, main, server = (1000 * (a - b) / frames for a, b in zip(after, before))
    return Run(statistics.median(readings), readings, cpu, main, server)


def measure(x, command, workdir, what, is_window, ready, keys, warmup, seconds):
    """Starts a program on `x`, presses `keys` in its window, waits for a title `ready` accepts,
    reads its rates (read_rates) and ends it with Escape. On a failure its standard error is
    shown."""
    process = subprocess.Popen(command, cwd=workdir, env=x.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        wid, _ = x.wait_window(is_window, timeout=30, what=what, process=process)
        if keys:
            x.key(wid, *keys)
        x.wait_title(wid, ready, timeout=10)
        run = read_rates(x, wid, process, warmup, seconds)
        x.key(wid, "Escape")
        stop_process(process, timeout=15)
    except Exception:
        kill_process(process)
        sys.stderr.write(process.stderr.read())
        raise
    return run


def spread(values):
    """(max - min) / median, in percent."""
    return 100.0 * (max(values) - min(values)) / statistics.median(values)
