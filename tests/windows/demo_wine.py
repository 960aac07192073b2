"""What only the cross-built Windows programs under Wine show, on a private Xvfb: the register
combiners emulated on the driver's GLSL through the real wglGetProcAddress, and the Windows
texture tool writing what the Linux one writes. The end-to-end cases themselves run on the same
.exe through `demo_e2e.py --launcher wine` (`make test-windows` runs both)."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness.process import kill_process, stop_process
from harness.tga import write_tga
from harness.title import drawing, is_demo_window
from harness.wine import WinePrefix
from harness.xsession import Xvfb

ARGS = None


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
    parser.add_argument("--linux-maketextures", required=True,
                        help="the Linux maketextures, for comparison")
    ARGS, rest = parser.parse_known_args()
    ARGS.exe = os.path.abspath(ARGS.exe)
    ARGS.maketextures_exe = os.path.abspath(ARGS.maketextures_exe)
    ARGS.linux_maketextures = os.path.abspath(ARGS.linux_maketextures)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
