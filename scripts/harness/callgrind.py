"""Reading the dumps callgrind writes (one file per dump, PREFIX.1, PREFIX.2, ...)."""

import glob
import re

TOTALS = re.compile(r"^(?:totals|summary): (\d+)", re.MULTILINE)


def dump_counts(prefix):
    """The instruction counts of the dumps written so far, in order; None for one that is not
    complete yet."""
    counts = []
    for path in sorted(glob.glob(prefix + ".*"), key=lambda p: int(p.rsplit(".", 1)[1])):
        with open(path) as f:
            match = TOTALS.search(f.read())
        counts.append(int(match[1]) if match else None)
    return counts


def alternating_runs(ways, runs, prefix, run_one):
    """Each way's results, `runs` of each in turn (so that a drift of the machine falls on all
    ways alike), under one private Xvfb: run_one(workdir, way, x, n) for the nth run of a way,
    in a scratch folder removed afterwards."""
    import shutil
    import tempfile

    from harness.xsession import Xvfb

    workdir = tempfile.mkdtemp(prefix=prefix)
    try:
        results = {way: [] for way in ways}
        with Xvfb() as x:
            for n in range(runs):
                for way in ways:
                    results[way].append(run_one(workdir, way, x, n))
        return results
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
