"""The page's panel (how the picture is made) in headless Chromium over the DevTools protocol:
the setup it shows against the combiner calls the program makes in each shiny mode, the script
of each mode, its updates and its stillness, pixels traced against the canvas, and the program
shown against the one ES compiled and bound."""

import argparse
import os
import re
import sys
import time
import unittest

from harness.browser import Browser, Server
from harness.title import shows_mode

ARGS = None
TOLERANCE = 2  # per channel, 0..255

# The extension's enumerants the program's setups use.
ZERO, TEX0, TEX1 = 0x0000, 0x84C0, 0x84C1
PRIMARY, SPARE0, SPARE1 = 0x852C, 0x852E, 0x852F
DISCARD, E_TIMES_F = 0x8530, 0x8531
UI, UINV, EXPAND = 0x8536, 0x8537, 0x8538
RGB, ALPHA = 0x1907, 0x1906
BIAS_HALF = 0x8541

SETUP = "(i => JSON.parse(i.UTF8ToString(i._InspectSetup())))(window.bumpdemo.state.instance)"
TITLE = "document.getElementById('title-line').textContent"


def initial_portion(usage):
    """A general portion as the extension starts it: spare0 = primary x 1 + 0 x 0."""
    return {"inputs": [(PRIMARY, UI, usage), (ZERO, UINV, usage), (ZERO, UI, usage),
                       (ZERO, UI, usage)],
            "outputs": [DISCARD, DISCARD, SPARE0], "abDot": False, "bias": 0}


def program_setup(mode, been_shiny):
    """What the program has set when it draws in `mode`, from its combiner calls (and the
    extension's initial values where it calls nothing): stages in use, each portion's inputs
    A..D and outputs AB, CD, sum; the final combiner's A..G. `been_shiny`: a shiny mode was
    drawn before, whose stage 0 alpha setting stays."""
    stages = [{"rgb": {"inputs": [(TEX0, EXPAND, RGB), (PRIMARY, EXPAND, RGB), (ZERO, UI, RGB),
                                  (ZERO, UI, RGB)],
                       "outputs": [SPARE0, DISCARD, DISCARD], "abDot": True, "bias": 0},
               "alpha": initial_portion(ALPHA)}]
    if mode or been_shiny:
        stages[0]["alpha"] = {"inputs": [(TEX0, UI, ALPHA), (ZERO, UINV, ALPHA), (ZERO, UI, ALPHA),
                                         (ZERO, UI, ALPHA)],
                              "outputs": [SPARE1, DISCARD, DISCARD], "abDot": False, "bias": 0}
    if mode:
        stages.append({"rgb": {"inputs": [(SPARE0, UI, RGB), (SPARE0, UI, RGB), (ZERO, UI, RGB),
                                          (ZERO, UI, RGB)],
                               "outputs": [SPARE1, DISCARD, DISCARD], "abDot": mode >= 2,
                               "bias": BIAS_HALF if mode == 3 else 0},
                       "alpha": initial_portion(ALPHA)})
    d, e, f = {0: ((ZERO, RGB), (ZERO, RGB), (ZERO, RGB)),
               1: ((SPARE1, RGB), (ZERO, RGB), (ZERO, RGB)),
               2: ((E_TIMES_F, RGB), (SPARE1, RGB), (SPARE1, RGB)),
               3: ((E_TIMES_F, RGB), (SPARE1, RGB), (SPARE1, ALPHA))}[mode]
    final = [(SPARE0, UI, RGB), (TEX1, UI, RGB), (ZERO, UI, RGB), (d[0], UI, d[1]),
             (e[0], UI, e[1]), (f[0], UI, f[1]), (SPARE0, UI, ALPHA)]
    return stages, final


def used(portion):
    """The inputs an output needs, by letter: A, B for AB and the sum, C, D for CD and the sum."""
    ab, cd, total = (out != DISCARD for out in portion["outputs"])
    return {letter: portion["inputs"][v] for v, letter in enumerate("ABCD")
            if (ab or total if v < 2 else cd or total)}


def final_used(final):
    product = any(final[v][0] == E_TIMES_F for v in range(4))
    return {letter: final[v] for v, letter in enumerate("ABCDEFG") if product or v not in (4, 5)}


