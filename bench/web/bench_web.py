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
import threading
import time

import brotli

from harness import lighthouse
from harness.browser import UNTHROTTLED_FLAGS, Browser
from precompress import precompress
from site_server import SiteServer

HERE = os.path.dirname(os.path.abspath(__file__))

TITLE = "document.getElementById('title-line').textContent"
# What the benchmark measures, put into every document before its own scripts run, the same
# for page and peer (neither counts anything for it): a frame is a WebGL draw handed to the
# browser (an animation frame asked for after drawing); its script time runs from the
# animation frame's callback to that request; the long tasks are the browser's own entries.
MEASURE = """(() => {
  const m = { frames: 0, firstFrameAt: null, busy: 0, longTasks: [] };
  window.measured = m;
  let drew = false;
  let resumedAt = null;
  const proto = WebGL2RenderingContext.prototype;
  for (const name of ['clear', 'drawArrays', 'drawElements', 'drawRangeElements']) {
    const call = proto[name];
    proto[name] = function (...args) { drew = true; return call.apply(this, args); };
  }
  const request = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    const now = performance.now();
    if (drew) {
      drew = false;
      if (m.frames++ === 0) m.firstFrameAt = now;
      if (resumedAt !== null) m.busy += now - resumedAt;
    }
    resumedAt = null;
    return request.call(window, (t) => { resumedAt = performance.now(); callback(t); });
  };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) m.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask' });
})();"""
PAGE = PEER = "window.measured"


def measured_browser(**kwargs):
    browser = Browser(**kwargs)
    browser.call("Page.addScriptToEvaluateOnNewDocument", source=MEASURE)
    return browser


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
        with measured_browser(unthrottled=True, extra_flags=flags) as b:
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
        with measured_browser(unthrottled=True, extra_flags=flags) as b:
            open_page(b, server, mode, panel=shown)
            if shown:
                b.wait_for("document.getElementById('panel-script').textContent", 20)
            wait_animation_time(b, PAGE, at)
            got[shown] = window([(b, PAGE, f"{PAGE}.busy")], seconds)[0]
    return got[True], got[False]


FIRST_FRAME = [("page", "demo/index.html", PAGE), ("peer", "peer/index.html", PEER)]


PHONE = (390, 844, 3)  # CSS pixels and device pixel ratio of the phone profile
PROFILES = [("desktop", None, 1), ("phone", PHONE, 1), ("phone", PHONE, 4), ("phone", PHONE, 6)]


def first_frame(browser, url, state):
    """Milliseconds from the start of the navigation (the page's time origin) to its first
    presented frame."""
    browser.navigate("about:blank")
    browser.wait_for("location.href == 'about:blank' && document.readyState == 'complete'")
    browser.navigate(url)
    return browser.wait_for(f"location.href == {url!r} && {state} && {state}.firstFrameAt", 60)


def start_up(server, url, state, screen, rate):
    """One first visit in a fresh browser: the time to the first frame, the long tasks before
    it (count, longest, blocking time: each task's time beyond 50 ms) and the bytes the
    browser took off the network for it."""
    with measured_browser(unthrottled=True) as b:
        if screen:
            width, height, ratio = screen
            b.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                   deviceScaleFactor=ratio, mobile=True)
            b.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        b.call("Network.enable")
        b.call("Emulation.setCPUThrottlingRate", rate=rate)
        at = first_frame(b, server.url(url), state)
        tasks = [d for t, d in b.evaluate(f"{state}.longTasks") if t < at]
        time.sleep(0.5)  # what follows the first frame (the panel's scripts) arrives
        b.evaluate("1")
        sent = sum(e["params"]["encodedDataLength"] for e in b.events
                   if e["method"] == "Network.loadingFinished")
        return at, len(tasks), max(tasks, default=0), sum(max(0, d - 50) for d in tasks), sent


def lighthouse_runs(server, runs):
    """Lighthouse's scores and figures for page and peer, mobile and desktop settings."""
    rows = {}
    for desktop in (False, True):
        for name, url, _ in FIRST_FRAME:
            reports = [lighthouse.audit(server.url(url),
                                        ["performance", "accessibility", "best-practices", "seo"],
                                        desktop=desktop) for _ in range(runs)]
            rows[("desktop" if desktop else "mobile", name)] = reports
    return rows


