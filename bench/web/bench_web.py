"""The page's frame rate in headless Chromium against a hand-written WebGL 2 page of ours that
draws the same square with the same textures (bench/web/peer), every shiny mode: page and peer
one after the other, each alone in a fresh browser, the order alternating, each measured over
the same stretch of its animation; the main thread's time per frame (the steadiest figure here:
the CPU time of the page's main thread, which the frame rates' swings leave alone); the page
with its panel (how the picture is made) open against the page with it closed, the same way;
the download size; the time from navigation to the first frame. A benchmark, not a test: it
prints ratios of runs measured in the same run.

The two are never run at the same time: two software rasterizers spinning on one machine share
it unevenly (two copies of the same page, run so, gave rate ratios from 0.34 to 1.88).

Each run starts after a rest and is measured over its first seconds of animation: a machine
that grants fewer cores than it shows (this one: 15 shown, 2 granted) runs a few seconds at
full speed and is then held back in bursts, and a page's rate after that swings tenfold from
one half-second to the next whatever it draws (a still view of the peer: 90 to 1300 fps).
Within the first seconds it held to a few per cent."""

import argparse
import gzip
import os
import shutil
import statistics
import tempfile
import time

from harness.browser import UNTHROTTLED_FLAGS, Browser, Server

HERE = os.path.dirname(os.path.abspath(__file__))

TITLE = "document.getElementById('title-line').textContent"
PAGE = "window.bumpdemo.state"
PEER = "window.peer"


def open_page(browser, server, mode, panel=True):
    """The demo page, switched to shiny mode `mode` as soon as it draws (the title shows the
    mode from the next rate on); its panel closed unless `panel`."""
    browser.navigate(server.url("demo/index.html"))
    if not panel:
        browser.evaluate("document.getElementById('panel').open = false")
    browser.wait_for(f"window.bumpdemo && {PAGE}.firstFrameAt", 60)
    for _ in range(mode):
        browser.key("Space")
    if mode:
        browser.wait_for(f"{TITLE}.endsWith('Shiny mode #{mode}')", 20)


def open_peer(browser, server, mode):
    browser.navigate(server.url(f"peer/index.html?mode={mode}"))
    browser.wait_for(f"{PEER}.firstFrameAt", 60)


def wait_animation_time(browser, state, at_seconds):
    browser.wait_for(f"{animation_time_expr(state)} >= {at_seconds * 1000}", at_seconds + 60)


def animation_time_expr(state):
    """Milliseconds of animation the page has shown: both animate from their first frame."""
    return f"(performance.now() - {state}.firstFrameAt)"


TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(root_pid):
    """User and system CPU seconds of a process and all its descendants (Chromium's browser,
    renderer and GPU processes, with the software rasterizer's threads)."""
    parent, cpu = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parent[int(entry)] = int(fields[1])
        cpu[int(entry)] = int(fields[11]) + int(fields[12])
    total = 0
    for pid, ticks in cpu.items():
        p = pid
        while p > 1 and p != root_pid:
            p = parent.get(p, 0)
        if p == root_pid:
            total += ticks
    return total / TICK


