"""Where a first visit's time goes before the first frame: one load of the page (or the peer) in
a fresh headless Chromium on the phone profile at a CPU slowdown, traced; prints the main
thread's tasks and the GPU process's (each with what took most of it), the requests, and the
first contentful paint, in milliseconds from the navigation. A look at one load, not a
benchmark: `make bench-web` gives the figures.

    PYTHONPATH=scripts python3 bench/web/start_trace.py --site build-web/site --rate 4
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import threading
import time

from bench_web import HERE, PAGE, PEER, PHONE, measured_browser
from precompress import precompress
from site_server import SiteServer

CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink",
              "loading", "toplevel", "gpu", "gpu.angle", "disabled-by-default-v8.compile",
              "blink.user_timing"]
# Wrappers that say nothing of what a task did.
PLUMBING = {"RunTask", "ThreadControllerImpl::RunTask", "Receive mojo message", "AsyncTask Run",
            "v8.run", "v8.callFunction", "RunMicrotasks", "BlinkScheduler_PerformMicrotaskCheckpoint",
            "TimerBase::run", "TimerFire", "PendingScript::ExecuteScriptBlock",
            "Scheduler::RunTask", "GPUTask", "CommandBuffer::Flush",
            "CommandBufferStub::OnAsyncFlush", "CommandBufferService:PutChanged",
            "GpuChannel::ExecuteDeferredRequest"}


def trace_load(url, state, rate, phone):
    with measured_browser(unthrottled=True) as b:
        if phone:
            width, height, ratio = PHONE
            b.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                   deviceScaleFactor=ratio, mobile=True)
            b.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        b.call("Emulation.setCPUThrottlingRate", rate=rate)
        b.navigate("about:blank")
        b.call("Tracing.start", traceConfig={"includedCategories": CATEGORIES},
               transferMode="ReportEvents")
        b.events.clear()
        b.call("Page.navigate", url=url)
        first = b.wait_for(f"location.href == {url!r} && {state} && {state}.firstFrameAt", 60)
        time.sleep(0.3)
        b.call("Tracing.end")
        deadline = time.time() + 60
        while not any(e["method"] == "Tracing.tracingComplete" for e in b.events):
            if time.time() > deadline:
                raise RuntimeError("the trace did not end")
            b.evaluate("1")
            time.sleep(0.1)
        events = [x for e in b.events if e["method"] == "Tracing.dataCollected"
                  for x in e["params"]["value"]]
    return first, events


def tasks(events, thread, origin, shortest, until):
    """The thread's top-level tasks of at least `shortest` ms before `until`, each with the
    named events inside it that took a quarter of it or more."""
    spans = sorted((e for e in events if (e["pid"], e["tid"]) == thread and e.get("ph") == "X"),
                   key=lambda e: e["ts"])
    out, end = [], 0
    for e in spans:
        if e["ts"] < end or e["name"] not in ("RunTask", "ThreadControllerImpl::RunTask"):
            continue
        end = e["ts"] + e.get("dur", 0)
        start, length = (e["ts"] - origin) / 1000, e.get("dur", 0) / 1000
        if length < shortest or start > until:
            continue
        inside = [s for s in spans if e["ts"] <= s["ts"] and s["ts"] + s.get("dur", 0) <= end
                  and s["name"] not in PLUMBING and s.get("dur", 0) >= e["dur"] / 4]
        out.append((start, length, "; ".join(f"{s['name']} {s['dur'] / 1000:.0f}"
                                              for s in inside[:3])))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True, help="the built page (build-web/site)")
    parser.add_argument("--rate", type=float, default=4, help="CPU slowdown")
    parser.add_argument("--desktop", action="store_true", help="the desktop window, no phone")
    parser.add_argument("--peer", action="store_true", help="the peer page instead")
    parser.add_argument("--shortest", type=float, default=4, help="tasks shorter are left out")
    parser.add_argument("--save", help="the trace as JSON, for chrome://tracing or Perfetto")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="bumpdemo-trace-")
    try:
        shutil.copytree(args.site, os.path.join(root, "demo"))
        shutil.copytree(os.path.join(HERE, "peer"), os.path.join(root, "peer"))
        shutil.copytree(os.path.join(args.site, "textures"), os.path.join(root, "peer", "textures"))
        precompress(root)
        server = SiteServer(root, quiet=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = server.url("peer/index.html" if args.peer else "demo/index.html")
        first, events = trace_load(url, PEER if args.peer else PAGE, args.rate, not args.desktop)
        server.shutdown()
        server.server_close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if args.save:
        with open(args.save, "w") as f:
            json.dump({"traceEvents": events}, f)
    origin = min(e["ts"] for e in events if e.get("name") == "navigationStart")
    threads = {(e["pid"], e["tid"]): e["args"]["name"] for e in events
               if e.get("ph") == "M" and e.get("name") == "thread_name"}
    busiest = lambda name: max((t for t, n in threads.items() if n == name),
                               key=lambda t: sum(1 for e in events if (e["pid"], e["tid"]) == t),
                               default=None)
    print(f"first frame at {first:.0f} ms ({'peer' if args.peer else 'page'}, "
          f"{'desktop' if args.desktop else 'phone'}, {args.rate:g}x CPU slowdown)")
    for e in sorted(events, key=lambda e: e["ts"]):
        if e.get("name") in ("ResourceSendRequest", "firstContentfulPaint"):
            at = (e["ts"] - origin) / 1000
            if at <= first:
                what = e.get("args", {}).get("data", {}).get("url", "")
                print(f"  {at:7.1f} {e['name']} {what}")
    for name in ("CrRendererMain", "CrGpuMain"):
        thread = busiest(name)
        if thread is None:
            continue
        print(f"{name}: tasks of {args.shortest:g} ms or more before the first frame")
        for start, length, inside in tasks(events, thread, origin, args.shortest, first):
            print(f"  {start:7.1f} {length:7.1f}  {inside}"[:200])


if __name__ == "__main__":
    sys.exit(main())
