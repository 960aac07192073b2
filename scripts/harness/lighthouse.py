"""The page auditor (Lighthouse, tools/web's npm package) run against a served page with
Debian's Chromium (WebGL 2 on SwiftShader, as the tests' own browser). The auditor starts that
browser and ends it itself."""
import json
import os
import subprocess
import tempfile

from harness.browser import CHROMIUM

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLI = os.path.join(ROOT, "tools", "web", "node_modules", "lighthouse", "cli", "index.js")
CHROME_FLAGS = ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                "--ignore-gpu-blocklist", "--no-first-run", "--disable-extensions"]


def available():
    return os.path.exists(CLI)


def audit(url, categories, desktop=False, timeout=300):
    """The report (Lighthouse's JSON result) of one run: mobile settings (a phone's screen,
    4x CPU slowdown and a slow 4G link, simulated) unless `desktop`."""
    flags = list(CHROME_FLAGS)
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    with tempfile.TemporaryDirectory(prefix="bumpdemo-lighthouse-") as directory:
        out = os.path.join(directory, "report.json")
        command = ["node", CLI, url, "--output=json", f"--output-path={out}", "--quiet",
                   f"--chrome-path={CHROMIUM}", f"--chrome-flags={' '.join(flags)}",
                   f"--only-categories={','.join(categories)}", "--max-wait-for-load=60000"]
        if desktop:
            command.append("--preset=desktop")
        result = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                                env=dict(os.environ, TMPDIR=directory))
        if result.returncode != 0 or not os.path.exists(out):
            raise RuntimeError(f"lighthouse failed ({result.returncode}): "
                               f"{result.stderr.strip()[-2000:]}")
        with open(out) as f:
            return json.load(f)


def scores(report):
    """Each category's score, 0 to 100."""
    return {key: round(100 * c["score"]) if c["score"] is not None else None
            for key, c in report["categories"].items()}


def failed_audits(report, category):
    """The audits of a category that count and did not pass, with their titles."""
    out = []
    for ref in report["categories"][category]["auditRefs"]:
        audit_ = report["audits"][ref["id"]]
        if ref.get("weight", 0) > 0 and audit_["score"] is not None and audit_["score"] < 1:
            out.append(f"{ref['id']}: {audit_['title']}")
    return out
