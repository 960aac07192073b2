"""The real binary under a private Xvfb, driven by real X key events and checked on screen.

`--list` prints the test names (the build registers one test each); `--sanitized` also fails a
run whose standard error holds a sanitizer report; `--launcher wine` runs the cases on the
cross-built Windows program (`--bin bumpdemo.exe`) under Wine, in a prefix of its own;
`--preload LIB` runs every program with LIB preloaded (the combiner layer, libbdcombiners.so).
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
from collections import namedtuple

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


def preloaded(env):
    """`env` with the --preload library, if any, preloaded."""
    return dict(env, LD_PRELOAD=ARGS.preload) if ARGS.preload else env


def program_env(x):
    """The X server's environment, with the Wine prefix's variables when Wine starts them."""
    return preloaded(WINE.env(x.env) if WINE else x.env)


def skip_signals_under_wine(test):
    if ARGS.launcher == "wine":
        test.skipTest("Ctrl+C, SIGTERM and SIGHUP reach the program through the Linux host, as a "
                      "close; under Wine SIGINT does not reach a Windows program and SIGTERM "
                      "kills it")


def skip_box_processes_under_wine(test):
    if ARGS.launcher == "wine":
        test.skipTest("the box helper and the box's own processes are the Linux host's; a "
                      "Windows program shows its boxes in its own process")


def processes():
    """pid -> (parent, process group, state) of every process, from /proc."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # gone meanwhile
        state, parent, group = stat[stat.rfind(")") + 2:].split()[:3]
        table[int(entry)] = (int(parent), int(group), state)
    return table


def process_tree(pid):
    """pid -> (parent, process group) of `pid` and of every process started under it, as they
    stand."""
    table = processes()
    tree, todo = {}, [pid]
    while todo:
        parent = todo.pop()
        if parent in table:
            tree[parent] = table[parent][:2]
        todo += [p for p, (up, _, _) in table.items() if up == parent and p not in tree]
    return tree


def still_alive(tree):
    """Those of the processes of `tree`, or of the process groups they lead, still alive (not
    zombies): a process whose parent died is found by its group, wherever it went."""
    groups = {g for _, g in tree.values() if g in tree}
    return sorted(f"{p} (group {g}, {state})" for p, (_, g, state) in processes().items()
                  if (p in tree or g in groups) and state != "Z")


def box_processes(tree, program):
    """The box helper (the program's child that leads a process group of its own) and the box
    (the helper's child, which leads the group of the child SDL draws the box in)."""
    helpers = [p for p, (up, g) in tree.items() if up == program and g == p]
    boxes = [p for p, (up, g) in tree.items() if helpers and up == helpers[0] and g == p]
    if len(helpers) != 1 or len(boxes) != 1:
        raise AssertionError(f"not one box helper with one box among {tree}")
    return helpers[0], boxes[0]


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout} s")
        time.sleep(0.05)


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

    def stderr_so_far(self):
        with open(self.stderr.name) as f:
            return f.read()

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

    def end_by_signal_while_drawing(self, number):
        skip_signals_under_wine(self)
        run = self.start()
        wid = run.window()
        run.wait_rate(wid)
        tree = process_tree(run.process.pid)
        run.process.send_signal(number)
        status, err = run.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(still_alive(tree), [])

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


# Ctrl+C in the terminal, SIGTERM, and the terminal closed: each ends the orderly way.
for _name, _number in (("ctrl_c", signal.SIGINT), ("sigterm", signal.SIGTERM),
                       ("sighup", signal.SIGHUP)):
    setattr(DemoTest, f"test_{_name}_while_drawing_ends_the_orderly_way_with_status_0",
            lambda self, n=_number: self.end_by_signal_while_drawing(n))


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


# Each kind of box: its caption, what brings it up, the extra environment, whether the demo
# window is still there, the status a quit request ends with, and the status the program ends
# with by itself once the box is answered (None: the demo goes on).
BoxKind = namedtuple("BoxKind", "caption prepare env window_stays quit_status answered_status")
FAULT_BOXES = {
    "start_up_texture_box": BoxKind("TGA Texture", only_bump_texture, {}, True, 0, None),
    "application_error_box": BoxKind("Application Error", short_data_texture, {}, True, 1, 1),
    # Mesa told to offer only OpenGL 1.5: no combiners, no GLSL; refused after the window is gone.
    "refusal_box_after_the_window": BoxKind("Error", both_textures,
                                            {"MESA_GL_VERSION_OVERRIDE": "1.5"}, False, 0, 0),
}
# What ends a program while one of its boxes is open. "close" is the window's close button, or
# the box's own when the window is gone; "sighup" is the terminal closed.
FAULT_REQUESTS = {"sigint": signal.SIGINT, "sigterm": signal.SIGTERM, "sighup": signal.SIGHUP,
                  "close": None}
# What kills a process of the box's own (kill -9) while it is open: the box helper, which leads a
# group of its own, or the box, which leads the group of the child SDL draws the box in.
FAULT_KILLS = ("helper", "box")
# As some launchers and service managers start a program.
CLOSED_STANDARD_DESCRIPTORS = ["sh", "-c", 'exec "$0" 0<&- 1>&- 2>&-']