SCRIPTS = {
    0: "!!RC1.0\n"
       "{ rgb { spare0 = expand(tex0) . expand(col0); }\n"
       "  alpha { spare0 = unsigned(col0); } }\n"
       "out.rgb = spare0 * tex1;\n"
       "out.a = spare0;\n",
    1: "!!RC1.0\n"
       "{ rgb { spare0 = expand(tex0) . expand(col0); } }\n"
       "{ rgb { spare1 = unsigned(spare0) * unsigned(spare0); }\n"
       "  alpha { spare0 = unsigned(col0); } }\n"
       "out.rgb = spare0 * tex1 + spare1;\n"
       "out.a = spare0;\n",
    2: "!!RC1.0\n"
       "{ rgb { spare0 = expand(tex0) . expand(col0); } }\n"
       "{ rgb { spare1 = unsigned(spare0) . unsigned(spare0); }\n"
       "  alpha { spare0 = unsigned(col0); } }\n"
       "final_product = spare1 * spare1;\n"
       "out.rgb = spare0 * tex1 + final_product;\n"
       "out.a = spare0;\n",
    3: "!!RC1.0\n"
       "{ rgb { spare0 = expand(tex0) . expand(col0); }\n"
       "  alpha { spare1 = unsigned(tex0); } }\n"
       "{ rgb { spare1 = unsigned(spare0) . unsigned(spare0); bias_by_negative_one_half(); }\n"
       "  alpha { spare0 = unsigned(col0); } }\n"
       "final_product = spare1 * spare1.a;\n"
       "out.rgb = spare0 * tex1 + final_product;\n"
       "out.a = spare0;\n",
}
# Mode 0 after the shiny ones: stage 0's alpha still writes spare1, which nothing reads now.
SCRIPT_0_AGAIN = ("!!RC1.0\n"
                  "{ rgb { spare0 = expand(tex0) . expand(col0); } }\n"
                  "out.rgb = spare0 * tex1;\n"
                  "out.a = spare0;\n")

# Panel DOM as the test reads it: every input shown with its numbers, every output's register.
PANEL_INPUTS = """[...document.querySelectorAll('#panel-stages .p-input')].map(e => [
  e.dataset.stage === undefined ? 'final' : +e.dataset.stage, e.dataset.portion || '',
  e.dataset.variable, +e.dataset.input, +e.dataset.mapping, +e.dataset.usage,
  e.dataset.used === 'true'])"""
PANEL_OUTPUTS = """[...document.querySelectorAll('#panel-stages .p-output')].map(e => [
  +e.dataset.stage, e.dataset.portion, e.dataset.output, +e.dataset.register])"""
# The fragment shader of the program ES has bound now.
ES_SOURCE = """(() => {
  const gl = document.getElementById('canvas').getContext('webgl2');
  const shaders = gl.getAttachedShaders(gl.getParameter(gl.CURRENT_PROGRAM));
  const fragment = shaders.find(s => gl.getShaderParameter(s, gl.SHADER_TYPE) ===
                                     gl.FRAGMENT_SHADER);
  return gl.getShaderSource(fragment);
})()"""


