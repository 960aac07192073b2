"""The real binary under a private Xvfb, driven by real X key events and checked on screen.

`--list` prints the test names (the build registers one test each); `--sanitized` also fails a
run whose standard error holds a sanitizer report; `--launcher wine` runs the cases on the
cross-built Windows program (`--bin bumpdemo.exe`) under Wine, in a prefix of its own.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness.pixels import centre_colour
from harness.process import kill_process, stop_process
from harness.tga import write_tga
from harness.title import (CAPTION, drawing, frame_rate_title, is_demo_window, read_title,
                           shows_mode)
from harness.wine import WinePrefix
from harness.xsession import Xvfb

ARGS = None
WINE = None  # the prefix, with --launcher wine
BOXES = ("TGA Texture", "TGA File Error", "Application Error", "Error")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")


def check_no_sanitizer_report(stderr):
    if ARGS.sanitized:
        marks = [m for m in SANITIZER_MARKS if m in stderr]
        if marks:
            raise AssertionError(f"sanitizer report ({marks}):\n{stderr}")


def launch(program):
    """The command that starts `program` (the demo or the texture tool) as the suite runs it."""
    return ["wine", program] if ARGS.launcher == "wine" else [program]


def program_env(x):
    """The X server's environment, with the Wine prefix's variables when Wine starts them."""
    return WINE.env(x.env) if WINE else x.env


def skip_signals_under_wine(test):
    if ARGS.launcher == "wine":
        test.skipTest("Ctrl+C and SIGTERM reach the program through the Linux host, as a close; "
                      "under Wine SIGINT does not reach a Windows program and SIGTERM kills it")


def setUpModule():
    global WINE
    if ARGS.launcher == "wine":
        directory = tempfile.mkdtemp(prefix="bumpdemo-e2e-wine-")
        unittest.addModuleCleanup(shutil.rmtree, directory, ignore_errors=True)
        WINE = WinePrefix(directory)
        with Xvfb() as x:
            WINE.create(x.env)
            WINE.close()


def expected_colour(mode, d, base, gloss):
    """The lit colour of one shiny mode for N.L = d, colour map `base`, gloss `gloss` (0..1)."""
    d = min(1.0, max(0.0, d))
    extra = [0.0, d * d, min(1.0, 3 * d * d) ** 2, min(1.0, max(0.0, 3 * d * d - 0.5)) * gloss]
    return [min(1.0, d * b + extra[mode]) * 255 for b in base]


class DemoRun:
    """One run of the demo in its own directory on its own X server."""

    def __init__(self, x, directory, extra_env=None, command=None):
        self.x = x
        self.directory = directory
        self.stderr = open(os.path.join(directory, "stderr.txt"), "w+")
        env = dict(program_env(x), **(extra_env or {}))
        self.process = subprocess.Popen(command or launch(ARGS.bin), cwd=directory, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)

    def window(self):
        wid, _ = self.x.wait_window(is_demo_window, 30, "demo window", self.process)
        return wid

    def wait_rate(self, wid):
        """Waits for a title showing a non-zero rate: frames are being drawn."""
        return self.x.wait_title(wid, drawing, 15)

    def finish(self, timeout=15):
        status = stop_process(self.process, timeout)
        self.stderr.seek(0)
        err = self.stderr.read()
        self.stderr.close()
        check_no_sanitizer_report(err)
        return status, err


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="bumpdemo-e2e-")
        self.dir = self.tmp.name
        self.x = Xvfb()
        self.run_ = None

    def tearDown(self):
        if self.run_:
            kill_process(self.run_.process)
        if WINE:
            WINE.close()  # its desktop process holds on to this X server
        self.x.close()
        self.tmp.cleanup()

    def start(self, textures=True, extra_env=None, command=None):
        if textures:
            write_tga(os.path.join(self.dir, "base.tga"), 64, 64, (200, 150, 100))
            write_tga(os.path.join(self.dir, "bump.tga"), 32, 32, (128, 128, 255, 255))
        self.run_ = DemoRun(self.x, self.dir, extra_env, command)
        return self.run_

    def centre_pixel(self, wid, name):
        from PIL import Image
        path = os.path.join(self.dir, name)
        self.x.screenshot(wid, path)
        image = Image.open(path).convert("RGB")
        return centre_colour(image), image.size

    def test_window_runs_frames_and_escape_ends_with_status_0(self):
        run = self.start()
        wid = run.window()
        title = run.wait_rate(wid)
        rate, mode = read_title(title)
        self.assertEqual((rate % 2, mode), (0, 0), title)
        _, size = self.centre_pixel(wid, "first.png")
        # Windows takes the 800 x 600 as the size of the whole window, frame and caption
        # included; what is inside is the picture.
        if ARGS.launcher != "wine":
            self.assertEqual(size, (800, 600))
        self.x.key(wid, "Escape")
        status, err = run.finish()
        self.assertEqual(status, 0, err)

    def test_close_button_ends_with_status_0(self):
        run = self.start()
        wid = run.window()
        run.wait_rate(wid)
        self.x.close_button(wid, ARGS.xclose)
        status, err = run.finish()
        self.assertEqual(status, 0, err)

    def test_ctrl_c_ends_the_orderly_way_with_status_0(self):
        skip_signals_under_wine(self)
        run = self.start()
        wid = run.window()
        run.wait_rate(wid)
        run.process.send_signal(signal.SIGINT)
        status, err = run.finish()
        self.assertEqual(status, 0, err)

    def test_each_shiny_mode_matches_its_formula_and_the_title_shows_it(self):
        run = self.start()
        wid = run.window()
        run.wait_rate(wid)
        time.sleep(1.5)  # the square reaches the near plane at 1.5 s of animation time
        base = (200 / 255, 150 / 255, 100 / 255)
        # Flat normal (128,128,255) against the light of light mode 0, (-0.954 cos, -0.954 sin,
        # 0.3): N.L = 0.3 + 0.00392 (Lx + Ly), so within 0.3 +- 0.0054 whatever the angle.
        for mode in range(4):
            if mode:
                self.x.key(wid, "space")
                self.x.wait_title(wid, lambda t: shows_mode(t, mode))
            time.sleep(0.3)
            seen, _ = self.centre_pixel(wid, f"mode{mode}.png")
            low = expected_colour(mode, 0.2946, base, 1.0)
            high = expected_colour(mode, 0.3054, base, 1.0)
            for channel in range(3):
                self.assertGreaterEqual(seen[channel], low[channel] - 2.5, (mode, seen, low))
                self.assertLessEqual(seen[channel], high[channel] + 2.5, (mode, seen, high))
        # Space on mode 3 wraps to 0: the title loses its suffix.
        self.x.key(wid, "space")
        self.x.wait_title(wid, lambda t: shows_mode(t, 0))
        self.x.key(wid, "Escape")
        self.assertEqual(run.finish()[0], 0)

    def test_missing_texture_shows_its_box_and_the_demo_goes_on(self):
        write_tga(os.path.join(self.dir, "base.tga"), 8, 8, (10, 20, 30))
        run = self.start(textures=False)
        self.x.wait_window(lambda t: t == "TGA Texture", 20, "box", run.process)
        # The box dispatches the window's messages: the timer already sets the rate-0 title.
        wid = run.window()
        self.x.wait_title(wid, lambda t: t == frame_rate_title(0))
        # Modal: while the box is open no frame is drawn.
        time.sleep(1.0)
        self.assertEqual(self.x.title(wid), frame_rate_title(0))
        self.x.answer_box("TGA Texture", process=run.process)
        run.wait_rate(wid)
        self.assertNotIn("TGA Texture", [t for _, t in self.x.top_windows()])
        self.x.key(wid, "Escape")
        self.assertEqual(run.finish()[0], 0)

    def test_refused_texture_shows_its_box_and_the_demo_goes_on(self):
        write_tga(os.path.join(self.dir, "base.tga"), 8, 8, (10, 20, 30), image_type=3)
        write_tga(os.path.join(self.dir, "bump.tga"), 8, 8, (128, 128, 255, 255))
        run = self.start(textures=False)
        # Escape answers a box as Return does, and goes no further: the demo keeps running.
        box, _ = self.x.wait_window(lambda t: t == "TGA File Error", 20, "box", run.process)
        time.sleep(0.3)  # the box maps before it listens
        self.x.key(box, "Escape")
        wid = run.window()
        run.wait_rate(wid)
        self.x.key(wid, "Escape")
        self.assertEqual(run.finish()[0], 0)

    def test_driver_without_combiners_or_glsl_is_refused_after_the_window_is_gone(self):
        if ARGS.api == "gles":
            self.skipTest("OpenGL ES 3.0 always has GLSL ES 3.00, so the emulation always runs")
        # Mesa told to offer only OpenGL 1.5: no register combiners and no GLSL to emulate them.
        write_tga(os.path.join(self.dir, "base.tga"), 8, 8, (10, 20, 30))
        write_tga(os.path.join(self.dir, "bump.tga"), 8, 8, (128, 128, 255, 255))
        self.run_ = run = DemoRun(self.x, self.dir, {"MESA_GL_VERSION_OVERRIDE": "1.5"})
        self.x.wait_window(lambda t: t == "Error", 30, "refusal box", run.process)
        self.assertEqual([t for _, t in self.x.top_windows() if CAPTION in t], [])
        self.x.answer_box("Error", process=run.process)
        status, err = run.finish()
        self.assertEqual(status, 0, err)

    def test_sample_textures_from_the_tool_load_without_a_box(self):
        if not ARGS.maketextures:
            self.skipTest("no texture tool")
        subprocess.run(launch(ARGS.maketextures) + ["--out", "."], cwd=self.dir,
                       env=program_env(self.x), check=True, timeout=60)
        run = self.start(textures=False)
        wid = run.window()
        run.wait_rate(wid)
        boxes = [t for _, t in self.x.top_windows() if t in ("TGA Texture", "TGA File Error")]
        self.assertEqual(boxes, [])
        self.x.key(wid, "Escape")
        self.assertEqual(run.finish()[0], 0)

    def test_missing_glu_is_refused_in_an_error_box_and_ends_with_status_0(self):
        if ARGS.api == "gles":
            self.skipTest("the OpenGL ES build loads no GLU library: host/gles is its GLU")
        if ARGS.launcher == "wine":
            # Wine told that glu32.dll is not there: LoadLibrary fails as on a system without it.
            overrides = WINE.variables["WINEDLLOVERRIDES"] + ";glu32="
            run = self.start(extra_env={"WINEDLLOVERRIDES": overrides})
        else:
            # The library file really hidden: /dev/null mounted over it in a private mount
            # namespace.
            probe = subprocess.run(["unshare", "-m", "true"], capture_output=True, text=True)
            if probe.returncode != 0:
                self.skipTest(f"no private mount namespace here: {probe.stderr.strip()}")
            glu = loaded_library_path("libGLU.so.1")
            hide = ["unshare", "-m", "sh", "-c", 'mount --bind /dev/null "$1" && exec "$2"',
                    "sh", glu, ARGS.bin]
            run = self.start(command=hide)
        self.x.wait_window(lambda t: t == "Error", 30, "refusal box", run.process)
        self.assertEqual([t for _, t in self.x.top_windows() if CAPTION in t], [])
        self.x.answer_box("Error", process=run.process)
        status, err = run.finish()
        self.assertEqual(status, 0, err)


def loaded_library_path(name):
    """Where the dynamic loader finds `name` for a program of this machine's own word size."""
    import ctypes
    ctypes.CDLL(name)
    with open("/proc/self/maps") as maps:
        for line in maps:
            if line.rstrip().endswith("/" + name) or f"/{name}." in line:
                return os.path.realpath(line.split()[-1])
    raise AssertionError(f"{name} not found among the loaded libraries")


