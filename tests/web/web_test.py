"""The demonstration in headless Chromium (WebGL 2 on SwiftShader), driven over the DevTools
protocol against the page served on 127.0.0.1: the host layer on its own (the probe), then the
program: titles, keys, the boxes, the user's textures, and its pictures against the Linux build;
then what a visitor meets beyond it: a lost GL context, phones and their touch controls,
high-density screens, a browser without WebGL 2, a page hidden and shown again."""

import argparse
import email.utils
import gzip
import http.client
import os
import random
import re
import threading
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import brotli

from harness import lighthouse
from harness.browser import Browser, CdpError, Server
from harness.firefox import Firefox
from harness.pixels import centre_colour
from harness.process import kill_process, stop_process
from harness.tga import tga_header, write_tga
from harness.title import drawing, frame_rate_title, is_demo_window, read_title, shows_mode
from harness.xsession import Xvfb
from precompress import precompress
from site_server import SiteServer

ARGS = None
TOLERANCE = 2  # per channel, 0..255
FLAT_BASE = (200, 150, 100)
FLAT_BUMP = (128, 128, 255, 255)

TITLE = "document.getElementById('title-line').textContent"
BOX_SHOWN = "!document.getElementById('box').hidden"
BOX = ("[document.getElementById('box-caption').textContent, "
       "document.getElementById('box-text').textContent]")
ENDED = ("!document.getElementById('ended').hidden && "
         "document.getElementById('ended-text').textContent")
NOTICE = "document.getElementById('notice').textContent"
FRAMES = "window.bumpdemo.state.frames"
FOCUSED = "document.activeElement.id || document.activeElement.tagName"
LOSE_CONTEXT = ("window.lose = document.getElementById('canvas').getContext('webgl2')"
                ".getExtension('WEBGL_lose_context'); lose.loseContext()")
# The on-screen keys, by the virtual-key code each sends.
CONTROLS = {"Space": 0x20, "Enter": 0x0D, "A": 0x41, "S": 0x53, "Escape": 0x1B}


def copy_site(source, directory):
    """The page in a folder of the served root, so links can try to leave it."""
    site = os.path.join(directory, "www", "demo")
    shutil.copytree(source, site)
    os.makedirs(os.path.join(site, "textures"), exist_ok=True)
    return site


def console_lines(browser):
    lines = []
    for event in browser.events:
        if event["method"] == "Runtime.consoleAPICalled":
            lines.append(" ".join(str(a.get("value")) for a in event["params"]["args"]))
    return lines


def colour_at(image, fx, fy):
    """Mean colour of a 5 x 5 patch around (fx, fy), fractions of the image's size."""
    w, h = image.size
    x, y = int(w * fx), int(h * fy)
    samples = [image.getpixel((x + dx, y + dy)) for dx in range(-2, 3) for dy in range(-2, 3)]
    return [sum(p[i] for p in samples) / len(samples) for i in range(3)]


def worst(a, b):
    return max(abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q))


class Page:
    """One browser on one served root, with the page at `path` in it; `screen` (width, height,
    device pixel ratio, touch) emulates a device."""

    def __init__(self, test, root, path="index.html", flags=(), screen=None):
        self.server = Server(root)
        test.addCleanup(self.server.close)
        self.path = path
        self.browser = Browser(extra_flags=flags)
        test.addCleanup(self.browser.close)
        if screen:
            width, height, ratio, touch = screen
            self.browser.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                              deviceScaleFactor=ratio, mobile=touch)
            if touch:
                self.browser.call("Emulation.setTouchEmulationEnabled", enabled=True,
                                  maxTouchPoints=5)

    def open(self, query=""):
        self.browser.navigate(self.server.url(self.path + query))

    def title(self):
        return self.browser.evaluate(TITLE)

    def wait_title(self, predicate, timeout=30, what="title"):
        deadline = time.time() + timeout
        title = None
        while time.time() < deadline:
            try:
                title = self.title()
            except CdpError:  # between two documents
                title = None
            if title is not None and predicate(title):
                return title
            time.sleep(0.05)
        raise AssertionError(f"{what}: the title line stayed {title!r}; "
                             f"notice {self.browser.evaluate(NOTICE)!r}; "
                             f"console {console_lines(self.browser)[-5:]}")

    def wait_rate(self, timeout=60):
        """A rate title with a non-zero rate: frames are being drawn."""
        return self.wait_title(drawing, timeout, "a non-zero rate")

    def canvas(self):
        from PIL import Image  # noqa: F401
        rect = self.browser.evaluate(
            "(r => [r.x, r.y, r.width, r.height])("
            "document.getElementById('canvas').getBoundingClientRect())")
        return self.browser.screenshot(rect)

    def status(self, timeout=30):
        text = self.browser.wait_for(ENDED, timeout, "the end of the run")
        return int(re.search(r"exit status (-?\d+)", text)[1])

    def rect(self, selector):
        return self.browser.evaluate(f"(r => [r.x, r.y, r.right, r.bottom])("
                                     f"document.querySelector({selector!r})"
                                     ".getBoundingClientRect())")

    def control(self, key):
        return f'.key[data-vk="{CONTROLS[key]}"]'

    def tap(self, key, hold=0.0):
        """A finger on the on-screen key (or on the element of a selector), lifted after
        `hold` seconds (0: at once)."""
        x0, y0, x1, y1 = self.rect(self.control(key) if key in CONTROLS else key)
        point = {"x": (x0 + x1) / 2, "y": (y0 + y1) / 2}
        self.browser.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[point])
        time.sleep(hold)
        self.browser.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def click(self, key, hold=0.0):
        """The mouse on the on-screen key."""
        x0, y0, x1, y1 = self.rect(self.control(key))
        at = dict(x=(x0 + x1) / 2, y=(y0 + y1) / 2, button="left", clickCount=1)
        self.browser.call("Input.dispatchMouseEvent", type="mousePressed", **at)
        time.sleep(hold)
        self.browser.call("Input.dispatchMouseEvent", type="mouseReleased", **at)


