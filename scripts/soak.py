#!/usr/bin/env python3
"""A key storm against the real program on a private Xvfb.

Random Space, Enter, A and S presses for a number of minutes; every 10 s the program's resident
memory, open descriptors and threads are sampled and its title is checked. Fails if, after the
warm-up (the first minute), memory grows by more than 1 MiB or the descriptor or thread count
changes, if a title is malformed, or if the program does not end with status 0 on Escape.
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

from harness.process import kill_process, stop_process
from harness.tga import write_tga
from harness.title import read_title
from harness.xsession import Xvfb

KEYS = ("space", "Return", "a", "s")
MiB = 1024 * 1024


def sample(pid):
    """(RSS in bytes, open descriptors, threads) of a running process."""
    rss = threads = None
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, len(os.listdir(f"/proc/{pid}/fd")), threads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the program")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--warmup", type=float, default=60, help="seconds not judged")
    parser.add_argument("--interval", type=float, default=10, help="seconds between samples")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    # Ended from outside, it still ends the program and its X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("soak: ended by SIGTERM"))
    signal.signal(signal.SIGINT, signal.default_int_handler)
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    program = os.path.abspath(args.bin)

    with tempfile.TemporaryDirectory(prefix="bumpdemo-soak-") as directory, Xvfb() as x:
        write_tga(os.path.join(directory, "base.tga"), 256, 256, (200, 150, 100))
        write_tga(os.path.join(directory, "bump.tga"), 256, 256, (128, 128, 255, 255))
        log = open(os.path.join(directory, "stderr.txt"), "w+")
        process = subprocess.Popen([program], cwd=directory, env=x.env,
                                   stdout=subprocess.DEVNULL, stderr=log)
        try:
            wid, _ = x.wait_window(lambda t: read_title(t) is not None, 30, "demo window",
                                   process)
            print(f"soak: {args.minutes:g} min, seed {seed}, pid {process.pid}", flush=True)
            started = time.monotonic()
            end = started + args.minutes * 60
            next_sample = started
            samples, presses, bad_titles = [], {k: 0 for k in KEYS}, []
            x.run("xdotool", "windowfocus", "--sync", wid)
            while True:
                now = time.monotonic()
                if process.poll() is not None:
                    raise SystemExit(f"soak: the program ended early, status {process.returncode}")
                if now >= next_sample:
                    rss, fds, threads = sample(process.pid)
                    title = x.title(wid)
                    if read_title(title) is None:
                        bad_titles.append(title)
                    samples.append((now - started, rss, fds, threads))
                    print(f"  {now - started:7.1f} s  RSS {rss / MiB:8.2f} MiB  fds {fds:3d}  "
                          f"threads {threads:3d}  presses {sum(presses.values()):6d}  {title}",
                          flush=True)
                    next_sample += args.interval
                if now >= end:
                    break
                key = rng.choice(KEYS)
                x.run("xdotool", "keydown", key)
                time.sleep(rng.uniform(0.01, 0.08))
                x.run("xdotool", "keyup", key)
                presses[key] += 1
                time.sleep(rng.uniform(0.05, 0.5))
            x.key(wid, "Escape")
            status = stop_process(process, 30)
        finally:
            kill_process(process)
        log.seek(0)
        err = log.read()

    judged = [s for s in samples if s[0] >= args.warmup]
    print(f"soak: {len(samples)} samples over {samples[-1][0]:.0f} s, "
          f"{sum(presses.values())} presses ({', '.join(f'{k} {n}' for k, n in presses.items())})")
    rss_all = [s[1] for s in samples]
    print(f"soak: RSS {min(rss_all) / MiB:.2f} .. {max(rss_all) / MiB:.2f} MiB overall; "
          f"fds {sorted({s[2] for s in samples})}, threads {sorted({s[3] for s in samples})}")
    failures = []
    if judged:
        base = judged[0]
        growth = max(s[1] for s in judged) - base[1]
        print(f"soak: after {base[0]:.0f} s: RSS {base[1] / MiB:.2f} MiB at first, "
              f"{judged[-1][1] / MiB:.2f} MiB at the end, at most +{growth / MiB:.3f} MiB; "
              f"fds {sorted({s[2] for s in judged})}, threads {sorted({s[3] for s in judged})}")
        if growth > MiB:
            failures.append(f"RSS grew by {growth / MiB:.2f} MiB after the warm-up")
        if len({s[2] for s in judged}) != 1:
            failures.append("the descriptor count changed after the warm-up")
        if len({s[3] for s in judged}) != 1:
            failures.append("the thread count changed after the warm-up")
    else:
        failures.append("no sample after the warm-up: run longer")
    if bad_titles:
        failures.append(f"{len(bad_titles)} malformed titles, e.g. {bad_titles[0]!r}")
    if status != 0:
        failures.append(f"status {status} after Escape: {err.strip()}")
    for failure in failures:
        print(f"soak: FAIL: {failure}")
    print("soak: passed" if not failures else "soak: failed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