class Panel:
    def __init__(self, test, ratio=1):
        self.server = Server(ARGS.site)
        test.addCleanup(self.server.close)
        self.browser = Browser()
        test.addCleanup(self.browser.close)
        self.ratio = ratio
        if ratio != 1:
            self.browser.call("Emulation.setDeviceMetricsOverride", width=1280, height=1000,
                              deviceScaleFactor=ratio, mobile=False)
        self.browser.navigate(self.server.url("index.html"))
        self.browser.wait_for("window.bumpdemo && window.bumpdemo.state.frames", 60,
                              "the first frame")
        self.browser.wait_for("document.getElementById('panel-script').textContent", 30,
                              "the panel's first setup")

    def setup(self):
        return self.browser.evaluate(SETUP)

    def shiny(self, mode):
        """Space until the title and the panel show `mode` (the panel's stage count follows)."""
        b = self.browser
        b.key("Space")
        deadline = time.time() + 20
        while not shows_mode(b.evaluate(TITLE) or "", mode):
            if time.time() > deadline:
                raise AssertionError(f"mode {mode}: the title line stayed {b.evaluate(TITLE)!r}")
            time.sleep(0.05)
        want = 1 if mode == 0 else 2
        b.wait_for(f"document.getElementById('panel-stage-count').textContent == '{want}'", 5)

    def stop_clock(self):
        """The square fills the canvas from 1.5 s of animation on; the clock stops at 1.6 s."""
        time.sleep(1.7)
        self.browser.key("A")
        time.sleep(0.3)

    def canvas_origin(self):
        return self.browser.evaluate(
            "(r => [r.x, r.y])(document.getElementById('canvas').getBoundingClientRect())")

    def click(self, x, y):
        """A click on the middle of window pixel (x, y), from the top left; the trace it shows
        (of the drawing buffer's pixel there, which on a high-density screen is one of several
        under it)."""
        b = self.browser
        trace = "document.getElementById('panel-trace')"
        b.evaluate(f"(e => e && (e.dataset.before = 'yes'))({trace})")
        ox, oy = self.canvas_origin()
        for kind in ("mousePressed", "mouseReleased"):
            b.call("Input.dispatchMouseEvent", type=kind, x=ox + x + 0.5, y=oy + y + 0.5,
                   button="left", clickCount=1)
        b.wait_for(f"(e => e && !e.dataset.before)({trace})", 10, f"the trace of {x},{y}")
        px, py = (int(c) for c in b.evaluate(f"{trace}.dataset.pixel").split(","))
        r = self.ratio
        assert x * r <= px < (x + 1) * r and y * r <= py < (y + 1) * r, (x, y, px, py)
        return b.evaluate("(e => ({inside: e.dataset.inside, traced: e.dataset.traced, "
                          "canvas: e.dataset.canvas, text: e.textContent}))"
                          "(document.getElementById('panel-trace'))")

    def screen_pixel(self, x, y):
        ox, oy = self.canvas_origin()
        return self.browser.screenshot((ox + x, oy + y, 1, 1)).getpixel((0, 0))


class PanelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(ARGS.site, "bumpdemo.wasm")):
            raise unittest.SkipTest("the program is not built for the web")

    def compare_with_program(self, panel, mode, been_shiny):
        setup = panel.setup()
        stages, final = program_setup(mode, been_shiny)
        self.assertTrue(setup["combiners"])
        self.assertEqual(setup["numStages"], len(stages))
        self.assertEqual(panel.browser.evaluate(
            "document.getElementById('panel-stage-count').textContent"), str(len(stages)))
        shown_inputs = panel.browser.evaluate(PANEL_INPUTS)
        shown_outputs = panel.browser.evaluate(PANEL_OUTPUTS)
        for s, want in enumerate(stages):
            for portion in ("rgb", "alpha"):
                with self.subTest(mode=mode, stage=s, portion=portion):
                    got = setup["stages"][s][portion]
                    self.assertEqual({"ABCD"[v]: (i["input"], i["mapping"], i["usage"])
                                      for v, i in enumerate(got["inputs"]) if i["used"]},
                                     used(want[portion]))
                    self.assertEqual([o["register"] for o in got["outputs"]], want[portion]["outputs"])
                    self.assertEqual((got["abDot"], got["bias"]), (want[portion]["abDot"],
                                                                   want[portion]["bias"]))
                    # The panel shows what the export holds.
                    self.assertEqual({i[2]: tuple(i[3:6]) for i in shown_inputs
                                      if i[0] == s and i[1] == portion and i[6]},
                                     used(want[portion]))
                    self.assertEqual([o[3] for o in shown_outputs if o[0] == s and o[1] == portion],
                                     want[portion]["outputs"])
        self.assertEqual({"ABCDEFG"[v]: (i["input"], i["mapping"], i["usage"])
                          for v, i in enumerate(setup["final"]) if i["used"]}, final_used(final))
        self.assertEqual({i[2]: tuple(i[3:6]) for i in shown_inputs if i[0] == "final" and i[6]},
                         final_used(final))
        return setup

    def test_the_setup_shown_is_the_programs_in_every_shiny_mode_with_its_script(self):
        panel = Panel(self)
        for mode in range(4):
            if mode:
                panel.shiny(mode)
            setup = self.compare_with_program(panel, mode, been_shiny=False)
            self.assertEqual(setup["script"], SCRIPTS[mode], f"mode {mode}")
            self.assertEqual(panel.browser.evaluate(
                "document.getElementById('panel-script').textContent"), SCRIPTS[mode])
            # Each setup seen for the first time has its program built.
            self.assertFalse(setup["program"]["fromCache"], f"mode {mode}")
        # Back in mode 0: stage 1 keeps what shiny mode 3 set, without effect, and says so.
        panel.shiny(0)
        setup = self.compare_with_program(panel, 0, been_shiny=True)
        self.assertEqual(setup["script"], SCRIPT_0_AGAIN)
        self.assertFalse(setup["program"]["fromCache"])  # stage 0's alpha differs from the first
        stage1 = setup["stages"][1]
        self.assertFalse(stage1["active"])
        self.assertTrue(stage1["changed"])
        self.assertEqual(stage1["rgb"]["inputs"][0]["input"], SPARE0)  # as mode 3 left it
        heading = panel.browser.evaluate(
            "document.querySelector('.p-stage[data-stage=\"1\"] h4').textContent")
        self.assertIn("not in use", heading)
        self.assertEqual(panel.browser.evaluate(
            "document.querySelectorAll('.p-stage[data-stage=\"1\"] .p-input[data-used=true]')"
            ".length"), 0)
        # Round again: every program now comes from the cache.
        for mode in (1, 2, 3, 0):
            panel.shiny(mode)
            self.assertTrue(panel.setup()["program"]["fromCache"], f"mode {mode}")

    def test_space_and_enter_change_the_panel_within_a_title_period_and_nothing_else_does(self):
        panel = Panel(self)
        b = panel.browser
        b.evaluate("""window.panelChanges = [];
            new MutationObserver(m => window.panelChanges.push(performance.now()))
              .observe(document.getElementById('panel'),
                       {subtree: true, childList: true, attributes: true, characterData: true});
            true""")
        time.sleep(2.0)  # frames go on, the light turns: the setup stays
        self.assertEqual(b.evaluate("window.panelChanges.length"), 0)
        for key, changed in (("Space", "document.getElementById('panel-stage-count')"
                                       ".textContent == '2'"),
                             ("Enter", "document.getElementById('panel-summary').dataset.light"
                                       " == 'per-corner'")):
            with self.subTest(key=key):
                pressed = b.evaluate("window.panelChanges.length = 0; performance.now()")
                b.key(key)
                b.wait_for(changed, 5, f"the panel after {key}")
                first = b.evaluate("window.panelChanges[0]")
                self.assertLess(first - pressed, 500, f"{key}: the panel changed after "
                                                      f"{first - pressed:.0f} ms")
        # The panel opened and closed with the mouse hands the keys back to the program.
        for _ in range(2):
            # In view (closing it may scroll the page: the panel is last on it).
            ox, oy = b.evaluate("(s => (s.scrollIntoView({ block: 'center' }), (r => [r.x + 20, "
                                "r.y + r.height / 2])(s.getBoundingClientRect())))(document."
                                "querySelector('#panel > summary'))")
            for kind in ("mousePressed", "mouseReleased"):
                b.call("Input.dispatchMouseEvent", type=kind, x=ox, y=oy, button="left",
                       clickCount=1)
        b.wait_for("document.activeElement.id == 'canvas'", 5, "the canvas's focus")
        self.assertTrue(b.evaluate("document.getElementById('panel').open"))
        panel.shiny(2)

    def test_traced_pixels_are_the_canvas_pixels_and_a_click_outside_says_so(self):
        panel = Panel(self)
        b = panel.browser
        panel.stop_clock()
        pixels = [(470, 50), (120, 330), (400, 300), (610, 540), (690, 190)]
        rows = []
        for mode, light in ((0, 0), (1, 0), (2, 0), (3, 0), (3, 1)):
            if light:
                b.key("Enter")
                b.wait_for("document.getElementById('panel-summary').dataset.light"
                           " == 'per-corner'", 5)
            elif mode:
                panel.shiny(mode)
            for x, y in pixels:
                trace = panel.click(x, y)
                screen = panel.screen_pixel(x, y)
                self.assertEqual(trace["inside"], "true", (mode, x, y))
                traced = [float(c) for c in trace["traced"].split(",")]
                canvas = [int(c) for c in trace["canvas"].split(",")]
                rows.append((mode, light, (x, y), traced, canvas, screen))
                self.assertEqual(tuple(canvas), screen, "the pixel read back is the one shown")
                worst = max(abs(t - s) for t, s in zip(traced, screen))
                self.assertLessEqual(worst, TOLERANCE, (mode, light, x, y, traced, screen))
                # The click left the keys with the program.
                self.assertEqual(b.evaluate("document.activeElement.id"), "canvas")
        print("\nmode light pixel       traced (of 255)          canvas          difference",
              file=sys.stderr)
        for mode, light, (x, y), traced, canvas, _ in rows:
            print(f"{mode:>4} {light:>5} ({x:>3},{y:>3})  "
                  f"{' '.join(f'{t:6.2f}' for t in traced)}   {' '.join(f'{c:3d}' for c in canvas)}"
                  f"   {max(abs(t - c) for t, c in zip(traced, canvas)):.2f}", file=sys.stderr)
        # The clock backwards to below 1.5 s of animation, where the square lies before the
        # near plane and nothing of it is drawn, and stopped there.
        b.key("A")
        deadline = time.time() + 5
        while any(panel.screen_pixel(x, y) != (0, 0, 0) for x, y in pixels):
            self.assertLess(time.time(), deadline, "the square did not leave the view")
            time.sleep(0.05)
        b.key("S")
        time.sleep(0.3)
        trace = panel.click(400, 300)
        self.assertEqual(trace["inside"], "false")
        self.assertIn("outside the square", trace["text"])
        self.assertEqual(panel.screen_pixel(400, 300), (0, 0, 0))

    def test_traced_pixels_are_the_canvas_pixels_on_a_high_density_screen(self):
        # 1600 x 1200 buffer pixels under the 800 x 600 window: the pixel a click traces is the
        # buffer's under it, whose inputs the layer's window-to-buffer mapping decided.
        panel = Panel(self, ratio=2)
        b = panel.browser
        self.assertEqual(b.evaluate("(c => [c.width, c.height])(document.getElementById('canvas'))"),
                         [1600, 1200])
        panel.stop_clock()
        for mode in (1, 2, 3):
            panel.shiny(mode)
        for x, y in ((470, 50), (120, 330), (400, 300), (690, 190)):
            trace = panel.click(x, y)
            self.assertEqual(trace["inside"], "true", (x, y))
            traced = [float(c) for c in trace["traced"].split(",")]
            canvas = [int(c) for c in trace["canvas"].split(",")]
            worst = max(abs(t - c) for t, c in zip(traced, canvas))
            self.assertLessEqual(worst, TOLERANCE, (x, y, traced, canvas))

    def test_the_program_shown_is_the_one_es_compiled_and_bound(self):
        panel = Panel(self)
        b = panel.browser
        for mode in range(4):
            if mode:
                panel.shiny(mode)
            with self.subTest(mode=mode):
                shown = b.evaluate("document.getElementById('panel-source').textContent")
                self.assertIn("void main()", shown)
                self.assertEqual(shown, b.evaluate(ES_SOURCE))
                self.assertEqual(shown, panel.setup()["program"]["source"])


    def test_the_switch_sets_the_arithmetic_and_the_trace_follows(self):
        panel = Panel(self)
        b = panel.browser
        panel.stop_clock()
        panel.shiny(1)
        self.assertEqual(panel.setup()["precision"], "float")
        b.evaluate("document.querySelector('#panel-precision input[value=hardware]').click()")
        b.wait_for("document.getElementById('panel').dataset.precision == 'hardware'", 10,
                   "the setup in the hardware's arithmetic")
        setup = panel.setup()
        self.assertEqual(setup["precision"], "hardware")
        self.assertIn("steps of 1/255", setup["program"]["source"])
        self.assertEqual(b.evaluate(ES_SOURCE), setup["program"]["source"])
        self.assertEqual(b.evaluate("document.activeElement.id"), "canvas")
        for x, y in ((470, 50), (400, 300), (610, 540)):
            trace = panel.click(x, y)
            self.assertEqual(trace["inside"], "true", (x, y))
            self.assertEqual(b.evaluate("document.getElementById('panel-trace').dataset"
                                        ".precision"), "hardware")
            traced = [float(c) for c in trace["traced"].split(",")]
            canvas = [int(c) for c in trace["canvas"].split(",")]
            # on steps the model's colour is a whole number of 1/255
            self.assertTrue(all(abs(t - round(t)) < 1e-3 for t in traced), traced)
            self.assertLessEqual(max(abs(t - c) for t, c in zip(traced, canvas)), TOLERANCE,
                                 (x, y, traced, canvas))
        b.evaluate("document.querySelector('#panel-precision input[value=float]').click()")
        b.wait_for("document.getElementById('panel').dataset.precision == 'float'", 10)
        self.assertNotIn("steps of 1/255", panel.setup()["program"]["source"])

    def test_a_word_changed_in_the_vocabulary_is_the_word_the_page_shows(self):
        panel = Panel(self)
        b = panel.browser
        # The words the page is sent are the vocabulary's, as its source spells them ...
        sent = panel.setup()["words"]
        self.assertEqual({(w["gl"], w["word"]) for table in ("registers", "mappings", "usages",
                                                              "scales", "biases", "operations",
                                                              "cullModes")
                          for w in sent[table] if w["word"]},
                         vocabulary_words())
        # ... and what the page shows of them is what it is sent.
        # The words as the emulation sends them, one register's and one mapping's changed.
        b.evaluate("""(i => {
            const text = i.UTF8ToString;
            i.UTF8ToString = (...a) => text(...a).replace('"word":"spare0"', '"word":"scratch0"')
                                                 .replace('"word":"expand({})"', '"word":"widen({})"');
            const panel = window.bumpdemoPanel;
            panel.state.shown = -1;
            panel.hooks.notify('setup');
            return true;
        })(window.bumpdemo.state.instance)""")
        stages = "document.getElementById('panel-stages').textContent"
        b.wait_for(f"{stages}.includes('scratch0')", 10, "the changed word")
        for where in (stages, "document.getElementById('panel-diagram').textContent"):
            with self.subTest(where=where):
                shown = b.evaluate(where)
                self.assertIn("scratch0", shown)
                self.assertNotIn("spare0", shown)
        self.assertIn("widen(tex0.rgb)", b.evaluate(stages))
        self.assertNotIn("expand(", b.evaluate(stages))

    def test_the_texture_shader_stages_show_beside_the_diagram_when_on_and_the_trace_follows(self):
        panel = Panel(self)
        b = panel.browser
        panel.stop_clock()
        stages = "document.getElementById('panel-shaders')"
        setup = panel.setup()
        ops = {w["word"]: w["value"] for w in setup["words"]["operations"]}
        roles = setup["words"]["roles"]

        def changed(action):
            """Runs `action` (JavaScript) and waits for the setup the next frame draws with."""
            serial = panel.setup()["serial"]
            b.evaluate(action)
            b.wait_for(f"window.bumpdemoPanel.state.setup.serial > {serial}", 10, action)
            return panel.setup()

        def pick(unit, word):
            return changed(f"""(s => (s.value = '{ops[word]}',
                s.dispatchEvent(new Event('change', {{ bubbles: true }})), true))(
                document.querySelector('#panel-shader-units select[data-unit="{unit}"]'))""")

        def cards():
            return b.evaluate(f"[...{stages}.querySelectorAll('.p-shader')].map(e => "
                              "[+e.dataset.operation, e.dataset.consistent === 'true', "
                              "e.textContent])")

        def traced(x, y):
            trace = panel.click(x, y)
            self.assertEqual(trace["inside"], "true", (x, y))
            rows = b.evaluate("[...document.querySelectorAll('#panel-trace .p-shader-table "
                              "tbody tr')].map(e => +e.dataset.operation)")
            worst = max(abs(float(t) - int(c)) for t, c in
                        zip(trace["traced"].split(","), trace["canvas"].split(",")))
            return rows, worst, trace

        # Off, as the program leaves them: nothing of them shows, in the setup or the trace.
        self.assertFalse(setup["shaders"]["enabled"])
        self.assertTrue(b.evaluate(f"{stages}.hidden"))
        self.assertEqual(traced(400, 300)[0], [])
        ox, oy = panel.canvas_origin()
        picture = b.screenshot((ox, oy, 800, 600)).tobytes()
        # On, every unit as it starts: none, consistent; the square draws black.
        setup = changed("document.getElementById('panel-shaders-on').click()")
        self.assertTrue(setup["shaders"]["enabled"])
        self.assertFalse(b.evaluate(f"{stages}.hidden"))
        self.assertEqual([c[:2] for c in cards()], [[roles["none"], True]] * 4)
        # The program's picture through the stages; then the green and blue of the normal map
        # looking the colour up on unit 1, the trace against the canvas.
        pick(0, "texture_2d")
        pick(1, "texture_2d")
        time.sleep(0.3)  # frames drawn with it on the screen
        self.assertEqual(b.screenshot((ox, oy, 800, 600)).tobytes(), picture,
                         "2D lookups through the stages draw the program's picture")
        setup = pick(1, "dependent_gb")
        self.assertEqual([u["operation"] for u in setup["shaders"]["units"]],
                         [ops["texture_2d"], ops["dependent_gb"], ops["none"], ops["none"]])
        shown = cards()
        self.assertEqual([c[:2] for c in shown[:2]], [[ops["texture_2d"], True],
                                                      [ops["dependent_gb"], True]])
        self.assertIn("dependent_gb", shown[1][2])
        self.assertIn("previous input tex0", shown[1][2])
        for x, y in ((470, 50), (400, 300), (610, 540)):
            rows, worst, _ = traced(x, y)
            self.assertEqual(rows, [ops["texture_2d"], ops["dependent_gb"], ops["none"],
                                    ops["none"]])
            self.assertLessEqual(worst, TOLERANCE, (x, y))
        # The same on the hardware's steps: the registers the stages give become bytes.
        b.evaluate("document.querySelector('#panel-precision input[value=hardware]').click()")
        b.wait_for("document.getElementById('panel').dataset.precision == 'hardware'", 10)
        rows, worst, trace = traced(400, 300)
        self.assertEqual(len(rows), 4)
        self.assertLessEqual(worst, TOLERANCE)
        self.assertTrue(all(abs(float(t) - round(float(t))) < 1e-3
                            for t in trace["traced"].split(",")), trace["traced"])
        b.evaluate("document.querySelector('#panel-precision input[value=float]').click()")
        b.wait_for("document.getElementById('panel').dataset.precision == 'float'", 10)
        # What a unit's operation reads shows with it: the cull modes of a cull fragment stage
        # (set as a program sets them), an offset's matrix (inconsistent over an RGBA texel).
        CULL_MODES, OFFSET_MATRIX, LESS, GEQUAL = 0x86E0, 0x86E1, 0x0201, 0x0206
        pick(2, "cull_fragment")
        setup = changed(f"window.bumpdemo.state.instance._InspectSetTextureShader(2, {CULL_MODES},"
                        f" {LESS}, {GEQUAL}, {GEQUAL}, {GEQUAL})")
        self.assertEqual(setup["shaders"]["units"][2]["cull"], [LESS, GEQUAL, GEQUAL, GEQUAL])
        self.assertIn("keeps s < 0, t >= 0, r >= 0, q >= 0", cards()[2][2])
        pick(3, "offset_2d")
        setup = changed(f"window.bumpdemo.state.instance._InspectSetTextureShader(3, "
                        f"{OFFSET_MATRIX}, 0.5, 0, 0, 0.25)")
        self.assertEqual(cards()[3][:2], [ops["offset_2d"], False])
        self.assertIn("offset matrix (0.500 0.000 0.000 0.250)", cards()[3][2])
        # Unit 2's s is 0 everywhere: s < 0 culls the whole square, the canvas shows black.
        rows, _, trace = traced(400, 300)
        self.assertEqual(b.evaluate("document.getElementById('panel-trace').dataset.culled"),
                         "true")
        self.assertEqual(trace["canvas"], "0,0,0")
        self.assertIn("discards the fragment", trace["text"])
        # A value GL refuses is refused with GL's error, and changes nothing.
        PREVIOUS = roles["previousInput"]
        self.assertEqual(b.evaluate(f"window.bumpdemo.state.instance._InspectSetTextureShader("
                                    f"1, {PREVIOUS}, {TEX1}, 0, 0, 0)"), 0x0502)
        # Off again: hidden, the trace without them, the picture the program's.
        setup = changed("document.getElementById('panel-shaders-on').click()")
        self.assertFalse(setup["shaders"]["enabled"])
        self.assertTrue(b.evaluate(f"{stages}.hidden"))
        rows, worst, _ = traced(400, 300)
        self.assertEqual(rows, [])
        self.assertLessEqual(worst, TOLERANCE)
        self.assertEqual(b.evaluate("document.activeElement.id"), "canvas")


