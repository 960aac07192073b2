"""The desktop and the OpenGL ES builds side by side: both stopped at the same animation time
with the same textures, each shiny mode in both light modes, the centre colours compared."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

from harness.pixels import centre_colour
from harness.process import stop_process
from harness.title import CAPTION, shows_mode
from harness.xsession import Xvfb

ARGS = None
START_MS = 1_000_000


class Run:
    """One build on its own X server, its monotonic clock in a file the test writes."""

    def __init__(self, binary, directory, name):
        self.x = Xvfb()
        self.name = name
        self.directory = directory
        self.clock_path = os.path.join(directory, f"clock-{name}")
        self.set_clock(START_MS)
        env = dict(self.x.env, LD_PRELOAD=ARGS.clock_lib, BD_FIXED_CLOCK=self.clock_path)
        with open(os.path.join(directory, f"stderr-{name}"), "w") as err:
            self.process = subprocess.Popen([binary], cwd=directory, env=env,
                                            stdout=subprocess.DEVNULL, stderr=err)
        self.wid, _ = self.x.wait_window(lambda t: t == CAPTION, 30, "demo window", self.process)
        self.now = START_MS

    def set_clock(self, ms):
        # Rewritten in place: the demo has the file mapped, and truncating it would fault there.
        mode = "r+b" if os.path.exists(self.clock_path) else "wb"
        with open(self.clock_path, mode) as f:
            f.write(struct.pack("<q", ms))
        self.now = ms

    def advance(self, ms):
        self.set_clock(self.now + ms)

    def centre(self, label):
        path = os.path.join(self.directory, f"{self.name}-{label}.png")
        self.x.screenshot(self.wid, path)
        image = Image.open(path).convert("RGB")
        w, h = image.size
        patch = [image.getpixel((w // 2 + dx, h // 2 + dy))
                 for dx in range(-40, 41, 4) for dy in range(-40, 41, 4)]
        return centre_colour(image), patch

    def close(self):
        if self.process.poll() is None:
            self.x.key(self.wid, "Escape")
        status = stop_process(self.process, 15)
        self.x.close()
        return status


class BuildsAgree(unittest.TestCase):
    def test_each_shiny_mode_in_both_light_modes_has_the_same_centre_colour(self):
        with tempfile.TemporaryDirectory(prefix="bumpdemo-compare-") as directory:
            subprocess.run([ARGS.maketextures, "--out", directory], check=True, timeout=60)
            runs = [Run(ARGS.desktop, directory, "gl"), Run(ARGS.gles, directory, "gles")]
            try:
                time.sleep(1.0)
                # Both clocks jump 30 s: the next frame of each is at animation time 30000.
                for run in runs:
                    run.advance(30000)
                time.sleep(1.0)
                for run in runs:  # A: clock speed 0, so later ticks move only the timer
                    run.x.key(run.wid, "a")
                time.sleep(0.5)
                worst_centre, worst_pixel = 0.0, 0
                rows = []
                for light in (0, 1):
                    for mode in range(4):
                        seen = [run.centre(f"light{light}-mode{mode}") for run in runs]
                        (gl_mean, gl_patch), (es_mean, es_patch) = seen
                        centre = max(abs(a - b) for a, b in zip(gl_mean, es_mean))
                        pixel = max(abs(a - b) for p, q in zip(gl_patch, es_patch)
                                    for a, b in zip(p, q))
                        worst_centre = max(worst_centre, centre)
                        worst_pixel = max(worst_pixel, pixel)
                        rows.append((light, mode, gl_mean, es_mean, centre, pixel))
                        self.assertLessEqual(centre, 1.0, (light, mode, gl_mean, es_mean))
                        for run in runs:
                            run.x.key(run.wid, "space")
                            run.advance(600)  # a timer tick: the title shows the mode
                        for run in runs:
                            run.x.wait_title(run.wid, lambda t: shows_mode(t, (mode + 1) % 4))
                    for run in runs:
                        run.x.key(run.wid, "Return")
                    time.sleep(0.5)
                for light, mode, a, b, centre, pixel in rows:
                    print(f"light mode {light} shiny mode {mode}: desktop "
                          f"{' '.join(f'{v:6.2f}' for v in a)}  ES "
                          f"{' '.join(f'{v:6.2f}' for v in b)}  centre difference "
                          f"{centre:.2f}/255, largest pixel difference {pixel}/255")
                print(f"worst centre difference {worst_centre:.2f}/255, worst pixel "
                      f"{worst_pixel}/255")
            finally:
                statuses = [run.close() for run in runs]
                for name in ("gl", "gles"):
                    with open(os.path.join(directory, f"stderr-{name}")) as f:
                        err = f.read()
                    if err:
                        print(f"{name} stderr: {err}")
            self.assertEqual(statuses, [0, 0])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--gles", required=True)
    parser.add_argument("--maketextures", required=True)
    parser.add_argument("--clock-lib", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