def sizes(site):
    groups = {
        "wasm": ["bumpdemo.wasm"],
        "js": ["bumpdemo.js", "page.js", "panel.js", "diagram.js"],
        "html+css": ["index.html", "page.css", "panel.css"],
        "data (textures)": ["textures/base.tga", "textures/bump.tga"],
    }
    rows = []
    for group, files in groups.items():
        raw = packed = brot = 0
        for name in files:
            with open(os.path.join(site, name), "rb") as f:
                data = f.read()
            raw += len(data)
            packed += len(gzip.compress(data, 9))
            brot += len(brotli.compress(data, quality=11))
        rows.append((group, raw, packed, brot))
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
    parser.add_argument("--lighthouse-runs", type=int, default=2,
                        help="Lighthouse runs of page and peer, each at mobile and desktop "
                             "settings")
    parser.add_argument("--each", action="store_true", help="print every round's rates too")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="bumpdemo-bench-web-")
    try:
        shutil.copytree(args.site, os.path.join(root, "demo"))
        shutil.copytree(os.path.join(HERE, "peer"), os.path.join(root, "peer"))
        shutil.copytree(os.path.join(args.site, "textures"), os.path.join(root, "peer", "textures"))
        precompress(root)  # the peer served as the page is
        server = SiteServer(root, quiet=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        print("served by scripts/site_server.py on 127.0.0.1 (brotli where the browser takes it)")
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

        if args.loads:
            # In one browser, five loads each (the browser's caches warm after the first); then
            # page and peer in turns, each load in a fresh browser after a rest, as a first visit,
            # on the desktop and on the phone profile at each CPU slowdown.
            with measured_browser(unthrottled=True) as browser:
                warm = {name: [first_frame(browser, server.url(url), state) for _ in range(5)]
                        for name, url, state in FIRST_FRAME}
            print("navigation to the first frame, served from 127.0.0.1, five loads in one "
                  f"browser: median page {statistics.median(warm['page']):.0f} ms, peer "
                  f"{statistics.median(warm['peer']):.0f} ms, page / peer "
                  f"{statistics.median(warm['page']) / statistics.median(warm['peer']):.2f}")
            print(f"first visits, {args.loads} loads each in a fresh browser, page and peer in "
                  f"turns (desktop 1004 x 1000; phone {PHONE[0]} x {PHONE[1]} at ratio {PHONE[2]}, "
                  "touch; CPU slowed down by DevTools); long tasks before the first frame, "
                  "blocking: the time each spent beyond 50 ms, medians")
            print(f"{'profile':>12} {'page ms':>8} {'peer ms':>8} {'ratio':>6} {'(range)':>12} "
                  f"{'page tasks':>10} {'longest':>8} {'blocking':>8} {'peer tasks':>10} "
                  f"{'longest':>8} {'blocking':>8} {'page bytes':>10} {'peer bytes':>10}")
            for profile, screen, rate in PROFILES:
                got = {name: [] for name, _, _ in FIRST_FRAME}
                for load in range(args.loads):
                    for name, url, state in FIRST_FRAME[::-1] if load % 2 else FIRST_FRAME:
                        time.sleep(args.rest / 4)
                        got[name].append(start_up(server, url, state, screen, rate))
                med = {name: [statistics.median(r[i] for r in runs) for i in range(5)]
                       for name, runs in got.items()}
                ratios = [p[0] / q[0] for p, q in zip(got["page"], got["peer"])]
                print(f"{f'{profile} {rate}x':>12} {med['page'][0]:>8.0f} {med['peer'][0]:>8.0f} "
                      f"{med['page'][0] / med['peer'][0]:>6.2f} "
                      f"{f'({min(ratios):.2f}-{max(ratios):.2f})':>12} "
                      f"{med['page'][1]:>10.0f} {med['page'][2]:>8.0f} {med['page'][3]:>8.0f} "
                      f"{med['peer'][1]:>10.0f} {med['peer'][2]:>8.0f} {med['peer'][3]:>8.0f} "
                      f"{med['page'][4]:>10.0f} {med['peer'][4]:>10.0f}", flush=True)
            print()

        if args.lighthouse_runs and lighthouse.available():
            print(f"Lighthouse {args.lighthouse_runs} runs each (its mobile settings: simulated "
                  "4x CPU slowdown and slow 4G; desktop: its desktop preset), medians; "
                  "ratios page / peer")
            print(f"{'settings':>8} {'':>5} {'perf':>5} {'a11y':>5} {'b.p.':>5} {'seo':>5} "
                  f"{'FCP ms':>7} {'LCP ms':>7} {'TBT ms':>7} {'CLS':>6}")
            figures = {}
            for (settings, name), reports in lighthouse_runs(server, args.lighthouse_runs).items():
                score = [statistics.median(lighthouse.scores(r)[c] for r in reports)
                         for c in ("performance", "accessibility", "best-practices", "seo")]
                audit = [statistics.median(r["audits"][a]["numericValue"] for r in reports)
                         for a in ("first-contentful-paint", "largest-contentful-paint",
                                   "total-blocking-time", "cumulative-layout-shift")]
                figures[(settings, name)] = audit
                print(f"{settings:>8} {name:>5} " + " ".join(f"{v:>5.0f}" for v in score) +
                      f" {audit[0]:>7.0f} {audit[1]:>7.0f} {audit[2]:>7.0f} {audit[3]:>6.3f}")
                for category in ("accessibility", "best-practices", "seo"):
                    for failed in sorted({f for r in reports
                                          for f in lighthouse.failed_audits(r, category)}):
                        print(f"{'':>15} {category} not passed: {failed}")
            for settings in ("mobile", "desktop"):
                page, peer = figures[(settings, "page")], figures[(settings, "peer")]
                ratio = lambda a, b: f"{a / b:.2f}" if b else "-"
                # A blocking time near nothing makes no ratio: both are given.
                print(f"{settings:>8} page / peer: FCP {ratio(page[0], peer[0])}, LCP "
                      f"{ratio(page[1], peer[1])}; TBT page {page[2]:.0f} ms, peer "
                      f"{peer[2]:.0f} ms")
            print()
        server.shutdown()
        server.server_close()

        print(f"{'download':>16} {'bytes':>9} {'gzip -9':>9} {'brotli':>9}")
        total = [0, 0, 0]
        for group, *numbers in sizes(args.site):
            total = [a + b for a, b in zip(total, numbers)]
            print(f"{group:>16} " + " ".join(f"{n:>9}" for n in numbers))
        print(f"{'total':>16} " + " ".join(f"{n:>9}" for n in total))
        code = [sum(os.path.getsize(os.path.join(args.site, n)) for n in ("bumpdemo.js",
                                                                          "bumpdemo.wasm"))]
        print(f"{'program':>16} {code[0]:>9} (bumpdemo.js + bumpdemo.wasm)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