def short_data_texture(directory):
    """bump.tga fine, base.tga shorter than its header: "Application Error" at start-up."""
    write_tga(os.path.join(directory, "bump.tga"), 8, 8, (128, 128, 255, 255))
    with open(os.path.join(directory, "base.tga"), "wb") as f:
        f.write(b"\0\0\2\0\0")


def only_bump_texture(directory):
    """base.tga missing: its "TGA Texture" box at start-up, while the window is open."""
    write_tga(os.path.join(directory, "bump.tga"), 8, 8, (128, 128, 255, 255))


def both_textures(directory):
    write_tga(os.path.join(directory, "base.tga"), 8, 8, (10, 20, 30))
    write_tga(os.path.join(directory, "bump.tga"), 8, 8, (128, 128, 255, 255))


# What ends a program while one of its boxes is open. "close" is the window's close button, or
# the box's own when the window is gone. Each kind of box: what brings it up, the extra
# environment, whether the demo window is still there, and the status a quit request ends with.
FAULT_BOXES = {
    "start_up_texture_box": ("TGA Texture", only_bump_texture, {}, True, 0),
    "application_error_box": ("Application Error", short_data_texture, {}, True, 1),
    # Mesa told to offer only OpenGL 1.5: no combiners, no GLSL; refused after the window is gone.
    "refusal_box_after_the_window": ("Error", both_textures, {"MESA_GL_VERSION_OVERRIDE": "1.5"},
                                     False, 0),
}
FAULT_REQUESTS = ("sigint", "sigterm", "close")


