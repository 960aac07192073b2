"""A private X server and the few things a person does with the demo's windows: find them by
title, press keys, press the close button, take screenshots, and answer message boxes."""

import os
import shutil
import subprocess
import tempfile
import time

from harness.process import end_process


class XError(RuntimeError):
    pass


class Xvfb:
    """An Xvfb on a free display number, ended (by its own process id) when closed."""

    def __init__(self, width=1024, height=768):
        self.authdir = tempfile.mkdtemp(prefix="bumpdemo-x-")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.close()
            raise XError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def close(self):
        end_process(self.process)
        shutil.rmtree(self.authdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            raise XError(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout

    # Windows

    def top_windows(self):
        """(id, title) of every mapped top-level window; titles from _NET_WM_NAME or WM_NAME."""
        out = self.run("xwininfo", "-root", "-children")
        windows = []
        for line in out.splitlines():
            line = line.strip()
            if not line.startswith("0x"):
                continue
            wid = line.split()[0]
            attributes = self.run("xwininfo", "-id", wid, check=False)
            if "IsViewable" not in attributes:
                continue
            windows.append((wid, self.title(wid)))
        return windows

    def title(self, wid):
        out = self.run("xprop", "-id", wid, "_NET_WM_NAME", "WM_NAME", check=False)
        for line in out.splitlines():
            if "=" in line and '"' in line:
                return line.split("=", 1)[1].strip().strip('"')
        return ""

    def wait_window(self, predicate, timeout=20, what="window", process=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for wid, title in self.top_windows():
                if predicate(title):
                    return wid, title
            if process is not None and process.poll() is not None:
                raise XError(f"program ended (status {process.returncode}) before the {what}")
            time.sleep(0.1)
        raise XError(f"no {what} within {timeout} s; windows: {self.top_windows()}")

    def wait_title(self, wid, predicate, timeout=10):
        deadline = time.time() + timeout
        title = ""
        while time.time() < deadline:
            title = self.title(wid)
            if predicate(title):
                return title
            time.sleep(0.05)
        raise XError(f"title of {wid} stayed {title!r}")

    # Input

    def key(self, wid, *keys, hold=0.05):
        """Real key presses (XTEST) into the window, which gets the input focus first."""
        self.run("xdotool", "windowfocus", "--sync", wid)
        for key in keys:
            self.run("xdotool", "keydown", key)
            time.sleep(hold)
            self.run("xdotool", "keyup", key)
            time.sleep(hold)

    def close_button(self, wid, tool):
        """What a window manager sends for the close button: WM_DELETE_WINDOW."""
        subprocess.run([tool, wid], env=self.env, check=True, timeout=10)

    def answer_box(self, caption, timeout=20, process=None):
        """Finds the message box captioned `caption` and presses its button with Return."""
        wid, _ = self.wait_window(lambda t: t == caption, timeout, f'box "{caption}"', process)
        time.sleep(0.3)  # the box maps before it listens
        self.key(wid, "Return")
        return wid

    # Pictures

    def screenshot(self, wid, path):
        self.run("import", "-window", wid, str(path))
        return path
