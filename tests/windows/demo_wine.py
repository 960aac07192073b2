"""The cross-built Windows binaries under Wine on a private Xvfb: real Win32 windows, message
boxes and WGL over the host's Mesa, checked against the Linux build run on the same server."""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from xsession import Xvfb, stop_process  # noqa: E402
from demo_e2e import write_tga  # noqa: E402

from PIL import Image  # noqa: E402

ARGS = None
CAPTION = "Bump Mapping demonstrator"
RATE_TITLE = re.compile(r"^\[FPS:(\d+)\]   Bump Mapping demonstrator")
FIRST_START_SECONDS = 300  # a fresh prefix: Wine sets up its registry and system folders
TOLERANCE = 4  # per channel, 0..255: the light still turns a little between the two runs


class WinePrefix:
    """A Wine installation of our own in a temporary folder, its wineserver ended when closed."""

    def __init__(self, directory, x_env):
        self.path = os.path.join(directory, "prefix")
        self.env = dict(x_env, WINEPREFIX=self.path, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")  # no Mono or Gecko prompts

    def create(self):
        subprocess.run(["wineboot", "--init"], env=self.env, check=True,
                       timeout=FIRST_START_SECONDS, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--wait"], env=self.env, timeout=FIRST_START_SECONDS)

    def close(self):
        subprocess.run(["wineserver", "--kill"], env=self.env, timeout=60)
        subprocess.run(["wineserver", "--wait"], env=self.env, timeout=60)


class Run:
    """One run of a demo binary (natively or under Wine) in `directory`."""

    def __init__(self, x, command, directory, env):
        self.x = x
        self.log = open(os.path.join(directory, "stderr.txt"), "w+")
        self.process = subprocess.Popen(command, cwd=directory, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)

    def window(self, timeout=120):
        wid, _ = self.x.wait_window(lambda t: t == CAPTION or RATE_TITLE.match(t) is not None,
                                    timeout, "demo window", self.process)
        return wid

    def wait_rate(self, wid):
        """A title with a non-zero rate: frames are being drawn."""
        return self.x.wait_title(wid, lambda t: (m := RATE_TITLE.match(t)) and m[1] != "0", 30)

    def rate(self, wid, seconds=2.0):
        """The median of the rates the title shows over `seconds`."""
        rates = []
        deadline = time.time() + seconds
        while time.time() < deadline:
            if m := RATE_TITLE.match(self.x.title(wid)):
                rates.append(int(m[1]))
            time.sleep(0.25)
        return statistics.median(rates)

    def finish(self, timeout=30):
        status = stop_process(self.process, timeout)
        self.log.seek(0)
        return status, self.log.read()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def centre_colour(x, wid, path):
    """Mean colour of nine pixels around the middle of the window: inside the square, where flat
    textures and one light vector give every pixel the same colour."""
    x.screenshot(wid, path)
    image = Image.open(path).convert("RGB")
    w, h = image.size
    samples = [image.getpixel((w // 2 + dx, h // 2 + dy))
               for dx in (-20, 0, 20) for dy in (-20, 0, 20)]
    return [sum(s[i] for s in samples) / len(samples) for i in range(3)]


class WineDemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="bumpdemo-wine-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.x = Xvfb()
        cls.addClassCleanup(cls.x.close)
        cls.wine = WinePrefix(cls.tmp, cls.x.env)
        cls.addClassCleanup(cls.wine.close)  # runs before the X server goes
        cls.wine.create()

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()

    def textures(self, directory=None):
        directory = directory or self.dir
        write_tga(os.path.join(directory, "base.tga"), 64, 64, (200, 150, 100))
        write_tga(os.path.join(directory, "bump.tga"), 32, 32, (128, 128, 255, 255))

    def start(self, command, directory=None, env=None):
        run = Run(self.x, command, directory or self.dir, env or self.wine.env)
        self.runs.append(run)
        return run

    def start_exe(self, env=None):
        return self.start(["wine", ARGS.exe], env=env)

    def tour(self, run, name):
        """Rate, then the centre colour of each shiny mode, stepping with Space; ends with
        Escape and returns (rate, colours)."""
        wid = run.window()
        run.wait_rate(wid)
        time.sleep(1.5)  # the square reaches the near plane at 1.5 s of animation time
        rate = run.rate(wid)
        colours = []
        for mode in range(4):
            if mode:
                self.x.key(wid, "space")
                self.x.wait_title(wid, lambda t: t.endswith(f"{CAPTION} - Shiny mode #{mode}"))
            time.sleep(0.3)
            colours.append(centre_colour(self.x, wid, os.path.join(self.dir, f"{name}{mode}.png")))
        self.x.key(wid, "Escape")
        status, err = run.finish()
        self.assertEqual(status, 0, f"{name}: {err}")
        return rate, colours

    def test_frames_keys_and_pictures_match_the_linux_build_and_escape_ends_with_0(self):
        linux_dir = tempfile.mkdtemp(dir=self.tmp)
        self.textures(linux_dir)
        self.textures()
        linux_rate, linux = self.tour(self.start([ARGS.linux_bin], linux_dir, self.x.env), "linux")
        wine_rate, wine = self.tour(self.start_exe(), "wine")
        worst = max(abs(a - b) for l, w in zip(linux, wine) for a, b in zip(l, w))
        print(f"\nframe rate: Linux {linux_rate:g}, Wine {wine_rate:g}; centre colours per mode "
              f"Linux {[[round(c) for c in m] for m in linux]} Wine "
              f"{[[round(c) for c in m] for m in wine]}; largest difference {worst:.2f}",
              file=sys.stderr)
        self.assertGreater(wine_rate, 0)
        self.assertLessEqual(worst, TOLERANCE, (linux, wine))
        # Modes 1 and 2 add their highlights, or the comparison would prove little. (With
        # N.L = 0.3 mode 3's highlight, 3d^2 - 1/2, is clamped away: it looks like mode 0.)
        for a, b in ((0, 1), (0, 2), (1, 2)):
            self.assertGreater(abs(wine[a][0] - wine[b][0]), 3, (a, b, wine))

    def test_combiners_are_emulated_on_the_drivers_glsl(self):
        """The driver (Mesa through Wine) has no register combiners: the real wglGetProcAddress
        refuses them, the binding takes the GLSL entry points from it and draws with them."""
        self.textures()
        traced = dict(self.wine.env, WINEDEBUG="-all,+opengl")
        run = self.start_exe(traced)
        wid = run.window()
        run.wait_rate(wid)
        self.x.key(wid, "Escape")
        status, log = run.finish()
        self.assertEqual(status, 0)
        self.assertNotRegex(log, r"wglGetProcAddress returning glCombiner")
        self.assertRegex(log, r"GL_NV_register_combiners required for glCombinerParameteriNV")
        for name in ("glActiveTextureARB", "glCreateShader", "glLinkProgram", "glUseProgram"):
            self.assertRegex(log, rf"wglGetProcAddress returning {name} ", name)
        self.assertRegex(log, r"trace:opengl:glLinkProgram")
        # A program in use for every square drawn.
        uses = len(re.findall(r"trace:opengl:glUseProgram", log))
        begins = len(re.findall(r"trace:opengl:glBegin", log))
        self.assertGreater(begins, 10)
        self.assertGreaterEqual(uses, begins)

    def test_missing_texture_shows_its_modal_box_and_the_demo_goes_on(self):
        write_tga(os.path.join(self.dir, "base.tga"), 8, 8, (10, 20, 30))
        run = self.start_exe()
        box, _ = self.x.wait_window(lambda t: t == "TGA Texture", 120, 'box "TGA Texture"',
                                    run.process)
        # Modal: the box's own loop dispatches the rate timer, but no frame is drawn.
        wid = run.window(10)
        self.x.wait_title(wid, lambda t: t == f"[FPS:0]   {CAPTION}")
        time.sleep(1.0)
        self.assertEqual(self.x.title(wid), f"[FPS:0]   {CAPTION}")
        time.sleep(0.3)  # the box maps before it listens
        self.x.key(box, "Return")
        run.wait_rate(wid)
        self.assertNotIn("TGA Texture", [t for _, t in self.x.top_windows()])
        self.x.key(wid, "Escape")
        self.assertEqual(run.finish()[0], 0)

    def test_textures_from_the_windows_tool_load_without_a_box(self):
        if not ARGS.maketextures_exe:
            self.skipTest("no cross-built texture tool")
        tool = subprocess.run(["wine", ARGS.maketextures_exe, "--out", "."], cwd=self.dir,
                              env=self.wine.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(tool.returncode, 0, tool.stderr)
        # The same sources make the same textures on both systems.
        linux_tool = os.path.join(os.path.dirname(ARGS.linux_bin), "maketextures")
        if os.path.exists(linux_tool):
            linux_dir = os.path.join(self.dir, "linux")
            os.makedirs(linux_dir)
            subprocess.run([linux_tool, "--out", linux_dir], check=True, timeout=60)
            for name in ("base.tga", "bump.tga"):
                with open(os.path.join(self.dir, name), "rb") as a, \
                        open(os.path.join(linux_dir, name), "rb") as b:
                    self.assertTrue(a.read() == b.read(), f"{name} differs from the Linux tool's")
        run = self.start_exe()
        wid = run.window()
        run.wait_rate(wid)
        boxes = [t for _, t in self.x.top_windows() if t in ("TGA Texture", "TGA File Error")]
        self.assertEqual(boxes, [])
        self.x.key(wid, "Escape")
        self.assertEqual(run.finish()[0], 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, help="the cross-built bumpdemo.exe")
    parser.add_argument("--linux-bin", required=True, help="the Linux bumpdemo, for comparison")
    parser.add_argument("--maketextures-exe", default="", help="the cross-built maketextures.exe")
    ARGS, rest = parser.parse_known_args()
    ARGS.exe = os.path.abspath(ARGS.exe)
    ARGS.linux_bin = os.path.abspath(ARGS.linux_bin)
    if ARGS.maketextures_exe:
        ARGS.maketextures_exe = os.path.abspath(ARGS.maketextures_exe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
