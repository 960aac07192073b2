"""What only the cross-built Windows programs under Wine show, on a private Xvfb: the pictures
of every shiny mode equal to the Linux build's, the register combiners emulated on the driver's
GLSL through the real wglGetProcAddress, and the Windows texture tool writing what the Linux one
writes. The end-to-end cases themselves run on the same
.exe through `demo_e2e.py --launcher wine` (`make test-windows` runs both)."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

from harness.pixels import centre_colour
from harness.process import kill_process, stop_process
from harness.tga import write_tga
from harness.title import drawing, is_demo_window, shows_mode
from harness.wine import WinePrefix
from harness.xsession import Xvfb

ARGS = None
TOLERANCE = 4  # per channel, 0..255: the light still turns a little between the two runs


class WineOnlyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="bumpdemo-wine-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.x = Xvfb()
        cls.addClassCleanup(cls.x.close)
        cls.wine = WinePrefix(cls.tmp)
        cls.addClassCleanup(cls.wine.close)  # runs before the X server goes
        cls.wine.create(cls.x.env)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)

    def textures(self, directory):
        write_tga(os.path.join(directory, "base.tga"), 64, 64, (200, 150, 100))
        write_tga(os.path.join(directory, "bump.tga"), 32, 32, (128, 128, 255, 255))

    def tour(self, command, directory, env, name):
        """The centre colour of each shiny mode, stepping with Space; ends with Escape."""
        process = subprocess.Popen(command, cwd=directory, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(kill_process, process)
        wid, _ = self.x.wait_window(is_demo_window, 120, "demo window", process)
        self.x.wait_title(wid, drawing, 30)
        time.sleep(1.5)  # the square reaches the near plane at 1.5 s of animation time
        colours = []
        for mode in range(4):
            if mode:
                self.x.key(wid, "space")
                self.x.wait_title(wid, lambda t: shows_mode(t, mode))
            time.sleep(0.3)
            path = os.path.join(directory, f"{name}{mode}.png")
            self.x.screenshot(wid, path)
            colours.append(centre_colour(Image.open(path).convert("RGB")))
        self.x.key(wid, "Escape")
        self.assertEqual(stop_process(process, 30), 0, name)
        return colours

    def test_pictures_of_every_shiny_mode_match_the_linux_build(self):
        linux_dir = os.path.join(self.dir, "linux")
        os.makedirs(linux_dir)
        self.textures(linux_dir)
        self.textures(self.dir)
        linux = self.tour([ARGS.linux_bin], linux_dir, self.x.env, "linux")
        wine = self.tour(["wine", ARGS.exe], self.dir, self.wine.env(self.x.env), "wine")
        worst = max(abs(a - b) for l, w in zip(linux, wine) for a, b in zip(l, w))
        print(f"\ncentre colours per mode Linux {[[round(c) for c in m] for m in linux]} Wine "
              f"{[[round(c) for c in m] for m in wine]}; largest difference {worst:.2f}",
              file=sys.stderr)
        self.assertLessEqual(worst, TOLERANCE, (linux, wine))
        # Modes 1 and 2 add their highlights, or the comparison would prove little. (With
        # N.L = 0.3 mode 3's highlight, 3d^2 - 1/2, is clamped away: it looks like mode 0.)
        for a, b in ((0, 1), (0, 2), (1, 2)):
            self.assertGreater(abs(wine[a][0] - wine[b][0]), 3, (a, b, wine))

    def test_combiners_are_emulated_on_the_drivers_glsl(self):
        """The driver (Mesa through Wine) has no register combiners: the real wglGetProcAddress
        refuses them, the binding takes the GLSL entry points from it and draws with them."""
        write_tga(os.path.join(self.dir, "base.tga"), 64, 64, (200, 150, 100))
        write_tga(os.path.join(self.dir, "bump.tga"), 32, 32, (128, 128, 255, 255))
        traced = dict(self.wine.env(self.x.env), WINEDEBUG="-all,+opengl")
        with open(os.path.join(self.dir, "stderr.txt"), "w+") as log:
            process = subprocess.Popen(["wine", ARGS.exe], cwd=self.dir, env=traced,
                                       stdout=subprocess.DEVNULL, stderr=log)
            self.addCleanup(kill_process, process)
            wid, _ = self.x.wait_window(is_demo_window, 120, "demo window", process)
            self.x.wait_title(wid, drawing, 30)
            self.x.key(wid, "Escape")
            status = stop_process(process, 30)
            log.seek(0)
            trace = log.read()
        self.assertEqual(status, 0)
        self.assertNotRegex(trace, r"wglGetProcAddress returning glCombiner")
        self.assertRegex(trace, r"GL_NV_register_combiners required for glCombinerParameteriNV")
        for name in ("glActiveTextureARB", "glCreateShader", "glLinkProgram", "glUseProgram"):
            self.assertRegex(trace, rf"wglGetProcAddress returning {name} ", name)
        self.assertRegex(trace, r"trace:opengl:glLinkProgram")
        # A program in use for every square drawn.
        uses = len(re.findall(r"trace:opengl:glUseProgram", trace))
        begins = len(re.findall(r"trace:opengl:glBegin", trace))
        self.assertGreater(begins, 10)
        self.assertGreaterEqual(uses, begins)

    def test_the_windows_texture_tool_writes_what_the_linux_one_writes(self):
        """The same sources make the same textures on both systems."""
        tool = subprocess.run(["wine", ARGS.maketextures_exe, "--out", "."], cwd=self.dir,
                              env=self.wine.env(self.x.env), capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(tool.returncode, 0, tool.stderr)
        linux_dir = os.path.join(self.dir, "linux")
        os.makedirs(linux_dir)
        subprocess.run([ARGS.linux_maketextures, "--out", linux_dir], check=True, timeout=60)
        for name in ("base.tga", "bump.tga"):
            with open(os.path.join(self.dir, name), "rb") as a, \
                    open(os.path.join(linux_dir, name), "rb") as b:
                self.assertTrue(a.read() == b.read(), f"{name} differs from the Linux tool's")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, help="the cross-built bumpdemo.exe")
    parser.add_argument("--maketextures-exe", required=True,
                        help="the cross-built maketextures.exe")
    parser.add_argument("--linux-bin", required=True, help="the Linux bumpdemo, for comparison")
    parser.add_argument("--linux-maketextures", required=True,
                        help="the Linux maketextures, for comparison")
    ARGS, rest = parser.parse_known_args()
    ARGS.exe = os.path.abspath(ARGS.exe)
    ARGS.maketextures_exe = os.path.abspath(ARGS.maketextures_exe)
    ARGS.linux_bin = os.path.abspath(ARGS.linux_bin)
    ARGS.linux_maketextures = os.path.abspath(ARGS.linux_maketextures)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