class FaultTest(unittest.TestCase):
    """Ctrl+C, SIGTERM and the close button while a box is open: the box ends, the program ends
    the orderly way, and nothing is left on screen."""

    setUp = DemoTest.setUp
    tearDown = DemoTest.tearDown
    start = DemoTest.start

    def end_while_box_open(self, box_kind, request):
        caption, prepare, extra_env, window_stays, expected = FAULT_BOXES[box_kind]
        if ARGS.api == "gles" and box_kind == "refusal_box_after_the_window":
            self.skipTest("OpenGL ES 3.0 always has GLSL ES 3.00, so the emulation always runs")
        if request != "close":
            skip_signals_under_wine(self)
        prepare(self.dir)
        run = self.start(textures=False, extra_env=extra_env)
        box, _ = self.x.wait_window(lambda t: t == caption, 30, f'box "{caption}"', run.process)
        windows = [w for w, t in self.x.top_windows() if CAPTION in t]
        self.assertEqual(bool(windows), window_stays, self.x.top_windows())
        time.sleep(0.3)  # the box maps before it listens
        started = time.monotonic()
        if request == "close":
            self.x.close_button(windows[0] if windows else box, ARGS.xclose)
        else:
            run.process.send_signal(signal.SIGINT if request == "sigint" else signal.SIGTERM)
        status, err = run.finish()
        elapsed = time.monotonic() - started
        print(f"\nfault case {box_kind} / {request}: status {status}, "
              f"ended {elapsed:.3f} s after the request", file=sys.stderr)
        self.assertEqual(status, expected, err)
        # No box of the program outlives it, and none was left to fall back on standard error.
        self.assertEqual(self.x.top_windows(), [])
        self.assertFalse([b for b in BOXES if f"{b}: " in err], err)


