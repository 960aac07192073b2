"""Headless Chromium driven over the DevTools protocol, and a static server on 127.0.0.1.

Every process started here is ended by its own id. WebGL 2 runs on the software rasterizer."""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

from harness.pagewait import PageSession, png_image
from harness.process import end_process, read_port_file

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

# WebGL 2 on SwiftShader; with `unthrottled` also no vsync and no frame-rate cap.
BASE_FLAGS = [
    "--headless=new",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--ignore-gpu-blocklist",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-extensions",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--mute-audio",
    "--window-size=1004,1000",
]
UNTHROTTLED_FLAGS = ["--disable-gpu-vsync", "--disable-frame-rate-limit"]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that goes away mid-answer (a page left, a favicon given up on) is no fault.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class Server:
    """Serves `root` on 127.0.0.1 at a free port, from a thread of this process."""

    def __init__(self, root):
        handler = lambda *a, **k: QuietHandler(*a, directory=root, **k)
        self.httpd = QuietServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class CdpError(RuntimeError):
    pass


class Browser(PageSession):
    """One headless Chromium with one page, driven over its DevTools websocket."""

    errors = CdpError

    def __init__(self, unthrottled=False, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="bumpdemo-chromium-")
        flags = list(BASE_FLAGS)
        if unthrottled:
            flags += UNTHROTTLED_FLAGS
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        flags += list(extra_flags)
        self.proc = subprocess.Popen(
            [CHROMIUM, *flags, f"--user-data-dir={self.profile}", "--remote-debugging-port=0",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            port = self._devtools_port()
            self.ws = self._page_socket(port)
        except Exception:
            self.close()
            raise
        self.next_id = 0
        self.events = []
        for domain in ("Page", "Runtime"):
            self.call(f"{domain}.enable")

    def _devtools_port(self):
        port = read_port_file(self.proc, os.path.join(self.profile, "DevToolsActivePort"), 30)
        if port is None:
            if self.proc.poll() is not None:
                raise CdpError(f"chromium exited with status {self.proc.returncode}")
            raise CdpError("chromium did not open its DevTools port")
        return port

    def _page_socket(self, port):
        deadline = time.time() + 15
        while time.time() < deadline:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list") as r:
                targets = json.load(r)
            pages = [t for t in targets if t.get("type") == "page"]
            if pages:
                return websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=60,
                                                   suppress_origin=True)
            time.sleep(0.1)
        raise CdpError("no page target")

    def call(self, method, **params):
        self.next_id += 1
        me = self.next_id
        self.ws.send(json.dumps({"id": me, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == me:
                if "error" in message:
                    raise CdpError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression, await_promise=False):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if "exceptionDetails" in result:
            raise CdpError(f"{expression!r}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def navigate(self, url):
        """Loads `url` and returns once its document is the page's (not the one before)."""
        self.call("Page.navigate", url=url)
        wanted = json.dumps(url)
        self.wait_for(f"(location.href == {wanted} || decodeURI(location.href) == decodeURI("
                      f"{wanted})) && document.readyState != 'loading'", 30, f"the document of {url}")

    # Keys as a keyboard sends them: key-down (with the Windows virtual-key code), key-up.
    KEYS = {
        "Space": (" ", "Space", 0x20, " "),
        "Enter": ("Enter", "Enter", 0x0D, "\r"),
        "Escape": ("Escape", "Escape", 0x1B, ""),
        "A": ("a", "KeyA", 0x41, "a"),
        "S": ("s", "KeyS", 0x53, "s"),
        "F10": ("F10", "F10", 0x79, ""),
        "Alt": ("Alt", "AltLeft", 0x12, ""),
    }

    def key(self, name, kind="both", auto_repeat=False, hold=0.15):
        """A key press held for `hold` seconds, as fingers do: a tap shorter than a frame (a
        slow one: a shader compiling, the page warming up) is gone from the key states before
        the frame looks at them."""
        if len(name) == 1 and name.isalpha():
            key, code, vk, text = name.lower(), f"Key{name.upper()}", ord(name.upper()), name.lower()
        else:
            key, code, vk, text = self.KEYS[name]
        if kind in ("both", "down"):
            params = dict(type="keyDown" if text else "rawKeyDown", key=key, code=code,
                          windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk,
                          autoRepeat=auto_repeat)
            if text:
                params["text"] = text
            self.call("Input.dispatchKeyEvent", **params)
        if kind == "both":
            time.sleep(hold)
        if kind in ("both", "up"):
            self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                      windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk)

    def screenshot(self, clip=None):
        """The page's pixels as a Pillow image (a clip in CSS pixels: x, y, width, height)."""
        params = {"format": "png"}
        if clip:
            x, y, w, h = clip
            params["clip"] = {"x": x, "y": y, "width": w, "height": h, "scale": 1}
        data = self.call("Page.captureScreenshot", **params)["data"]
        return png_image(data)

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.ws.close()
        except Exception:
            pass
        end_process(self.proc, 10)
        shutil.rmtree(self.profile, ignore_errors=True)
