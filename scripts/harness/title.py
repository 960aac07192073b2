"""The demo's window caption and the title it shows once frames are counted:
"[FPS:n]   Bump Mapping demonstrator", with " - Shiny mode #m" in shiny modes 1 to 3."""

import re

CAPTION = "Bump Mapping demonstrator"
# The rate part, which the benchmarks' reference programs show before captions of their own.
RATE = r"\[FPS:(?P<rate>\d+)\]   "
TITLE = re.compile("^" + RATE + re.escape(CAPTION) + r"(?: - Shiny mode #(?P<mode>[123]))?$")


def frame_rate_title(rate, mode=0):
    """The title the demo shows at `rate` frames per second in shiny mode `mode`."""
    return f"[FPS:{rate}]   {CAPTION}" + (f" - Shiny mode #{mode}" if mode else "")


def read_title(title):
    """(rate, shiny mode) of a frame-rate title; None for any other title, the bare caption the
    window has before its first rate included."""
    m = TITLE.match(title)
    return (int(m["rate"]), int(m["mode"] or 0)) if m else None


def is_demo_window(title):
    """The demo's window: the caption until the first rate, a frame-rate title after it."""
    return title == CAPTION or read_title(title) is not None


def drawing(title):
    """A frame-rate title with a rate above 0: frames are being drawn."""
    shown = read_title(title)
    return shown is not None and shown[0] > 0


def shows_mode(title, mode):
    """A frame-rate title of shiny mode `mode`."""
    shown = read_title(title)
    return shown is not None and shown[1] == mode
