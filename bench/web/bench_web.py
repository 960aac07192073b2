"""The page's frame rate in headless Chromium against a hand-written WebGL 2 page of ours that
draws the same square with the same textures (bench/web/peer), alternating runs, every shiny
mode; the download size; the time from navigation to the first frame. A benchmark, not a test:
it prints ratios against the peer measured in the same run."""

import argparse
import gzip
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "web"))
from browser import UNTHROTTLED_FLAGS, Browser, Server  # noqa: E402

TITLE = "document.getElementById('title-line').textContent"


BUSY = []  # the page's main-thread milliseconds per frame, one entry per measured run


def measure(browser, counter, seconds, busy=None):
    """Frames per second presented over `seconds`, from the page's own frame counter (and the
    main-thread time per frame, where the page keeps it)."""
    read = f"[{counter}, performance.now(), {busy or 0}]"
    f0, t0, b0 = browser.evaluate(read)
    time.sleep(seconds)
    f1, t1, b1 = browser.evaluate(read)
    if busy:
        BUSY.append((b1 - b0) / max(1, f1 - f0))
    return (f1 - f0) * 1000.0 / (t1 - t0)


def wait_animation_time(browser, state, at_seconds):
    """Both pages animate from their first frame on the page's clock; what a frame costs
    depends on how much of the textures the view takes in, so both are measured at the same
    animation time."""
    browser.wait_for(f"{state}.firstFrameAt && performance.now() - {state}.firstFrameAt >= "
                     f"{at_seconds * 1000}", at_seconds + 60)


def run_ours(browser, server, mode, at, seconds):
    browser.navigate(server.url("demo/index.html"))
    browser.wait_for(f"{TITLE}.startsWith('[FPS:') && !{TITLE}.startsWith('[FPS:0]')", 60)
    for m in range(1, mode + 1):
        browser.key("Space")
        browser.wait_for(f"{TITLE}.endsWith('Shiny mode #{m}')", 20)
    wait_animation_time(browser, "window.bumpdemo.state", at)
    return measure(browser, "window.bumpdemo.state.frames", seconds, "window.bumpdemo.state.busy")


def run_peer(browser, server, mode, at, seconds):
    browser.navigate(server.url(f"peer/index.html?mode={mode}"))
    wait_animation_time(browser, "window.peer", at)
    return measure(browser, "window.peer.frames", seconds)


def first_frame(browser, url, state):
    """Milliseconds from the start of the navigation (the page's time origin) to its first
    presented frame."""
    browser.navigate("about:blank")
    browser.wait_for("location.href == 'about:blank' && document.readyState == 'complete'")
    browser.navigate(url)
    return browser.wait_for(f"location.href == '{url}' && {state} && {state}.firstFrameAt", 60)


def sizes(site):
    groups = {
        "wasm": ["bumpdemo.wasm"],
        "js": ["bumpdemo.js", "page.js"],
        "html+css": ["index.html", "page.css"],
        "data (textures)": ["textures/base.tga", "textures/bump.tga"],
    }
    rows = []
    for group, files in groups.items():
        raw = packed = 0
        for name in files:
            with open(os.path.join(site, name), "rb") as f:
                data = f.read()
            raw += len(data)
            packed += len(gzip.compress(data, 9))
        rows.append((group, raw, packed))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True, help="the built page (build-web/site)")
    parser.add_argument("--rounds", type=int, default=6, help="alternating pairs per shiny mode")
    parser.add_argument("--seconds", type=float, default=1.5, help="measured time per run")
    parser.add_argument("--at", type=float, default=5.0,
                        help="animation time (seconds after the first frame) the measuring starts")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="bumpdemo-bench-web-")
    try:
        shutil.copytree(args.site, os.path.join(root, "demo"))
        shutil.copytree(os.path.join(HERE, "peer"), os.path.join(root, "peer"))
        shutil.copytree(os.path.join(args.site, "textures"), os.path.join(root, "peer", "textures"))
        server = Server(root)
        print(f"headless Chromium with {' '.join(UNTHROTTLED_FLAGS)} (no vsync, no frame cap), "
              "WebGL 2 on SwiftShader, 800 x 600, sample textures")
        print(f"{args.rounds} pairs of runs per mode (page and peer back to back, the order "
              f"alternating), each measured for {args.seconds:g} s from {args.at:g} s of animation "
              "time on; "
              "median rates, and the median (range) of the pairs' ratios\n")
        with Browser(unthrottled=True) as browser:
            print(f"{'shiny mode':>10} {'page fps':>10} {'peer fps':>10} {'ratio':>7} "
                  f"{'(range)':>13} {'page main thread':>17}")
            lowest = None
            for mode in range(4):
                ours, peer, ratios = [], [], []
                BUSY.clear()
                for round_ in range(args.rounds):
                    order = [("ours", run_ours), ("peer", run_peer)]
                    if round_ % 2:
                        order.reverse()
                    rates = {}
                    for name, run in order:
                        rates[name] = run(browser, server, mode, args.at, args.seconds)
                    ours.append(rates["ours"])
                    peer.append(rates["peer"])
                    ratios.append(rates["ours"] / rates["peer"])  # a pair measured back to back
                ratio = statistics.median(ratios)
                lowest = ratio if lowest is None else min(lowest, ratio)
                print(f"{mode:>10} {statistics.median(ours):>10.1f} "
                      f"{statistics.median(peer):>10.1f} {ratio:>7.3f} "
                      f"{f'({min(ratios):.2f}-{max(ratios):.2f})':>13} "
                      f"{statistics.median(BUSY):>11.3f} ms/frame", flush=True)
            print(f"{'lowest':>10} {'':>10} {'':>10} {lowest:>7.3f}\n")

            starts_ours = [first_frame(browser, server.url("demo/index.html"),
                                       "window.bumpdemo && window.bumpdemo.state")
                           for _ in range(5)]
            starts_peer = [first_frame(browser, server.url("peer/index.html"),
                                       "window.peer")
                           for _ in range(5)]
            print("navigation to first frame (median of 5, served from 127.0.0.1, cached after "
                  f"the first): page {statistics.median(starts_ours):.0f} ms, peer "
                  f"{statistics.median(starts_peer):.0f} ms; first load: page "
                  f"{starts_ours[0]:.0f} ms\n")
        server.close()

        print(f"{'download':>16} {'bytes':>9} {'gzip -9':>9}")
        total_raw = total_packed = 0
        for group, raw, packed in sizes(args.site):
            total_raw += raw
            total_packed += packed
            print(f"{group:>16} {raw:>9} {packed:>9}")
        print(f"{'total':>16} {total_raw:>9} {total_packed:>9}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