class HostLayerTest(unittest.TestCase):
    """host/web under a small program of its own on WebGL 2 directly."""

    def setUp(self):
        self.page = Page(self, ARGS.probe_site)
        self.page.open()
        self.page.wait_title(lambda t: t.startswith("ticks 2"), 60, "the probe's timer")

    def log(self, prefix="probe "):
        return [l[len(prefix):] for l in console_lines(self.page.browser) if l.startswith(prefix)]

    def wait_log(self, line, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.page.browser.evaluate("1")  # collects the console events meanwhile
            if line in self.log():
                return
            time.sleep(0.05)
        self.fail(f"no {line!r} in {self.log()}")

    def test_keys_arrive_as_win32_messages_with_repeat_and_system_keys(self):
        b = self.page.browser
        self.assertIn("WM_SIZE 0 0x02580320", self.log())  # 800 x 600 on first show
        b.key("A", "down")
        b.key("A", "down", auto_repeat=True)
        b.key("A", "up")
        b.key("F10")
        b.key("Alt")
        b.key("Space")
        self.wait_log("WM_KEYUP 32 0xc0000001")
        keys = [l for l in self.log() if l.split()[0] in ("WM_KEYDOWN", "WM_KEYUP",
                                                          "WM_SYSKEYDOWN", "WM_SYSKEYUP")]
        self.assertEqual(keys, [
            "WM_KEYDOWN 65 0x00000001",
            "WM_KEYDOWN 65 0x40000001",  # auto-repeat: the key was down before
            "WM_KEYUP 65 0xc0000001",
            "WM_SYSKEYDOWN 121 0x00000001",  # F10
            "WM_SYSKEYUP 121 0xc0000001",
            "WM_SYSKEYDOWN 18 0x20000001",  # Alt, with its context bit
            "WM_SYSKEYUP 18 0xe0000001",
            "WM_KEYDOWN 32 0x00000001",
            "WM_KEYUP 32 0xc0000001",
        ])
        self.assertIn("WM_CHAR 97 0x00000001", self.log())
        # The page's own controls keep the keys they have the focus for.
        b.evaluate("document.getElementById('pick-base').focus()")
        b.key("G")
        b.evaluate("document.getElementById('canvas').focus()")
        b.key("R")
        self.wait_log("WM_KEYUP 82 0xc0000001")
        self.assertNotIn("WM_KEYDOWN 71 0x00000001", self.log())

    def keys_logged(self):
        return [l for l in self.log() if l.split()[0] in ("WM_KEYDOWN", "WM_KEYUP")]

    def keys_until_released(self, before, timeout=10):
        """The key messages logged after the first `before`, up to the first WM_KEYUP."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.page.browser.evaluate("1")  # collects the console events meanwhile
            keys = self.keys_logged()[before:]
            if any(k.startswith("WM_KEYUP") for k in keys):
                return keys
            time.sleep(0.05)
        self.fail(f"no key released after {self.keys_logged()[before:]}")

    def test_on_screen_keys_send_what_the_keyboard_sends_and_keep_the_focus(self):
        page, b = self.page, self.page.browser
        for key, vk in CONTROLS.items():
            with self.subTest(key=key):
                before = len(self.keys_logged())
                b.key(key)
                typed = self.keys_until_released(before)
                self.assertEqual(typed, [f"WM_KEYDOWN {vk} 0x00000001",
                                         f"WM_KEYUP {vk} 0xc0000001"])
                for press in (page.click, page.tap):
                    before = len(self.keys_logged())
                    press(key)
                    self.assertEqual(self.keys_until_released(before), typed, press.__name__)
                    self.assertEqual(b.evaluate(FOCUSED), "canvas", press.__name__)
        # Held, it repeats as a held key does; the focus stays where it was, on a file field.
        b.evaluate("document.getElementById('pick-bump').focus()")
        before = len(self.keys_logged())
        page.click("A", hold=0.9)
        held = self.keys_until_released(before)
        self.assertEqual(held[0], "WM_KEYDOWN 65 0x00000001")
        self.assertEqual(held[-1], "WM_KEYUP 65 0xc0000001")
        self.assertGreaterEqual(len(held), 4, held)
        self.assertEqual(set(held[1:-1]), {"WM_KEYDOWN 65 0x40000001"}, held)
        self.assertEqual(b.evaluate(FOCUSED), "pick-bump")

    def test_box_is_modal_timers_tick_and_escape_or_close_end_it(self):
        b, page = self.page.browser, self.page
        b.key("R")
        time.sleep(0.3)
        self.assertEqual(page.canvas().getpixel((400, 300)), (255, 0, 0))
        b.key("B")
        b.wait_for(BOX_SHOWN, 10, "the box")
        self.assertEqual(b.evaluate(BOX), ["TGA Texture", "File not found  - probe.tga"])
        # The box's loop dispatches the timer; no frame is drawn meanwhile.
        before = page.title()
        ticks = int(before.split()[1])
        page.wait_title(lambda t: int(t.split()[1]) >= ticks + 2, 5, "ticks in the box")
        frames = {int(page.title().split()[3]) for _ in range(3) if not time.sleep(0.5)}
        self.assertLessEqual(max(frames) - min(frames), 1, frames)
        # Keys go to the box, not to the window; Escape answers it.
        b.key("G")
        b.key("Escape")
        self.wait_log("box returned")
        self.assertFalse(b.evaluate(BOX_SHOWN))
        self.assertNotIn("WM_KEYDOWN 71 0x00000001", self.log())
        self.assertNotIn("WM_KEYDOWN 27 0x00000001", self.log())
        # The close control inside a box: WM_CLOSE is dispatched, WM_QUIT ends the box and
        # then the program, which returns its code.
        b.key("B")
        b.wait_for(BOX_SHOWN, 10, "the second box")
        b.evaluate("document.getElementById('close').click()")
        self.assertEqual(page.status(), 7)
        self.assertFalse(b.evaluate(BOX_SHOWN))
        self.assertEqual(self.log()[-3:], ["WM_CLOSE 0 0x00000000", "box returned", "quit 7"])

    def test_the_context_has_what_the_pixel_format_asked_for(self):
        # The page makes each run's context ahead with the usual attributes; a stencil buffer
        # is not among them.
        attributes = self.page.browser.evaluate(
            "(a => [a.stencil, a.depth, a.alpha])(document.getElementById('canvas')"
            ".getContext('webgl2').getContextAttributes())")
        self.assertEqual(attributes, [True, True, False])

    def test_exit_ends_with_its_status_and_the_page_starts_it_again(self):
        b, page = self.page.browser, self.page
        b.key("E")
        self.assertEqual(page.status(), 3)
        self.assertFalse(b.evaluate("document.getElementById('window').classList.contains('shown')"))
        b.evaluate("document.getElementById('restart').click()")
        page.wait_title(lambda t: t.startswith("ticks 2"), 30, "the second run")
        self.assertFalse(b.evaluate(ENDED))
        b.key("R")
        time.sleep(0.3)
        self.assertEqual(page.canvas().getpixel((400, 300)), (255, 0, 0))


class HighDensityProbeTest(unittest.TestCase):
    """The probe at device pixel ratio 2: the program's window stays 800 x 600."""

    def test_the_window_is_800_by_600_on_a_buffer_of_1600_by_1200(self):
        page = Page(self, ARGS.probe_site, screen=(1004, 1000, 2, False))
        page.open()
        page.wait_title(lambda t: t.startswith("ticks 2"), 60, "the probe's timer")
        lines = [l for l in console_lines(page.browser) if l.startswith("probe WM_SIZE")]
        self.assertEqual(lines, ["probe WM_SIZE 0 0x02580320"])
        self.assertEqual(page.browser.evaluate("[canvas.width, canvas.height]"), [1600, 1200])


class SiteTest(unittest.TestCase):
    """A copy of the site in a folder of the served root, with textures of the tests' own."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(ARGS.site, "bumpdemo.wasm")):
            raise unittest.SkipTest("the program is not built for the web")
        cls.tmp = tempfile.mkdtemp(prefix="bumpdemo-web-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.site = copy_site(ARGS.site, cls.tmp)
        textures = os.path.join(cls.site, "textures")
        write_tga(os.path.join(textures, "flat-base.tga"), 64, 64, FLAT_BASE)
        write_tga(os.path.join(textures, "flat-bump.tga"), 32, 32, FLAT_BUMP)
        write_tga(os.path.join(textures, "green-base.tga"), 16, 16, (20, 220, 40))
        for name, image_type, depth, size in (("grey.tga", 3, 8, 18 + 16),
                                              ("deep.tga", 2, 16, 18 + 32),
                                              ("short.tga", 2, 24, 10)):
            header = tga_header(4, 4, depth, image_type, descriptor=0)
            with open(os.path.join(textures, name), "wb") as f:
                f.write((header + bytes(size))[:size])


class DemoPageTest(SiteTest):
    """The program itself on the page."""

    def setUp(self):
        self.page = Page(self, os.path.dirname(self.site), "demo/index.html")

    FLAT = "?base=textures/flat-base.tga&bump=textures/flat-bump.tga"

    def tour(self, page):
        """Centre colour of each shiny mode, the clock stopped once the square is in view."""
        page.wait_rate()
        time.sleep(1.6)  # the square reaches the near plane at 1.5 s of animation time
        page.browser.key("A")  # clock speed 0
        colours = []
        for mode in range(4):
            if mode:
                page.browser.key("Space")
                page.wait_title(lambda t: shows_mode(t, mode))
            time.sleep(0.3)
            colours.append(centre_colour(page.canvas()))
        return colours

    def linux_tour(self):
        directory = tempfile.mkdtemp(dir=self.tmp)
        write_tga(os.path.join(directory, "base.tga"), 64, 64, FLAT_BASE)
        write_tga(os.path.join(directory, "bump.tga"), 32, 32, FLAT_BUMP)
        with Xvfb() as x:
            process = subprocess.Popen([ARGS.linux_bin], cwd=directory, env=x.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wid, _ = x.wait_window(is_demo_window, 60, "demo window", process)
                x.wait_title(wid, drawing, 30)
                time.sleep(1.6)
                x.key(wid, "a")
                colours = []
                for mode in range(4):
                    if mode:
                        x.key(wid, "space")
                        x.wait_title(wid, lambda t: shows_mode(t, mode))
                    time.sleep(0.3)
                    from PIL import Image
                    path = os.path.join(directory, f"linux{mode}.png")
                    colours.append(centre_colour(Image.open(x.screenshot(wid, path))
                                                 .convert("RGB")))
                x.key(wid, "Escape")
                self.assertEqual(stop_process(process, 20), 0)
            finally:
                kill_process(process)
        return colours

    def test_title_keys_and_escape_do_what_they_do_on_linux(self):
        page, b = self.page, self.page.browser
        page.open()
        title = page.wait_rate()
        self.assertEqual(read_title(title)[0] % 2, 0, title)
        self.assertEqual(b.evaluate("document.title"), " ".join(title.split()))  # as read back
        # Space steps the shiny mode, shown in the title, and wraps to 0 after 3.
        for mode in (1, 2, 3):
            b.key("Space")
            page.wait_title(lambda t: shows_mode(t, mode))
        b.key("Space")
        page.wait_title(lambda t: read_title(t) is not None and not shows_mode(t, 3))
        time.sleep(1.6)
        # A stops the clock (speed 1 -> 0): the spinning square stands still.
        b.key("A")
        time.sleep(0.3)
        still = page.canvas()
        time.sleep(0.5)
        self.assertEqual(still.tobytes(), page.canvas().tobytes())
        # Enter switches the light animation: the same instant lit differently.
        b.key("Enter")
        time.sleep(0.3)
        other_light = page.canvas()
        self.assertNotEqual(still.tobytes(), other_light.tobytes())
        b.key("Enter")
        time.sleep(0.3)
        self.assertEqual(still.tobytes(), page.canvas().tobytes())
        # S starts it again.
        b.key("S")
        time.sleep(0.5)
        self.assertNotEqual(still.tobytes(), page.canvas().tobytes())
        b.key("Escape")
        self.assertEqual(page.status(), 0)
        self.assertFalse(b.evaluate(BOX_SHOWN))

    def test_centre_colours_of_every_shiny_mode_match_the_linux_build(self):
        linux = self.linux_tour()
        self.page.open(self.FLAT)
        web = self.tour(self.page)
        worst = max(abs(a - b) for l, w in zip(linux, web) for a, b in zip(l, w))
        print(f"\ncentre colours per shiny mode: Linux {[[round(c, 1) for c in m] for m in linux]}"
              f" browser {[[round(c, 1) for c in m] for m in web]}; largest difference "
              f"{worst:.2f}", file=sys.stderr)
        self.assertLessEqual(worst, TOLERANCE, (linux, web))
        for a, b in ((0, 1), (0, 2), (1, 2)):  # the highlights are there
            self.assertGreater(abs(web[a][0] - web[b][0]), 3, (a, b, web))

    def test_missing_texture_shows_its_box_while_the_timer_runs_then_the_demo_goes_on(self):
        page, b = self.page, self.page.browser
        page.open("?base=textures/no-such-file.tga")
        b.wait_for(BOX_SHOWN, 60, "the texture box")
        self.assertEqual(b.evaluate(BOX), ["TGA Texture", "File not found  - base.tga"])
        self.assertIn("textures/no-such-file.tga could not be fetched (HTTP 404)",
                      b.evaluate(NOTICE))
        page.wait_title(lambda t: t == frame_rate_title(0), 10, "the rate-0 title")
        time.sleep(1.0)
        self.assertEqual(page.title(), frame_rate_title(0))
        b.key("Enter")
        page.wait_rate()
        self.assertFalse(b.evaluate(BOX_SHOWN))
        b.key("Escape")
        self.assertEqual(page.status(), 0)

    def test_textures_that_arrive_after_the_start_are_read_once_the_window_shows(self):
        # The program starts while its textures download: held back here, it makes its window
        # and waits for them before showing it (a read before would find no file, in a box).
        page, b = self.page, self.page.browser
        b.call("Fetch.enable", patterns=[{"urlPattern": "*.tga"}])
        page.open()
        page.wait_title(lambda t: t != "", 30, "the program's window made")
        time.sleep(0.5)
        held = [e["params"]["requestId"] for e in b.events if e["method"] == "Fetch.requestPaused"]
        self.assertEqual(len(held), 2)
        self.assertFalse(b.evaluate(BOX_SHOWN))
        self.assertFalse(b.evaluate("document.getElementById('window').classList"
                                    ".contains('shown')"))
        for request in held:
            b.call("Fetch.continueRequest", requestId=request)
        page.wait_rate()
        self.assertFalse(b.evaluate(BOX_SHOWN))

    def test_loader_messages_are_the_pages_box_exactly_as_worded(self):
        page, b = self.page, self.page.browser
        cases = [  # file given as bump.tga, caption, text, exit status (None: the demo runs on)
            ("grey.tga", "TGA File Error",
             'Couldn\'t load "bump.tga". Only 24 and 32bit TGA supported.', None),
            ("deep.tga", "TGA File Error",
             'Couldn\'t load "bump.tga". Only 24 and 32 bit TGA files supported.', None),
            ("short.tga", "Application Error", "Read beyond end of file", 1),
        ]
        for name, caption, text, status in cases:
            with self.subTest(file=name):
                page.open(f"?bump=textures/{name}")
                b.wait_for(BOX_SHOWN, 60, "the box")
                self.assertEqual(b.evaluate(BOX), [caption, text])
                b.key("Enter")
                if status is None:
                    page.wait_rate()
                    b.key("Escape")
                    status = 0
                self.assertEqual(page.status(), status)

    def stopped_centre(self):
        self.page.wait_rate()
        time.sleep(1.6)
        self.page.browser.key("A")
        time.sleep(0.3)
        return centre_colour(self.page.canvas())

    def test_the_users_own_files_from_a_link_and_the_picker_are_shown(self):
        page, b = self.page, self.page.browser
        page.open("?base=textures/../textures/green-base.tga&bump=textures/flat-bump.tga")
        green = self.stopped_centre()
        self.assertEqual(b.evaluate(NOTICE), "")
        # N.L = 0.3 for the flat normal map: 0.3 times the colour map.
        for got, want in zip(green, (20, 220, 40)):
            self.assertAlmostEqual(got, 0.3 * want, delta=3, msg=green)
        # The picker replaces base.tga and starts the program again.
        picked = os.path.join(self.tmp, "my-colours.tga")
        write_tga(picked, 8, 8, (240, 40, 200))
        document = b.call("DOM.getDocument")["root"]["nodeId"]
        node = b.call("DOM.querySelector", nodeId=document, selector="#pick-base")["nodeId"]
        b.call("DOM.setFileInputFiles", nodeId=node, files=[picked])
        b.wait_for(f"{NOTICE} == 'my-colours.tga is used as base.tga.'", 20, "the new start")
        magenta = self.stopped_centre()
        for got, want in zip(magenta, (240, 40, 200)):
            self.assertAlmostEqual(got, 0.3 * want, delta=3, msg=magenta)
        # A file dropped on the page by its name: a normal map lying in the surface, N.L = 0.
        dropped = os.path.join(tempfile.mkdtemp(dir=self.tmp), "bump.tga")
        write_tga(dropped, 8, 8, (128, 255, 128, 255))
        x, y = b.evaluate("(r => [r.x + 100, r.y + 100])("
                          "document.getElementById('canvas').getBoundingClientRect())")
        for kind in ("dragEnter", "dragOver", "drop"):
            b.call("Input.dispatchDragEvent", type=kind, x=x, y=y,
                   data={"items": [], "files": [dropped], "dragOperationsMask": 1})
        b.wait_for(f"{NOTICE} == 'my-colours.tga is used as base.tga. bump.tga is used as "
                   f"bump.tga.'", 20, "the start after the drop")
        dark = self.stopped_centre()
        self.assertLess(max(dark), 3, dark)

    def test_texture_links_outside_the_pages_folder_are_refused(self):
        other = Server(os.path.dirname(self.site))  # another origin: same host, another port
        self.addCleanup(other.close)
        requests = []
        other.httpd.RequestHandlerClass = (lambda handler: lambda *a, **k: (
            requests.append(a[0]), handler(*a, **k))[1])(other.httpd.RequestHandlerClass)
        page, b = self.page, self.page.browser
        for link in (other.url("demo/textures/flat-base.tga"),
                     f"//127.0.0.1:{other.port}/demo/textures/flat-base.tga",
                     "/demo/textures/flat-base.tga",
                     "../flat-base.tga",
                     "textures/../../flat-base.tga",
                     "%2e%2e/flat-base.tga",
                     "javascript:alert(1)"):
            with self.subTest(link=link):
                page.open("?base=" + __import__("urllib.parse").parse.quote(link, safe=""))
                text = b.wait_for(f"{NOTICE}.startsWith('Refused') && {NOTICE}", 20,
                                  "the refusal")
                self.assertIn(f"Refused base={link}: a texture link must be a relative path",
                              text)
                self.assertIn("The sample base.tga is used instead.", text)
                page.wait_rate()
                self.assertFalse(b.evaluate(BOX_SHOWN))
        self.assertEqual(requests, [])

    def test_a_file_chosen_through_the_field_then_space_reaches_the_new_run(self):
        page, b = self.page, self.page.browser
        page.open(self.FLAT)
        page.wait_rate()
        picked = os.path.join(self.tmp, "field-colours.tga")
        write_tga(picked, 8, 8, (30, 90, 240))
        # The visitor's click on the field gave it the keyboard.
        b.evaluate("document.getElementById('pick-base').focus()")
        document = b.call("DOM.getDocument")["root"]["nodeId"]
        node = b.call("DOM.querySelector", nodeId=document, selector="#pick-base")["nodeId"]
        b.call("DOM.setFileInputFiles", nodeId=node, files=[picked])
        b.wait_for(f"{NOTICE} == 'field-colours.tga is used as base.tga.'", 20, "the new start")
        page.wait_rate()
        b.key("Space")
        page.wait_title(lambda t: shows_mode(t, 1), 10, "shiny mode 1 in the new run")

    def test_a_lost_context_comes_back_as_it_was_and_the_run_goes_on(self):
        page, b = self.page, self.page.browser
        page.open()
        page.wait_rate()
        time.sleep(1.6)
        b.key("A")  # the clock stopped: every frame the same picture
        pictures = []
        for mode in range(4):
            if mode:
                b.key("Space")
                page.wait_title(lambda t: shows_mode(t, mode))
            time.sleep(0.3)
            pictures.append(page.canvas())
        b.key("Space")
        page.wait_title(lambda t: read_title(t) is not None and not shows_mode(t, 3))
        b.evaluate(LOSE_CONTEXT)
        # Lost: the program waits in SwapBuffers, counting no frames nobody sees.
        b.wait_for("document.getElementById('canvas').getContext('webgl2').isContextLost()")
        frames = b.evaluate(FRAMES)
        time.sleep(1.0)
        self.assertLessEqual(b.evaluate(FRAMES) - frames, 1)
        title = page.title()
        b.evaluate("lose.restoreContext()")
        b.wait_for(f"{FRAMES} > {frames + 5}", 20, "frames after the restore")
        # The same pictures in every mode: textures, programs and state made again.
        for mode in range(4):
            if mode:
                b.key("Space")
                page.wait_title(lambda t: shows_mode(t, mode))
            time.sleep(0.3)
            self.assertEqual(page.canvas().tobytes(), pictures[mode].tobytes(), f"mode {mode}")
        page.wait_title(lambda t: t != title and drawing(t), 10, "a new rate")
        # Lost again, the close control still ends the run the orderly way.
        b.evaluate("lose.loseContext()")
        b.wait_for("document.getElementById('canvas').getContext('webgl2').isContextLost()")
        b.evaluate("document.getElementById('close').click()")
        self.assertEqual(page.status(), 0)

    def test_a_page_hidden_and_shown_again_goes_on(self):
        page, b = self.page, self.page.browser
        page.open()
        page.wait_rate()
        own = b.call("Target.getTargetInfo")["targetInfo"]["targetId"]
        other = b.call("Target.createTarget", url="about:blank")["targetId"]
        b.wait_for("document.visibilityState == 'hidden'", 10)
        frames = b.evaluate(FRAMES)
        time.sleep(1.0)
        self.assertLessEqual(b.evaluate(FRAMES) - frames, 1, "no frames while hidden")
        b.call("Target.closeTarget", targetId=other)
        b.call("Target.activateTarget", targetId=own)
        b.wait_for("document.visibilityState == 'visible'", 10)
        b.wait_for(f"{FRAMES} > {frames + 5}", 20, "frames once shown")
        title = page.title()
        page.wait_title(lambda t: t != title and drawing(t), 10, "a new rate")
        b.key("Escape")
        self.assertEqual(page.status(), 0)


class VisitorDeviceTest(SiteTest):
    """The page on a phone's screen, on a high-density one, and in a browser without WebGL 2."""

    def page(self, **kwargs):
        return Page(self, os.path.dirname(self.site), "demo/index.html", **kwargs)

    def test_phones_fit_the_page_and_their_taps_do_what_the_keys_do(self):
        for width, height in ((320, 568), (390, 844)):
            with self.subTest(screen=f"{width}x{height}"):
                page = self.page(screen=(width, height, 3, True))
                b = page.browser
                page.open()
                page.wait_rate()
                self.assertLessEqual(b.evaluate("document.documentElement.scrollWidth"), width)
                for selector in ["#close", "#title-line"] + [page.control(k) for k in CONTROLS]:
                    x0, y0, x1, y1 = page.rect(selector)
                    self.assertTrue(0 <= x0 and x1 <= width and 0 <= y0 and y1 <= height,
                                    (selector, x0, y0, x1, y1))
                x0, y0, x1, y1 = page.rect("#canvas")
                self.assertAlmostEqual((x1 - x0) / (y1 - y0), 4 / 3, delta=0.01)
                self.assertEqual(b.evaluate("[canvas.width, canvas.height]"),
                                 [round((x1 - x0) * 3), round((y1 - y0) * 3)])
                time.sleep(1.6)
                page.tap("A")  # the clock stops
                time.sleep(0.4)
                still = page.canvas()
                time.sleep(0.4)
                self.assertEqual(still.tobytes(), page.canvas().tobytes(), "stopped")
                page.tap("Enter")  # the other light on the same instant
                time.sleep(0.4)
                self.assertNotEqual(still.tobytes(), page.canvas().tobytes(), "other light")
                page.tap("Enter")
                time.sleep(0.4)
                self.assertEqual(still.tobytes(), page.canvas().tobytes(), "light back")
                page.tap("Space")
                page.wait_title(lambda t: shows_mode(t, 1), 10, "shiny mode 1")
                page.tap("S")  # running again
                time.sleep(0.4)
                self.assertNotEqual(still.tobytes(), page.canvas().tobytes(), "running")
                self.assertEqual(b.evaluate(FOCUSED), "canvas")
                page.tap("Escape")
                self.assertEqual(page.status(), 0)

    def test_full_screen_shows_the_window_and_its_keys_as_large_as_the_screen_lets_it(self):
        width, height = 844, 390  # a phone held sideways
        page = self.page(screen=(width, height, 3, True))
        b = page.browser
        page.open()
        page.wait_rate()
        page.tap("#fullscreen")
        b.wait_for("document.fullscreenElement && document.fullscreenElement.id == 'player'", 10)
        b.wait_for(f"document.getElementById('keys').getBoundingClientRect().bottom <= {height}",
                   10, "the keys on the screen")
        x0, y0, x1, y1 = page.rect("#canvas")
        self.assertAlmostEqual((x1 - x0) / (y1 - y0), 4 / 3, delta=0.01)
        # The screen's height is what limits it, less the title line and the keys.
        self.assertGreater(y1 - y0, 0.7 * height)
        for selector in ["#canvas", "#fullscreen", "#close"] + [page.control(k) for k in CONTROLS]:
            x0, y0, x1, y1 = page.rect(selector)
            self.assertTrue(0 <= x0 and x1 <= width and 0 <= y0 and y1 <= height,
                            (selector, x0, y0, x1, y1))
        x0, y0, x1, y1 = page.rect("#canvas")
        b.wait_for(f"canvas.width == {round((x1 - x0) * 3)}", 10, "the buffer at the new size")
        page.tap("Space")
        page.wait_title(lambda t: shows_mode(t, 1), 10, "shiny mode 1 in full screen")
        self.assertEqual(b.evaluate(FOCUSED), "canvas")
        page.tap("#fullscreen")
        b.wait_for("!document.fullscreenElement", 10)

    def test_at_ratio_2_the_buffer_has_twice_the_pixels_and_the_picture_is_the_same(self):
        colours = {}
        for ratio in (1, 2):
            page = self.page(screen=(1004, 1000, ratio, False))
            page.open(DemoPageTest.FLAT)
            page.wait_rate()
            self.assertEqual(page.browser.evaluate("[canvas.width, canvas.height]"),
                             [800 * ratio, 600 * ratio])
            self.assertEqual(page.browser.evaluate("[bumpdemo.state.window.width, "
                                                   "bumpdemo.state.window.height]"), [800, 600])
            time.sleep(1.6)
            page.browser.key("A")
            colours[ratio] = []
            for mode in range(4):
                if mode:
                    page.browser.key("Space")
                    page.wait_title(lambda t: shows_mode(t, mode))
                time.sleep(0.3)
                picture = page.canvas()
                self.assertEqual(picture.size, (800 * ratio, 600 * ratio))
                colours[ratio].append(centre_colour(picture))
                # The square covers the whole window: drawn over the whole buffer.
                corners = [colour_at(picture, fx, fy) for fx in (0.1, 0.9) for fy in (0.1, 0.9)]
                self.assertLessEqual(worst(corners, [colours[ratio][-1]] * 4), TOLERANCE,
                                     (ratio, mode, corners))
        print(f"\ncentre colours at ratio 1 {colours[1]}, at ratio 2 {colours[2]}",
              file=sys.stderr)
        self.assertLessEqual(worst(colours[1], colours[2]), TOLERANCE)

    def test_without_webgl_2_the_end_screen_says_so_in_plain_words(self):
        page = self.page(flags=["--disable-webgl2"])
        b = page.browser
        page.open()
        for text in ("Release of rendering context failed!",
                     "Unable to create an OpenGL rendering context"):
            b.wait_for(f"{BOX_SHOWN} && {BOX}[1] == {text!r}", 60, text)
            b.key("Enter")
        self.assertEqual(page.status(), 0)
        self.assertEqual(b.evaluate("document.getElementById('ended-why').hidden"), False)
        self.assertIn("This browser offers no WebGL 2, which the demonstration needs",
                      b.evaluate("document.getElementById('ended').innerText"))


class SiteServerTest(unittest.TestCase):
    """The server `make web` runs, as a browser meets it: each file in the best encoding it
    accepts of those made beside it, with its type, a validator and a cache policy that asks
    again."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bumpdemo-site-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.files = {"index.html": b"<!doctype html><p>" + b"the page " * 200,
                      "bumpdemo.wasm": b"\0asm" + bytes(range(256)) * 40,
                      "page.js": b"'use strict'; " * 300,
                      "noise.tga": random.Random(7).randbytes(4000)}  # does not compress
        for name, data in self.files.items():
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(data)
        with open(os.path.join(os.path.dirname(self.root), "outside.txt"), "w") as f:
            f.write("not served")
        self.addCleanup(os.remove, os.path.join(os.path.dirname(self.root), "outside.txt"))
        precompress(self.root)
        self.server = SiteServer(self.root, quiet=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)

    def get(self, path, **headers):
        connection = http.client.HTTPConnection(*self.server.server_address, timeout=10)
        self.addCleanup(connection.close)
        connection.request("GET", path, headers=headers)
        response = connection.getresponse()
        return response, response.read()

    def test_each_browser_gets_the_best_encoding_it_accepts_and_the_same_bytes(self):
        decode = {None: lambda d: d, "br": brotli.decompress, "gzip": gzip.decompress}
        for accept, coding in (("gzip, deflate, br", "br"), ("gzip", "gzip"), ("", None),
                               ("br;q=0, gzip;q=0.5", "gzip"), ("gzip;q=0, br;q=0", None),
                               ("*", "br"), ("br;q=0, *;q=0.1", "gzip"), ("identity", None)):
            for name, kind in (("bumpdemo.wasm", "application/wasm"),
                               ("page.js", "text/javascript; charset=utf-8"),
                               ("index.html", "text/html; charset=utf-8")):
                with self.subTest(accept=accept, name=name):
                    response, body = self.get(f"/{name}", **{"Accept-Encoding": accept})
                    self.assertEqual(response.status, 200)
                    self.assertEqual(response.getheader("Content-Encoding"), coding)
                    self.assertEqual(response.getheader("Content-Type"), kind)
                    self.assertEqual(response.getheader("Vary"), "Accept-Encoding")
                    self.assertEqual(int(response.getheader("Content-Length")), len(body))
                    self.assertEqual(decode[coding](body), self.files[name])
        # What does not get smaller is sent as it is, with no copies made.
        response, body = self.get("/noise.tga", **{"Accept-Encoding": "br, gzip"})
        self.assertEqual((response.getheader("Content-Encoding"), body),
                         (None, self.files["noise.tga"]))
        self.assertFalse([n for n in os.listdir(self.root) if n.startswith("noise.tga.")])

    def test_a_cached_copy_is_revalidated_and_a_new_build_is_sent_again(self):
        response, _ = self.get("/page.js", **{"Accept-Encoding": "br"})
        etag, modified = response.getheader("ETag"), response.getheader("Last-Modified")
        self.assertEqual(response.getheader("Cache-Control"), "no-cache")
        for headers, status in (({"If-None-Match": etag}, 304),
                                ({"If-None-Match": f'W/{etag}, "other"'}, 304),
                                ({"If-Modified-Since": modified}, 304),
                                ({"If-None-Match": '"other"', "If-Modified-Since": modified}, 200)):
            with self.subTest(headers=headers):
                again, body = self.get("/page.js", **{"Accept-Encoding": "br"}, **headers)
                self.assertEqual(again.status, status)
                if status == 304:
                    self.assertEqual((body, again.getheader("ETag")), (b"", etag))
        # Another encoding is another representation, with a tag of its own.
        plain, _ = self.get("/page.js", **{"If-None-Match": etag})
        self.assertEqual((plain.status, plain.getheader("Content-Encoding")), (200, None))
        # A new build: the file changes after its copies; they are stale and not sent.
        path = os.path.join(self.root, "page.js")
        with open(path, "wb") as f:
            f.write(b"'new build'; " * 300)
        later = os.stat(path).st_mtime + 5
        os.utime(path, (later, later))
        response, body = self.get("/page.js", **{"Accept-Encoding": "br",
                                                 "If-None-Match": etag,
                                                 "If-Modified-Since": modified})
        self.assertEqual((response.status, response.getheader("Content-Encoding"), body),
                         (200, None, b"'new build'; " * 300))
        self.assertNotEqual(response.getheader("ETag"), etag)
        self.assertGreater(email.utils.parsedate_to_datetime(response.getheader("Last-Modified")),
                           email.utils.parsedate_to_datetime(modified))

    def test_only_the_site_on_the_loopback_address(self):
        self.assertEqual(self.server.server_address[0], "127.0.0.1")
        for path in ("/../outside.txt", "/%2e%2e/outside.txt", "/missing.js"):
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0].status, 404)
        response, _ = self.get("/")
        self.assertEqual((response.status, response.getheader("Content-Type")),
                         (200, "text/html; charset=utf-8"))


def console_errors(browser):
    """What the browser itself counts as errors on the console: errors logged by a script,
    uncaught exceptions, and its own (a resource that failed to load, say)."""
    out = []
    for event in browser.events:
        method, params = event["method"], event["params"]
        if method == "Runtime.consoleAPICalled" and params["type"] == "error":
            out.append(" ".join(str(a.get("value")) for a in params["args"]))
        elif method == "Runtime.exceptionThrown":
            out.append(params["exceptionDetails"].get("text", "exception"))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            out.append(f"{params['entry']['text']} {params['entry'].get('url', '')}")
    return out


# The page's layout-shift entries so far (value, after input, what moved), as the browser
# hands them to an observer (they come in a moment after it asks).
LAYOUT_SHIFTS = """new Promise((done) => {
  const got = [];
  const observer = new PerformanceObserver((list) => got.push(...list.getEntries()));
  observer.observe({ type: 'layout-shift', buffered: true });
  setTimeout(() => {
    observer.disconnect();
    done(got.map((e) => [e.value, e.hadRecentInput, e.sources.map((s) => s.node ?
      (s.node.id || s.node.className || s.node.nodeName) : '?').join(' ')]));
  }, 300);
})"""


# The first contentful paint's time and the start of each texture's request.
TEXTURES_AFTER_PAINT = """[
  (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime,
  performance.getEntriesByType('resource').filter((e) => e.name.endsWith('.tga'))
    .map((e) => e.startTime)]"""


class PageAuditTest(SiteTest):
    """What a visitor's tools see of the page, served as `make web` serves it: no layout shift
    from the browser's own entries, no console error, nothing of the program's data asked for
    before the first contentful paint, the canvas named and ringed, the
    window's controls a finger's size on touch screens, and the auditor's accessibility and
    best-practice checks (those that do not depend on timing)."""

    def setUp(self):
        self.server = SiteServer(os.path.dirname(self.site), quiet=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)

    def test_nothing_moves_nothing_is_logged_and_the_textures_wait_for_the_first_paint(self):
        for screen in ((390, 844, 3, True), (1004, 1000, 1, False)):
            with self.subTest(screen=screen):
                b = Browser()
                self.addCleanup(b.close)
                width, height, ratio, touch = screen
                b.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=ratio, mobile=touch)
                b.call("Log.enable")
                b.navigate(self.server.url("demo/index.html"))
                b.wait_for("window.bumpdemoPanel && document.getElementById('panel-script')"
                           ".textContent", 60, "the panel, after the first frame")
                b.wait_for("window.bumpdemo.state.frames > 30", 30)
                shifts = b.evaluate(LAYOUT_SHIFTS, await_promise=True) or []
                total = sum(value for value, _, _ in shifts)  # no input here excuses any
                print(f"\nlayout shift {width}x{height}: {total:.4f} {shifts}", file=sys.stderr)
                self.assertLess(total, 0.05, shifts)
                self.assertEqual(console_errors(b), [])
                # What a visitor sees first waits on none of the program's data.
                paint, textures = b.evaluate(TEXTURES_AFTER_PAINT)
                self.assertEqual(len(textures), 2)
                self.assertIsNotNone(paint)
                self.assertGreater(min(textures), paint)

    def test_the_canvas_is_named_and_ringed_and_the_controls_fit_a_finger(self):
        b = Browser()
        self.addCleanup(b.close)
        b.call("Emulation.setDeviceMetricsOverride", width=390, height=844,
               deviceScaleFactor=3, mobile=True)
        b.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        b.call("Emulation.setFocusEmulationEnabled", enabled=True)  # a window in front
        b.navigate(self.server.url("demo/index.html"))
        b.wait_for("window.bumpdemo.state.frames > 0 && document.activeElement.id == 'canvas'",
                   60)
        node = b.call("DOM.getDocument")["root"]["nodeId"]
        canvas = b.call("DOM.querySelector", nodeId=node, selector="#canvas")["nodeId"]
        ax = b.call("Accessibility.getPartialAXTree", nodeId=canvas,
                    fetchRelatives=False)["nodes"][0]
        self.assertEqual(ax["role"]["value"], "application")
        for key in ("Space", "Enter", "A ", "S ", "Escape"):
            self.assertIn(key, ax["name"]["value"])
        ring = b.evaluate("(s => [s.outlineStyle, parseFloat(s.outlineWidth)])("
                          "getComputedStyle(document.getElementById('window')))")
        self.assertNotEqual(ring[0], "none")
        self.assertGreaterEqual(ring[1], 2)
        b.evaluate("document.querySelector('.key').focus()")  # the ring is the canvas's
        self.assertEqual(b.evaluate("getComputedStyle(document.getElementById('window'))"
                                    ".outlineStyle"), "none")
        for selector in ("#close", "#fullscreen"):
            size = b.evaluate(f"(r => [r.width, r.height])(document.querySelector("
                              f"{selector!r}).getBoundingClientRect())")
            self.assertGreaterEqual(min(size), 44, (selector, size))

    @unittest.skipUnless(lighthouse.available(), "tools/web's npm packages are not installed")
    def test_the_auditors_accessibility_and_best_practice_checks_pass(self):
        report = lighthouse.audit(self.server.url("demo/index.html"),
                                  ["accessibility", "best-practices", "seo"])
        print(f"\nLighthouse (mobile): {lighthouse.scores(report)}", file=sys.stderr)
        for category in ("accessibility", "best-practices", "seo"):
            with self.subTest(category=category):
                self.assertEqual(lighthouse.failed_audits(report, category), [])


class FirefoxPageTest(SiteTest):
    """The page's main rows in a second engine: Debian's Firefox ESR (WebGL 2 on llvmpipe) on
    a private Xvfb, driven through its own remote protocol: the start, each key, a box, the
    colours of each mode against the Linux build, and the close control."""

    linux_tour = DemoPageTest.linux_tour

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = Server(os.path.dirname(cls.site))
        cls.addClassCleanup(cls.server.close)
        cls.x = Xvfb(1280, 1100)
        cls.addClassCleanup(cls.x.close)
        cls.firefox = Firefox(cls.x.env)
        cls.addClassCleanup(cls.firefox.close)

    def open(self, query=""):
        self.firefox.navigate(self.server.url("demo/index.html" + query))

    def title(self, predicate, timeout=30, what="title"):
        deadline = time.time() + timeout
        title = None
        while time.time() < deadline:
            title = self.firefox.evaluate(TITLE)
            if title is not None and predicate(title):
                return title
            time.sleep(0.05)
        raise AssertionError(f"{what}: the title line stayed {title!r}")

    def canvas(self):
        return self.firefox.screenshot("#canvas")

    def status(self):
        text = self.firefox.wait_for(ENDED, 30, "the end of the run")
        return int(re.search(r"exit status (-?\d+)", text)[1])

    def test_start_each_key_and_the_close_control(self):
        f = self.firefox
        self.open()
        self.title(drawing, 60, "a non-zero rate")
        for mode in (1, 2, 3):
            f.key("Space")
            self.title(lambda t: shows_mode(t, mode))
        f.key("Space")
        self.title(lambda t: read_title(t) is not None and not shows_mode(t, 3))
        time.sleep(1.6)
        f.key("A")  # the clock stops
        time.sleep(0.3)
        still = self.canvas()
        time.sleep(0.5)
        self.assertEqual(still.tobytes(), self.canvas().tobytes(), "stopped")
        f.key("Enter")  # the other light on the same instant
        time.sleep(0.3)
        self.assertNotEqual(still.tobytes(), self.canvas().tobytes(), "other light")
        f.key("Enter")
        time.sleep(0.3)
        self.assertEqual(still.tobytes(), self.canvas().tobytes(), "light back")
        f.key("S")
        time.sleep(0.5)
        self.assertNotEqual(still.tobytes(), self.canvas().tobytes(), "running")
        self.assertEqual(f.evaluate(FOCUSED), "canvas")
        f.click("#close")
        self.assertEqual(self.status(), 0)
        # Escape ends the next run the same way.
        f.click("#restart")
        self.title(drawing, 60, "the second run")
        f.key("Escape")
        self.assertEqual(self.status(), 0)

    def test_a_missing_texture_shows_its_box_and_return_answers_it(self):
        f = self.firefox
        self.open("?base=textures/no-such-file.tga")
        f.wait_for(BOX_SHOWN, 60, "the texture box")
        self.assertEqual(f.evaluate(BOX), ["TGA Texture", "File not found  - base.tga"])
        f.key("Enter")
        self.title(drawing, 30, "the demo after the box")
        self.assertFalse(f.evaluate(BOX_SHOWN))

    def test_centre_colours_of_every_shiny_mode_match_the_linux_build(self):
        linux = self.linux_tour()
        self.open(DemoPageTest.FLAT)
        self.title(drawing, 60, "a non-zero rate")
        time.sleep(1.6)
        self.firefox.key("A")
        web = []
        for mode in range(4):
            if mode:
                self.firefox.key("Space")
                self.title(lambda t: shows_mode(t, mode))
            time.sleep(0.3)
            web.append(centre_colour(self.canvas()))
        difference = max(abs(a - b) for l, w in zip(linux, web) for a, b in zip(l, w))
        print(f"\nFirefox centre colours per shiny mode {[[round(c, 1) for c in m] for m in web]}"
              f", Linux {[[round(c, 1) for c in m] for m in linux]}; largest difference "
              f"{difference:.2f}", file=sys.stderr)
        self.assertLessEqual(difference, TOLERANCE, (linux, web))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True, help="the built page (build-web/site)")
    parser.add_argument("--probe-site", required=True, help="the host layer's probe page")
    parser.add_argument("--linux-bin", required=True, help="the Linux bumpdemo, for comparison")
    ARGS, rest = parser.parse_known_args()
    ARGS.linux_bin = os.path.abspath(ARGS.linux_bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