class FaultTest(unittest.TestCase):
    """A box open, and then a quit request (Ctrl+C, SIGTERM, SIGHUP, the close button) or a
    process of the box killed: nothing of the box outlives what ended it, the program ends the
    orderly way or goes on as after the box, and nothing of it is left on screen or running."""

    setUp = DemoTest.setUp
    tearDown = DemoTest.tearDown
    start = DemoTest.start

    def open_box(self, box_kind, command=None):
        kind = FAULT_BOXES[box_kind]
        if ARGS.api == "gles" and box_kind == "refusal_box_after_the_window":
            self.skipTest("OpenGL ES 3.0 always has GLSL ES 3.00, so the emulation always runs")
        kind.prepare(self.dir)
        run = self.start(textures=False, extra_env=kind.env, command=command)
        box, _ = self.x.wait_window(lambda t: t == kind.caption, 30, f'box "{kind.caption}"',
                                    run.process)
        windows = [w for w, t in self.x.top_windows() if CAPTION in t]
        self.assertEqual(bool(windows), kind.window_stays, self.x.top_windows())
        time.sleep(0.3)  # the box maps before it listens
        return run, kind, box, windows

    def check_nothing_left(self, tree):
        self.assertEqual(self.x.top_windows(), [])
        if ARGS.launcher != "wine":  # Wine's own processes outlive the program for a while
            self.assertEqual(still_alive(tree), [])

    def end_while_box_open(self, box_kind, request):
        if request != "close":
            skip_signals_under_wine(self)
        run, kind, box, windows = self.open_box(box_kind)
        tree = process_tree(run.process.pid)
        started = time.monotonic()
        if request == "close":
            self.x.close_button(windows[0] if windows else box, ARGS.xclose)
        else:
            run.process.send_signal(FAULT_REQUESTS[request])
        status, err = run.finish()
        elapsed = time.monotonic() - started
        print(f"\nfault case {box_kind} / {request}: status {status}, "
              f"ended {elapsed:.3f} s after the request", file=sys.stderr)
        self.assertEqual(status, kind.quit_status, err)
        # No box of the program outlives it, and none was left to fall back on standard error.
        self.check_nothing_left(tree)
        self.assertFalse([b for b in BOXES if f"{b}: " in err], err)

    def kill_while_box_open(self, box_kind, victim, closed_descriptors=False):
        skip_box_processes_under_wine(self)
        command = CLOSED_STANDARD_DESCRIPTORS + [ARGS.bin] if closed_descriptors else None
        run, kind, _, windows = self.open_box(box_kind, command)
        tree = process_tree(run.process.pid)
        helper, box = box_processes(tree, run.process.pid)
        box_group = {p: t for p, t in tree.items() if t[1] == box}
        self.assertGreater(len(box_group), 1, f"no child of SDL's in the box's group: {tree}")
        if closed_descriptors:
            # /dev/null, not a socket or an X connection, in the program and all of its box's.
            opened = {(p, fd): os.path.realpath(f"/proc/{p}/fd/{fd}") for p in tree
                      for fd in range(3)}
            self.assertEqual(set(opened.values()), {"/dev/null"}, opened)
        os.kill(helper if victim == "helper" else box, signal.SIGKILL)
        # The box is written to standard error instead (which goes nowhere with the descriptors
        # closed) once every process of its group is gone; then it leaves the screen.
        if closed_descriptors:
            wait_for(lambda: not still_alive(box_group), 15, "the box's processes still alive")
        else:
            wait_for(lambda: f"{kind.caption}: " in run.stderr_so_far(), 15,
                     "no box text on standard error")
            self.assertEqual(still_alive(box_group), [])
        wait_for(lambda: kind.caption not in [t for _, t in self.x.top_windows()], 15,
                 f'box "{kind.caption}" still on screen')
        if kind.answered_status is None:  # the demo goes on, and ends the usual way
            wid = windows[0]
            run.wait_rate(wid)
            self.x.key(wid, "Escape")
        status, err = run.finish()
        self.assertEqual(status, 0 if kind.answered_status is None else kind.answered_status, err)
        self.check_nothing_left(tree)
        written = [b for line in err.splitlines() for b in BOXES if line.startswith(f"{b}: ")]
        self.assertEqual(written, [] if closed_descriptors else [kind.caption], err)


for _kind in FAULT_BOXES:
    for _request in FAULT_REQUESTS:
        setattr(FaultTest, f"test_{_request}_with_{_kind}_open",
                lambda self, k=_kind, r=_request: self.end_while_box_open(k, r))
    for _victim in FAULT_KILLS:
        setattr(FaultTest, f"test_{_victim}_killed_with_{_kind}_open",
                lambda self, k=_kind, v=_victim: self.kill_while_box_open(k, v))
# Started with standard input, output and error closed; the box's text on "standard error"
# with its helper killed.
FaultTest.test_closed_standard_descriptors_and_helper_killed_with_start_up_texture_box_open = (
    lambda self: self.kill_while_box_open("start_up_texture_box", "helper", True))


class NoDisplayTest(unittest.TestCase):
    def test_no_display_reports_on_stderr_and_ends_with_status_0(self):
        if ARGS.launcher == "wine":
            self.skipTest("Windows always has a display; Wine without one has no window driver, "
                          "and the report on standard error is the Linux host's")
        with tempfile.TemporaryDirectory() as directory:
            env = preloaded({k: v for k, v in os.environ.items()
                             if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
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
    parser.add_argument("--preload", default="",
                        help="a library every program run gets in LD_PRELOAD")
    ARGS, rest = parser.parse_known_args()
    if ARGS.list:
        print("\n".join(test_names()))
        sys.exit(0)
    if not ARGS.bin or not ARGS.xclose:
        parser.error("--bin and --xclose are needed to run tests")
    ARGS.bin, ARGS.xclose = os.path.abspath(ARGS.bin), os.path.abspath(ARGS.xclose)
    if ARGS.maketextures:
        ARGS.maketextures = os.path.abspath(ARGS.maketextures)
    if ARGS.preload:
        ARGS.preload = os.path.abspath(ARGS.preload)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
