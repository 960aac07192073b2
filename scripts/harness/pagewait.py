"""Waiting on a page: one loop for every browser session."""

import base64
import io
import time


def poll_page(evaluate, errors, expression, timeout=30, what=None):
    """Evaluates a page expression until it is truthy and returns its value; an evaluation that
    raises `errors` counts as not yet. Fails after `timeout` seconds with the last value seen."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            last = evaluate(expression)
        except errors:
            last = None
        if last:
            return last
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what or expression} (last: {last!r})")


def png_image(data):
    """A screenshot the browser sent as base64 PNG, as an RGB image."""
    from PIL import Image  # only the runners that look at pixels need Pillow

    return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")


class PageSession:
    """What a browser session shares, whatever protocol drives it: the wait on a page expression
    and ending with a `with` block. A session gives `evaluate`, `close` and its protocol's error
    class as `errors`."""

    errors = ()

    def wait_for(self, expression, timeout=30, what=None):
        """Polls a page expression until it is truthy; returns its value."""
        return poll_page(self.evaluate, self.errors, expression, timeout, what)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
