"""Waiting on a page: one loop for every browser session."""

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
