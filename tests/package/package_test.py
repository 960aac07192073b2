"""The release archives as a user gets them: each is unpacked into a fresh folder and the program
is started there (Linux on a private Xvfb, Windows under Wine), with nothing but what the archive
holds: the window comes up with the sample textures loaded, Space gives shiny mode 1, Escape ends
it with status 0, and the texture tool beside it runs too."""

import argparse
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

from harness.process import kill_process, stop_process
from harness.title import drawing, is_demo_window, shows_mode
from harness.wine import WinePrefix
from harness.xsession import Xvfb

ARGS = None
TEXTURE_BOXES = ("TGA Texture", "TGA File Error")


def archive_folder(names):
    """The one top-level folder every entry of an archive lies in."""
    tops = {name.split("/", 1)[0] for name in names}
    if len(tops) != 1:
        raise AssertionError(f"archive has more than one top-level entry: {sorted(tops)}")
    return tops.pop()


def listing(folder):
    return sorted(os.listdir(folder))


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="bumpdemo-package-"))
        cls.x = cls.enterClassContext(Xvfb())

    def fresh(self):
        return tempfile.mkdtemp(dir=self.tmp)

    def run_demo(self, command, folder, env):
        """Starts the program in its folder and takes it through window, Space and Escape."""
        log = open(os.path.join(self.fresh(), "stderr.txt"), "w+")
        self.addCleanup(log.close)
        process = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                   stderr=log)
        self.addCleanup(kill_process, process)

        wid, _ = self.x.wait_window(is_demo_window, 120, "demo window", process)
        # Frames are drawn: the textures beside it loaded without a box.
        self.x.wait_title(wid, drawing, 60)
        self.assertEqual([t for _, t in self.x.top_windows() if t in TEXTURE_BOXES], [])
        self.x.key(wid, "space")
        self.x.wait_title(wid, lambda t: shows_mode(t, 1))
        self.x.key(wid, "Escape")
        status = stop_process(process, 60)
        log.seek(0)
        self.assertEqual(status, 0, log.read())

    def check_tool(self, command, out, folder, env):
        """The packaged texture tool writes the same samples the archive ships."""
        tool = subprocess.run(command + ["--out", "."], cwd=out, env=env, capture_output=True,
                              text=True, timeout=180)
        self.assertEqual(tool.returncode, 0, tool.stderr)
        for name in ("base.tga", "bump.tga"):
            with open(os.path.join(out, name), "rb") as a, \
                    open(os.path.join(folder, name), "rb") as b:
                self.assertTrue(a.read() == b.read(), f"{name} differs from the archive's")

    def test_linux_archive_runs_where_it_is_unpacked(self):
        where = self.fresh()
        with tarfile.open(ARGS.tar) as tar:
            top = archive_folder(tar.getnames())
            for member in tar.getmembers():
                self.assertTrue(member.isfile() or member.isdir(), member.name)
                self.assertFalse(os.path.isabs(member.name) or ".." in member.name.split("/"),
                                 member.name)
            tar.extractall(where)
        folder = os.path.join(where, top)
        self.assertEqual(listing(folder),
                         ["README.txt", "base.tga", "bump.tga", "bumpdemo", "maketextures"])
        with open(os.path.join(folder, "README.txt")) as f:
            readme = f.read()
        for words in ("Space", "Escape", "SDL2", "libGL.so.1", "libGLU.so.1"):
            self.assertIn(words, readme)
        self.run_demo(["./bumpdemo"], folder, self.x.env)
        self.check_tool([os.path.join(folder, "maketextures")], self.fresh(), folder, self.x.env)

    def test_windows_archive_runs_where_it_is_unpacked(self):
        where = self.fresh()
        with zipfile.ZipFile(ARGS.zip) as archive:
            top = archive_folder(archive.namelist())
            for name in archive.namelist():
                self.assertFalse(os.path.isabs(name) or ".." in name.split("/"), name)
            archive.extractall(where)
        folder = os.path.join(where, top)
        self.assertEqual(listing(folder),
                         ["README.txt", "base.tga", "bump.tga", "bumpdemo.exe", "maketextures.exe"])
        with open(os.path.join(folder, "README.txt"), newline="") as f:
            readme = f.read()
        self.assertIn("Space", readme)
        self.assertIn("\r\n", readme)  # Notepad's line ends
        wine = WinePrefix(self.fresh())
        self.addCleanup(wine.close)
        wine.create(self.x.env)
        # As a double-click starts it: in its own folder.
        self.run_demo(["wine", "bumpdemo.exe"], folder, wine.env(self.x.env))
        self.check_tool(["wine", os.path.join(folder, "maketextures.exe")], self.fresh(), folder,
                        wine.env(self.x.env))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tar", required=True, help="dist/bumpdemo-VERSION-linux-x86_64.tar.gz")
    parser.add_argument("--zip", required=True, help="dist/bumpdemo-VERSION-win32.zip")
    ARGS, rest = parser.parse_known_args()
    ARGS.tar = os.path.abspath(ARGS.tar)
    ARGS.zip = os.path.abspath(ARGS.zip)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
