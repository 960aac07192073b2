"""The OpenGL ES build calls OpenGL ES 3.0 and the window system's context functions, nothing
else: the binary links no desktop GL library and imports only ES 3.0 names, and traces of a run
through every shiny mode in both light modes (apitrace) hold only ES 3.0 calls besides EGL's or
GLX's: once with the context from GLX's ES profile (what SDL takes here) and once from EGL."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from harness.process import stop_process
from harness.title import drawing, is_demo_window
from harness.xsession import Xvfb

ARGS = None


def declared(header, prefix):
    """The function names a Khronos header declares."""
    with open(header) as f:
        text = f.read()
    return set(re.findall(r"\b(" + prefix + r"[A-Z]\w*)\s*\(", text))


class EsOnly(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.es30 = declared(ARGS.gl3_header, "gl")
        cls.egl = declared(ARGS.egl_header, "egl")
        assert "glDrawElements" in cls.es30 and "glBegin" not in cls.es30, "unexpected header"

    def test_the_binary_links_no_desktop_gl_and_imports_only_es_3_0_names(self):
        needed = subprocess.run(["readelf", "-d", ARGS.bin], capture_output=True, text=True,
                                check=True).stdout
        libraries = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", needed)
        self.assertIn("libGLESv2.so.2", libraries)
        for library in libraries:
            self.assertFalse(re.match(r"lib(GL|GLU|OpenGL|GLX)\.so", library), library)
        symbols = subprocess.run(["nm", "-D", "--undefined-only", ARGS.bin], capture_output=True,
                                 text=True, check=True).stdout
        imported = {line.split()[-1].split("@")[0] for line in symbols.splitlines()}
        gl = {name for name in imported if re.match(r"gl[A-Z]", name)}
        self.assertTrue(gl, "no GL imports at all")
        self.assertEqual(sorted(gl - self.es30), [])

    def test_a_traced_run_calls_only_es_3_0_through_egl(self):
        calls = self.traced_run("egl", {"SDL_VIDEO_X11_FORCE_EGL": "1",
                                        # SDL probes GLX before it turns to EGL; through libGLX
                                        # the probe is not a libGL load, which the EGL tracer
                                        # would take over.
                                        "SDL_OPENGL_LIBRARY": "libGLX.so.0"})
        self.assertGreater(calls.get("eglSwapBuffers", 0), 20)
        self.check(calls, self.egl)

    def test_a_traced_run_calls_only_es_3_0_through_glx(self):
        calls = self.traced_run("gl", {})
        self.assertGreater(calls.get("glXSwapBuffers", 0), 20)
        self.check(calls, {name for name in calls if name.startswith("glX")})

    def check(self, calls, window_system):
        self.assertGreater(calls.get("glDrawElements", 0), 20)
        # apitrace itself records glBindAttribLocation after each link (for replay); it is an
        # ES 3.0 function either way.
        foreign = sorted(name for name in calls if name not in self.es30 | window_system)
        self.assertEqual(foreign, [])
        print("traced calls: " + ", ".join(f"{n} {c}" for n, c in
                                           sorted(calls.items(), key=lambda i: -i[1])))

    def traced_run(self, api, extra_env):
        with tempfile.TemporaryDirectory(prefix="bumpdemo-trace-") as directory:
            subprocess.run([ARGS.maketextures, "--out", directory], check=True, timeout=60)
            trace = os.path.join(directory, "run.trace")
            with Xvfb() as x:
                env = dict(x.env, **extra_env)
                with open(os.path.join(directory, "trace.log"), "w") as log:
                    process = subprocess.Popen(
                        ["apitrace", "trace", "--api", api, "-o", trace, ARGS.bin],
                        cwd=directory, env=env, stdout=log, stderr=subprocess.STDOUT)
                wid, _ = x.wait_window(is_demo_window, 60, "demo window", process)
                x.wait_title(wid, drawing, 30)
                time.sleep(1.5)
                for key in ["space"] * 4 + ["Return"] + ["space"] * 4:
                    x.key(wid, key)
                    time.sleep(0.3)
                x.key(wid, "Escape")
                status = stop_process(process, 30)
            self.assertEqual(status, 0)
            dump = subprocess.run(["apitrace", "dump", "--color=never", trace],
                                  capture_output=True, text=True, check=True).stdout
        calls = {}
        for line in dump.splitlines():
            m = re.match(r"\d+ (\w+)\(", line)
            if m:
                calls[m.group(1)] = calls.get(m.group(1), 0) + 1
        return calls


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--maketextures", required=True)
    parser.add_argument("--gl3-header", default="/usr/include/GLES3/gl3.h")
    parser.add_argument("--egl-header", default="/usr/include/EGL/egl.h")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