for _kind in FAULT_BOXES:
    for _request in FAULT_REQUESTS:
        setattr(FaultTest, f"test_{_request}_with_{_kind}_open",
                lambda self, k=_kind, r=_request: self.end_while_box_open(k, r))


class NoDisplayTest(unittest.TestCase):
    def test_no_display_reports_on_stderr_and_ends_with_status_0(self):
        if ARGS.launcher == "wine":
            self.skipTest("Windows always has a display; Wine without one has no window driver, "
                          "and the report on standard error is the Linux host's")
        with tempfile.TemporaryDirectory() as directory:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            started = time.time()
            result = subprocess.run([ARGS.bin], cwd=directory, env=env, capture_output=True,
                                    text=True, timeout=30)
            check_no_sanitizer_report(result.stderr)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertLess(time.time() - started, 10)
            self.assertTrue(result.stderr.rstrip().endswith("Error: Unable to create window!"),
                            result.stderr)


def test_names():
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])

    def walk(s):
        for t in s:
            yield from walk(t) if isinstance(t, unittest.TestSuite) else [t.id().split(".", 1)[1]]
    return list(walk(suite))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print the test names and end")
    parser.add_argument("--bin")
    parser.add_argument("--xclose")
    parser.add_argument("--maketextures", default="")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--api", choices=("gl", "gles"), default="gl",
                        help="what the binary draws with: desktop GL or the layer over ES 3")
    parser.add_argument("--launcher", choices=("", "wine"), default="",
                        help="what starts the binary and the texture tool: nothing (a Linux "
                             "build) or Wine (the Windows build's .exe files)")
    ARGS, rest = parser.parse_known_args()
    if ARGS.list:
        print("\n".join(test_names()))
        sys.exit(0)
    if not ARGS.bin or not ARGS.xclose:
        parser.error("--bin and --xclose are needed to run tests")
    ARGS.bin, ARGS.xclose = os.path.abspath(ARGS.bin), os.path.abspath(ARGS.xclose)
    if ARGS.maketextures:
        ARGS.maketextures = os.path.abspath(ARGS.maketextures)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
