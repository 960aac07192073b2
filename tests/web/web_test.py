"""The demonstration in headless Chromium (WebGL 2 on SwiftShader), driven over the DevTools
protocol against the page served on 127.0.0.1: the host layer on its own (the probe), then the
program: titles, keys, the boxes, the user's textures, and its pictures against the Linux build."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness.browser import Browser, CdpError, Server
from harness.pixels import centre_colour
from harness.process import kill_process, stop_process
from harness.tga import tga_header, write_tga
from harness.title import drawing, frame_rate_title, is_demo_window, read_title, shows_mode
from harness.xsession import Xvfb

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


class Page:
    """One browser on one served root, with the page at `path` in it."""

    def __init__(self, test, root, path="index.html"):
        self.server = Server(root)
        test.addCleanup(self.server.close)
        self.path = path
        self.browser = Browser()
        test.addCleanup(self.browser.close)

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


class DemoPageTest(unittest.TestCase):
    """The program itself on the page."""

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


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True, help="the built page (build-web/site)")
    parser.add_argument("--probe-site", required=True, help="the host layer's probe page")
    parser.add_argument("--linux-bin", required=True, help="the Linux bumpdemo, for comparison")
    ARGS, rest = parser.parse_known_args()
    ARGS.linux_bin = os.path.abspath(ARGS.linux_bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