# The vocabulary's words, as host/combiners/Vocabulary.cpp spells them: its entries begin
# {GL value, "GL name", "word", ...
VOCABULARY = os.path.join(os.path.dirname(__file__), "..", "..", "host", "combiners",
                          "Vocabulary.cpp")
PAGE_SCRIPTS = [os.path.join(os.path.dirname(__file__), "..", "..", "host", "web", "page", name)
                for name in ("panel.js", "diagram.js")]


def vocabulary_words():
    """(GL name, word) of every entry of the vocabulary with a word."""
    with open(VOCABULARY) as f:
        source = f.read()
    return {(gl, word) for gl, word in
            re.findall(r'\{GL_[A-Z0-9_ +]+,\s+"(GL_\w+)",\s+"([^"]+)"', source)}


class PageKeepsNoWordsTest(unittest.TestCase):
    """The page names registers, mappings, scales and biases only as the setup it is sent
    does: neither of its scripts holds a GL value, a GL name or a word of the vocabulary."""

    def test_the_page_scripts_hold_no_word_of_their_own(self):
        words = vocabulary_words()
        self.assertGreater(len(words), 30, "the vocabulary's entries were not found")
        for path in PAGE_SCRIPTS:
            with open(path) as f:
                script = f.read()
            with self.subTest(script=os.path.basename(path)):
                self.assertIsNone(re.search(r"0x[0-9a-fA-F]{3,}", script))
                for gl, word in words:
                    if word in ("rgb", "a", "b"):
                        continue  # the usages' words are also the portions' names
                    stem = word.replace("{}", "").strip("()-")
                    for literal in {word, stem}:
                        if not re.search("[a-z]", literal):
                            continue  # "{}", "-{}": no word to keep
                        for quote in "'\"`":
                            self.assertFalse(quote + literal + quote in script, (gl, literal))
                    self.assertFalse(gl in script, gl)


