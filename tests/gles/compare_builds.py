"""The desktop and the OpenGL ES builds side by side: both stopped at the same animation time
with the same textures, each shiny mode in both light modes, the centre colours compared."""

import argparse
import subprocess
import sys
import tempfile
import unittest

from harness.fixedclock import demo_runs, tour_and_compare

ARGS = None


class BuildsAgree(unittest.TestCase):
    def test_each_shiny_mode_in_both_light_modes_has_the_same_centre_colour(self):
        with tempfile.TemporaryDirectory(prefix="bumpdemo-compare-") as directory:
            subprocess.run([ARGS.maketextures, "--out", directory], check=True, timeout=60)
            runs = demo_runs([[ARGS.desktop], [ARGS.gles]], directory, ARGS.clock_lib,
                             [(), ()], ["desktop", "ES"])
            try:
                for light, mode, gl_mean, es_mean, centre, _ in tour_and_compare(runs):
                    self.assertLessEqual(centre, 1.0, (light, mode, gl_mean, es_mean))
            finally:
                statuses = [run.close() for run in runs]
                for run in runs:
                    if run.stderr():
                        print(f"{run.name} stderr: {run.stderr()}")
            self.assertEqual(statuses, [0, 0])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--gles", required=True)
    parser.add_argument("--maketextures", required=True)
    parser.add_argument("--clock-lib", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
