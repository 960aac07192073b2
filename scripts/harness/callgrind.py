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
