"""Runs of the demo stopped at the same animation time, and their pictures side by side.

Each run has its own X server and the fixed clock (tests/support/fixed_clock.c) preloaded: its
monotonic clock is the milliseconds in a file the runner writes, so two runs (two builds, or one
build with and without a layer) show exactly the same frame.
"""

import os
import struct
import subprocess
import time

from PIL import Image

from harness.pixels import centre_colour
from harness.process import stop_process
from harness.title import CAPTION, shows_mode
from harness.xsession import Xvfb

START_MS = 1_000_000


class ClockedRun:
    """One program on its own X server; `preload` lists libraries preloaded after the clock."""

    def __init__(self, command, directory, name, clock_lib, preload=(), env=None,
                 is_window=lambda t: t == CAPTION, timeout=120):
        self.x = Xvfb()
        self.name = name
        self.directory = directory
        self.clock_path = os.path.join(directory, f"clock-{name}")
        self.set_clock(START_MS)
        self.stderr_path = os.path.join(directory, f"stderr-{name}")
        full_env = dict(self.x.env, **(env or {}), LD_PRELOAD=" ".join([clock_lib, *preload]),
                        BD_FIXED_CLOCK=self.clock_path)
        with open(self.stderr_path, "w") as err:
            self.process = subprocess.Popen(command, cwd=directory, env=full_env,
                                            stdout=subprocess.DEVNULL, stderr=err)
        self.wid, _ = self.x.wait_window(is_window, timeout, f"{name} window", self.process)

    def set_clock(self, ms):
        # Rewritten in place: the program has the file mapped, and truncating it would fault
        # there.
        mode = "r+b" if os.path.exists(self.clock_path) else "wb"
        with open(self.clock_path, mode) as f:
            f.write(struct.pack("<q", ms))
        self.now = ms

    def advance(self, ms):
        self.set_clock(self.now + ms)

    def centre(self, label):
        """The centre colour and a patch of pixels around the middle, 81 of them 4 apart."""
        path = os.path.join(self.directory, f"{self.name}-{label}.png")
        self.x.screenshot(self.wid, path)
        image = Image.open(path).convert("RGB")
        w, h = image.size
        patch = [image.getpixel((w // 2 + dx, h // 2 + dy))
                 for dx in range(-40, 41, 4) for dy in range(-40, 41, 4)]
        return centre_colour(image), patch

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def close(self):
        """Escape, then the status; the X server ends with it."""
        try:
            if self.process.poll() is None:
                self.x.key(self.wid, "Escape")
            return stop_process(self.process, 60)
        finally:
            self.x.close()


def demo_runs(commands, directory, clock_lib, preloads, names):
    """One ClockedRun of the demo per command, at animation time 30000 with the clock stopped
    (A: clock speed 0, so later ticks move only the timer)."""
    runs = []
    try:
        for command, preload, name in zip(commands, preloads, names):
            runs.append(ClockedRun(command, directory, name, clock_lib, preload))
        time.sleep(1.0)
        for run in runs:  # both clocks jump 30 s: the next frame of each is at time 30000
            run.advance(30000)
        time.sleep(1.0)
        for run in runs:
            run.x.key(run.wid, "a")
        time.sleep(0.5)
    except BaseException:
        for run in runs:
            run.close()
        raise
    return runs


def tour_and_compare(runs):
    """Each shiny mode in both light modes on two demo runs: one row per view with the light
    mode, the shiny mode, both centre colours, their largest channel difference and the
    largest difference of any pixel of the patches (printed, and returned)."""
    rows = []
    for light in (0, 1):
        for mode in range(4):
            (a_mean, a_patch), (b_mean, b_patch) = [run.centre(f"light{light}-mode{mode}")
                                                    for run in runs]
            centre = max(abs(p - q) for p, q in zip(a_mean, b_mean))
            pixel = max(abs(p - q) for s, t in zip(a_patch, b_patch) for p, q in zip(s, t))
            rows.append((light, mode, a_mean, b_mean, centre, pixel))
            for run in runs:
                run.x.key(run.wid, "space")
                run.advance(600)  # a timer tick: the title shows the mode
            for run in runs:
                run.x.wait_title(run.wid, lambda t: shows_mode(t, (mode + 1) % 4))
        for run in runs:
            run.x.key(run.wid, "Return")
        time.sleep(0.5)
    names = [run.name for run in runs]
    for light, mode, a, b, centre, pixel in rows:
        print(f"light mode {light} shiny mode {mode}: {names[0]} "
              f"{' '.join(f'{v:6.2f}' for v in a)}  {names[1]} "
              f"{' '.join(f'{v:6.2f}' for v in b)}  centre difference "
              f"{centre:.2f}/255, largest pixel difference {pixel}/255")
    print(f"worst centre difference {max(r[4] for r in rows):.2f}/255, worst pixel "
          f"{max(r[5] for r in rows)}/255")
    return rows
