"""The demo on its built-in emulation and the same binary with the combiner layer preloaded,
side by side at the same animation time: each shiny mode in both light modes, every pixel of
the centre patch within 1/255. The layer's run must really have drawn on the layer's emulation:
it says so on standard error (BD_COMBINERS_VERBOSE) with the programs it compiled."""

import argparse
import re
import subprocess
import sys
import tempfile
import unittest

from harness.fixedclock import demo_runs, tour_and_compare

ARGS = None


class LayerAgrees(unittest.TestCase):
    def test_each_shiny_mode_in_both_light_modes_matches_the_built_in_emulation(self):
        with tempfile.TemporaryDirectory(prefix="bumpdemo-layer-") as directory:
            subprocess.run([ARGS.maketextures, "--out", directory], check=True, timeout=60)
            runs = demo_runs([[ARGS.bin], ["env", "BD_COMBINERS_VERBOSE=1", ARGS.bin]],
                             directory, ARGS.clock_lib, [(), (ARGS.layer,)],
                             ["built-in", "layer"])
            try:
                for light, mode, ours, theirs, _, pixel in tour_and_compare(runs):
                    self.assertLessEqual(pixel, 1, (light, mode, ours, theirs))
            finally:
                statuses = [run.close() for run in runs]
            self.assertEqual(statuses, [0, 0])
            built_in, layered = (run.stderr() for run in runs)
            self.assertNotIn("libbdcombiners", built_in)
            self.assertIn("emulating GL_NV_register_combiners", layered)
            compiled = [int(n) for n in re.findall(r"destroyed: (\d+) programs compiled", layered)]
            # The pictures came from programs the layer's emulation compiled.
            self.assertGreater(max(compiled, default=0), 0, layered)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--layer", required=True)
    parser.add_argument("--maketextures", required=True)
    parser.add_argument("--clock-lib", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