def thread_seconds(browser):
    """CPU seconds the page's main thread has run (DevTools' ThreadTime: its own work, not the
    time it waited, which ScriptDuration counts too)."""
    metrics = browser.call("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "ThreadTime")


def counters(browser, state, busy):
    frames, now, spent = browser.evaluate(f"[{state}.frames, performance.now(), {busy}]")
    return frames, now, spent, cpu_seconds(browser.proc.pid), thread_seconds(browser)


def window(targets, seconds):
    """Frames per second each of `targets` (browser, state, busy expression) presented over the
    same `seconds`, each from its own frame counter and clock; the CPU milliseconds its browser
    spent per frame (in all its processes); the milliseconds per frame its script ran between
    animation frames (its own work and the WebGL calls'), from `busy`; and the main thread's CPU
    milliseconds per frame."""
    for b, _, _ in targets:
        b.call("Performance.enable")
    before = [counters(b, s, busy) for b, s, busy in targets]
    time.sleep(seconds)
    after = [counters(b, s, busy) for b, s, busy in targets]
    out = []
    for (f0, t0, b0, c0, m0), (f1, t1, b1, c1, m1) in zip(before, after):
        frames = max(1, f1 - f0)
        out.append(((f1 - f0) * 1000.0 / (t1 - t0), (b1 - b0) / frames,
                    (c1 - c0) * 1000.0 / frames, (m1 - m0) * 1000.0 / frames))
    return out


def pair(server, mode, at, seconds, peer_first, flags, rest):
    """Page and peer one after the other, each alone in a fresh browser after `rest` seconds
    of quiet, each measured from the same animation time on (what a frame costs depends on
    the view)."""
    got = {}
    order = ["peer", "page"] if peer_first else ["page", "peer"]
    for name in order:
        time.sleep(rest)
        with Browser(unthrottled=True, extra_flags=flags) as b:
            if name == "page":
                open_page(b, server, mode)
                wait_animation_time(b, PAGE, at)
                got["page"] = window([(b, PAGE, f"{PAGE}.busy")], seconds)[0]
            else:
                open_peer(b, server, mode)
                wait_animation_time(b, PEER, at)
                got["peer"] = window([(b, PEER, f"{PEER}.busy")], seconds)[0]
    return got["page"], got["peer"]


def panel_pair(server, mode, at, seconds, open_first, flags, rest):
    """The page with its panel open and with it closed, as `pair` measures page and peer."""
    got = {}
    for shown in ([True, False] if open_first else [False, True]):
        time.sleep(rest)
        with Browser(unthrottled=True, extra_flags=flags) as b:
            open_page(b, server, mode, panel=shown)
            if shown:
                b.wait_for("document.getElementById('panel-script').textContent", 20)
            wait_animation_time(b, PAGE, at)
            got[shown] = window([(b, PAGE, f"{PAGE}.busy")], seconds)[0]
    return got[True], got[False]


FIRST_FRAME = [("page", "demo/index.html", "window.bumpdemo && window.bumpdemo.state"),
               ("peer", "peer/index.html", "window.peer")]


def first_frame(browser, url, state):
    """Milliseconds from the start of the navigation (the page's time origin) to its first
    presented frame."""
    browser.navigate("about:blank")
    browser.wait_for("location.href == 'about:blank' && document.readyState == 'complete'")
    browser.navigate(url)
    return browser.wait_for(f"location.href == {url!r} && {state} && {state}.firstFrameAt", 60)


def sizes(site):
    groups = {
        "wasm": ["bumpdemo.wasm"],
        "js": ["bumpdemo.js", "page.js", "panel.js", "diagram.js"],
        "html+css": ["index.html", "page.css", "panel.css"],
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
    parser.add_argument("--rounds", type=int, default=8, help="rounds per shiny mode")
    parser.add_argument("--panel-rounds", type=int, default=4,
                        help="rounds per shiny mode of the panel open against closed")
    parser.add_argument("--modes", default="0,1,2,3", help="the shiny modes measured")
    parser.add_argument("--seconds", type=float, default=2.0, help="measured time per run")
    parser.add_argument("--at", type=float, default=2.0,
                        help="animation time (seconds after the first frame) the measuring "
                             "starts; the square fills the window from 1.5 s on")
    parser.add_argument("--rest", type=float, default=12.0,
                        help="seconds of quiet before each run")
    parser.add_argument("--compositing", choices=["gpu", "software"], default="gpu",
                        help="Chromium's compositor on the rasterizer (its default) or in "
                             "software (--disable-gpu-compositing: steadier rates, but each "
                             "frame then also pays for a read-back that page and peer share)")
    parser.add_argument("--loads", type=int, default=7,
                        help="loads of each page for the time to the first frame")
    parser.add_argument("--each", action="store_true", help="print every round's rates too")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="bumpdemo-bench-web-")
    try:
        shutil.copytree(args.site, os.path.join(root, "demo"))
        shutil.copytree(os.path.join(HERE, "peer"), os.path.join(root, "peer"))
        shutil.copytree(os.path.join(args.site, "textures"), os.path.join(root, "peer", "textures"))
        server = Server(root)
        flags = ["--disable-gpu-compositing"] if args.compositing == "software" else []
        print(f"headless Chromium with {' '.join(UNTHROTTLED_FLAGS + flags)} (no vsync, no "
              f"frame cap, {args.compositing} compositing), WebGL 2 on SwiftShader, 800 x 600, "
              "sample textures")
        how = "one after the other, each alone in a fresh browser, the order alternating"
        print(f"{args.rounds} rounds per mode, page and peer {how}, each after {args.rest:g} s "
              f"of quiet; each measured for "
              f"{args.seconds:g} s from {args.at:g} s of animation time on; median rates, and "
              "the median, quartiles and range of the rounds' ratios\n")
        print("cpu ms/frame: CPU time all of a browser's processes spent per frame presented "
              "(it follows the rates: the rasterizer's threads spin while they wait)")
        print("script ms/frame: time each page's script ran per frame, its WebGL calls "
              "included (they wait when the GPU process is behind)")
        print("main ms/frame: CPU time of the page's main thread per frame (DevTools' "
              "ThreadTime); main ratio: page over peer, the median of the rounds' ratios\n")
        head = (f"{'shiny mode':>10} {'page fps':>9} {'peer fps':>9} {'fps ratio':>9} "
                f"{'(quartiles)':>12} {'(range)':>12} {'page cpu':>9} {'peer cpu':>9} "
                f"{'cpu ratio':>9} {'(range)':>12} {'page script':>12} {'peer script':>12} "
                f"{'page main':>10} {'peer main':>10} {'main ratio':>10} {'(range)':>12}")
        if args.rounds:
            print(head)
        lowest = None
        main_ratios_all = []
        for mode in (int(m) for m in args.modes.split(",") if args.rounds):
            runs = []
            for round_ in range(args.rounds):
                runs.append(pair(server, mode, args.at, args.seconds, round_ % 2 == 1, flags,
                                 args.rest))
                if args.each:
                    o, p = runs[-1]
                    print(f"  mode {mode} round {round_}: page {o[0]:.1f} fps, peer {p[0]:.1f} "
                          f"fps, ratio {o[0] / p[0]:.3f}", flush=True)
            ours = [o[0] for o, _ in runs]
            peer = [p[0] for _, p in runs]
            ratios = [o[0] / p[0] for o, p in runs]
            # cost per frame, peer over page: above 1 when the page's frame costs less
            cpu_ratios = [p[2] / o[2] for o, p in runs]
            # main-thread time per frame, page over peer: above 1 when the page's costs more
            main_ratios = [o[3] / p[3] for o, p in runs]
            main_ratios_all += main_ratios
            ratio = statistics.median(ratios)
            q1, _, q3 = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratio] * 3
            lowest = ratio if lowest is None else min(lowest, ratio)
            print(f"{mode:>10} {statistics.median(ours):>9.1f} {statistics.median(peer):>9.1f} "
                  f"{ratio:>9.3f} {f'({q1:.2f}-{q3:.2f})':>12} "
                  f"{f'({min(ratios):.2f}-{max(ratios):.2f})':>12} "
                  f"{statistics.median(o[2] for o, _ in runs):>9.2f} "
                  f"{statistics.median(p[2] for _, p in runs):>9.2f} "
                  f"{statistics.median(cpu_ratios):>9.3f} "
                  f"{f'({min(cpu_ratios):.2f}-{max(cpu_ratios):.2f})':>12} "
                  f"{statistics.median(o[1] for o, _ in runs):>12.3f} "
                  f"{statistics.median(p[1] for _, p in runs):>12.3f} "
                  f"{statistics.median(o[3] for o, _ in runs):>10.3f} "
                  f"{statistics.median(p[3] for _, p in runs):>10.3f} "
                  f"{statistics.median(main_ratios):>10.3f} "
                  f"{f'({min(main_ratios):.2f}-{max(main_ratios):.2f})':>12}", flush=True)
        if lowest is not None:
            print(f"{'lowest':>10} {'':>9} {'':>9} {lowest:>9.3f}")
            print(f"main-thread time per frame, page / peer, median over every round of every "
                  f"mode: {statistics.median(main_ratios_all):.3f}\n")

        if args.panel_rounds:
            print(f"the page with its panel open against closed: {args.panel_rounds} rounds per "
                  "mode, the same way (each alone in a fresh browser, the order alternating)")
            print(f"{'shiny mode':>10} {'open fps':>9} {'closed fps':>10} {'fps ratio':>9} "
                  f"{'(quartiles)':>12} {'(range)':>12} {'cpu ratio':>9} {'(range)':>12}")
            for mode in (int(m) for m in args.modes.split(",")):
                runs = [panel_pair(server, mode, args.at, args.seconds, round_ % 2 == 0, flags,
                                   args.rest) for round_ in range(args.panel_rounds)]
                ratios = [o[0] / c[0] for o, c in runs]
                cpu_ratios = [c[2] / o[2] for o, c in runs]  # above 1: an open panel's frame
                ratio = statistics.median(ratios)            # costs less
                q1, _, q3 = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratio] * 3
                print(f"{mode:>10} {statistics.median(o[0] for o, _ in runs):>9.1f} "
                      f"{statistics.median(c[0] for _, c in runs):>10.1f} {ratio:>9.3f} "
                      f"{f'({q1:.2f}-{q3:.2f})':>12} "
                      f"{f'({min(ratios):.2f}-{max(ratios):.2f})':>12} "
                      f"{statistics.median(cpu_ratios):>9.3f} "
                      f"{f'({min(cpu_ratios):.2f}-{max(cpu_ratios):.2f})':>12}", flush=True)
            print()

        # In one browser, five loads each (the browser's caches warm after the first); then
        # page and peer in turns, each load in a fresh browser after a rest, as a first visit.
        with Browser(unthrottled=True) as browser:
            warm = {name: [first_frame(browser, server.url(url), state) for _ in range(5)]
                    for name, url, state in FIRST_FRAME}
        cold = {name: [] for name, _, _ in FIRST_FRAME}
        for load in range(args.loads):
            for name, url, state in FIRST_FRAME[::-1] if load % 2 else FIRST_FRAME:
                time.sleep(args.rest / 4)
                with Browser(unthrottled=True) as browser:
                    cold[name].append(first_frame(browser, server.url(url), state))
        print("navigation to the first frame, served from 127.0.0.1:")
        for how, loads in (("five loads in one browser", warm),
                           (f"{args.loads} loads each in a fresh browser, in turns", cold)):
            page_ms, peer_ms = statistics.median(loads["page"]), statistics.median(loads["peer"])
            print(f"  {how}: median page {page_ms:.0f} ms, peer {peer_ms:.0f} ms, page / peer "
                  f"{page_ms / peer_ms:.2f} (page's loads {min(loads['page']):.0f}-"
                  f"{max(loads['page']):.0f} ms)")
        print()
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
