"""What the scripts, the test runners and the benchmark runners of bumpdemo share.

    harness.title      the demo's caption and its frame-rate title
    harness.xsession   a private Xvfb: windows by title, real key presses, screenshots
    harness.process    ending our own child processes, each by its own id
    harness.tga        one-colour TGA files (and headers the decoder must refuse)
    harness.pixels     the colour in the middle of a screenshot
    harness.wine       a Wine prefix of our own, for the Windows build
    harness.browser    headless Chromium over the DevTools protocol, a static server
    harness.framerate  frame rates read from a title, CPU time per frame (the benchmarks)
    harness.fixedclock runs of the demo held at one animation time, their pictures compared

Found through PYTHONPATH=scripts, which the Makefile and CTest set; the scripts in scripts/
find it beside them.
"""