def save_screenshot(path):
    """The panel, whole, in shiny mode 3 with a pixel traced, as a small PNG (the README's)."""
    import base64
    import io
    from PIL import Image

    class Holder(unittest.TestCase):
        def runTest(self):
            pass

    holder = Holder()
    try:
        panel = Panel(holder)
        panel.stop_clock()
        for mode in (1, 2, 3):
            panel.shiny(mode)
        panel.click(610, 540)
        x, y, w, h = panel.browser.evaluate(
            "(r => [r.x + scrollX, r.y + scrollY, r.width, r.height])("
            "document.getElementById('panel').getBoundingClientRect())")
        data = panel.browser.call("Page.captureScreenshot", format="png",
                                  captureBeyondViewport=True,
                                  clip={"x": x, "y": y, "width": w, "height": h, "scale": 1})
        image = Image.open(io.BytesIO(base64.b64decode(data["data"]))).convert("RGB")
        image.quantize(64).save(path, optimize=True)
    finally:
        holder.doCleanups()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True, help="the built page (build-web/site)")
    parser.add_argument("--screenshot", help="instead of testing, save the panel in shiny mode 3 "
                                             "here (PNG)")
    ARGS, rest = parser.parse_known_args()
    if ARGS.screenshot:
        save_screenshot(ARGS.screenshot)
        sys.exit(0)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
