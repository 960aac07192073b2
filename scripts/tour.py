"""Runs the demo on a private X server, steps through every shiny mode and both light modes
with real key presses, saves a screenshot of each and prints the frame rates the title showed."""

import argparse
import os
import subprocess
import sys
import time

from harness.process import kill_process, stop_process
from harness.title import is_demo_window, read_title
from harness.xsession import Xvfb


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--run", required=True, help="directory with base.tga and bump.tga")
    parser.add_argument("--shots", required=True)
    parser.add_argument("--seconds", type=float, default=3.0, help="time in each mode")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    os.makedirs(args.shots, exist_ok=True)

    with Xvfb() as x:
        demo = subprocess.Popen([args.bin], cwd=args.run, env=x.env)
        try:
            wid, _ = x.wait_window(is_demo_window, 30, "demo window", demo)
            x.wait_title(wid, lambda t: read_title(t) is not None, 15)
            # Two presses of S run the clock at three times real speed, so the square is seen
            # receding from the near plane (reached at 1.5 s of animation time) within the tour.
            x.key(wid, "s", "s")
            time.sleep(4.0)
            steps = [("shiny0-light0", []), ("shiny1-light0", ["space"]),
                     ("shiny2-light0", ["space"]), ("shiny3-light0", ["space"]),
                     ("shiny3-light1", ["Return"]), ("shiny0-light1", ["space"])]
            print(f"{'mode':16} {'title':58} frame rate")
            for name, keys in steps:
                if keys:
                    x.key(wid, *keys)
                time.sleep(args.seconds)
                title = x.title(wid)
                shown = read_title(title)
                path = os.path.join(args.shots, name + ".png")
                x.screenshot(wid, path)
                print(f"{name:16} {title:58} {shown[0] if shown else '?'}")
            x.key(wid, "Escape")
            status = stop_process(demo, 15)
        finally:
            kill_process(demo)
    print(f"Screenshots: {args.shots}  (demo ended with status {status})")
    return status


if __name__ == "__main__":
    sys.exit(main())
