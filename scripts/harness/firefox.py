"""Debian's Firefox ESR on a display (a private Xvfb: headless Firefox has no WebGL), driven
through its own remote protocol, Marionette: length-prefixed JSON over a local socket, the
WebDriver commands by name. Nothing beyond the browser itself is needed.

The process is ended by its own id; its profile is a fresh folder of ours."""
import json
import os
import shutil
import socket
import subprocess
import tempfile

from harness.pagewait import PageSession, png_image
from harness.process import end_process, read_port_file

FIREFOX = shutil.which("firefox-esr") or shutil.which("firefox") or "/usr/bin/firefox-esr"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# A quiet profile: no first-run pages, no updates or reports, Marionette on a port it picks
# (and writes to MarionetteActivePort in the profile).
PREFS = {
    "marionette.port": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "startup.homepage_welcome_url": "about:blank",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "browser.safebrowsing.update.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "extensions.update.enabled": False,
    "browser.newtabpage.enabled": False,
    "dom.disable_open_during_load": False,
}

KEYS = {"Space": " ", "Enter": "\ue007", "Escape": "\ue00c"}


class MarionetteError(RuntimeError):
    pass


class Firefox(PageSession):
    """One Firefox window on `env`'s display, sized `width` x `height`."""

    errors = MarionetteError

    def __init__(self, env, width=1004, height=1000):
        self.profile = tempfile.mkdtemp(prefix="bumpdemo-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in PREFS.items():
                f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.proc = subprocess.Popen(
            [FIREFOX, "--marionette", "--no-remote", "--profile", self.profile,
             "--width", str(width), "--height", str(height), "about:blank"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.sock = None
        self.next_id = 0
        try:
            self.sock = socket.create_connection(("127.0.0.1", self._port()), timeout=60)
            self.buffer = b""
            self._receive()  # the greeting
            self.call("WebDriver:NewSession", capabilities={"alwaysMatch": {
                "pageLoadStrategy": "normal", "unhandledPromptBehavior": "dismiss"}})
            self.call("WebDriver:SetWindowRect", width=width, height=height)
        except Exception:
            self.close()
            raise

    def _port(self):
        port = read_port_file(self.proc, os.path.join(self.profile, "MarionetteActivePort"), 60)
        if port is None:
            if self.proc.poll() is not None:
                raise MarionetteError(f"firefox exited with status {self.proc.returncode}")
            raise MarionetteError("firefox did not open its Marionette port")
        return port

    def _receive(self):
        while b":" not in self.buffer:
            self._read()
        length, rest = self.buffer.split(b":", 1)
        length = int(length)
        while len(rest) < length:
            self.buffer = rest
            self._read()
            rest = self.buffer
        self.buffer = rest[length:]
        return json.loads(rest[:length])

    def _read(self):
        chunk = self.sock.recv(1 << 16)
        if not chunk:
            raise MarionetteError("firefox closed the Marionette connection")
        self.buffer += chunk

    def call(self, command, **params):
        self.next_id += 1
        data = json.dumps([0, self.next_id, command, params]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        while True:
            kind, message_id, error, result = self._receive()
            if kind == 1 and message_id == self.next_id:
                if error:
                    raise MarionetteError(f"{command}: {error.get('error')}: "
                                          f"{error.get('message')}")
                return result

    def evaluate(self, expression):
        """The value of a page expression (a promise is awaited)."""
        script = ("const done = arguments[arguments.length - 1];"
                  f"Promise.resolve((() => ({expression}))()).then(done, "
                  "(e) => done({__error: String(e)}));")
        value = self.call("WebDriver:ExecuteAsyncScript", script=script, args=[])["value"]
        if isinstance(value, dict) and "__error" in value:
            raise MarionetteError(f"{expression!r}: {value['__error']}")
        return value

    def navigate(self, url):
        self.call("WebDriver:Navigate", url=url)

    def key(self, name, hold=0.15):
        """A key pressed and held for `hold` seconds, as the keyboard sends it."""
        value = KEYS.get(name, name.lower())
        presses = [{"type": "keyDown", "value": value},
                   {"type": "pause", "duration": int(hold * 1000)},
                   {"type": "keyUp", "value": value}]
        self.call("WebDriver:PerformActions",
                  actions=[{"type": "key", "id": "keyboard", "actions": presses}])
        self.call("WebDriver:ReleaseActions")

    def element(self, selector):
        return self.call("WebDriver:FindElement", using="css selector", value=selector)["value"]

    def click(self, selector):
        self.call("WebDriver:ElementClick", id=self.element(selector)[ELEMENT])

    def screenshot(self, selector):
        """An element's pixels as a Pillow image."""
        data = self.call("WebDriver:TakeScreenshot", id=self.element(selector)[ELEMENT],
                         full=False, hash=False, scroll=True)["value"]
        return png_image(data)

    def close(self):
        try:
            if self.sock:
                try:
                    self.call("WebDriver:DeleteSession")
                except Exception:
                    pass
                self.sock.close()
        finally:
            end_process(self.proc, 10)
            shutil.rmtree(self.profile, ignore_errors=True)
