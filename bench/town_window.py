#!/usr/bin/env python3
"""The town scene in the real window (WebKitGTK, software GL under Xvfb): time from
construction to the first frame of each city, and the idle frame pacing.

    python3 bench/town_window.py [BUILD_DIR]

The scene module comes from a UI build served on loopback and is loaded into the
program's own page, so the figures are those of the program's webview. Software GL
under Xvfb says nothing about real machines; the pacing floor (31.3 ms) must hold.
"""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.join(HERE, "..", "ui")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

BUDGET_FIRST_FRAME_MS = 10000
BUDGET_IDLE_GAP_MS = 31.3

MEASURE = """
const [url, city, done] = arguments;
(async () => {
  const { TownScene } = await import(url);
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;z-index:99';
  document.body.appendChild(host);
  const stamps = [];
  const t0 = performance.now();
  const scene = new TownScene(host, { hover() {}, pick() {}, tags: () => stamps.push(performance.now()) }, city);
  scene.setPhase('night');
  while (stamps.length < 1) await new Promise((ok) => requestAnimationFrame(ok));
  const first = stamps[0] - t0;
  await new Promise((ok) => setTimeout(ok, 1500));
  const from = stamps.length;
  while (stamps.length < from + 21) await new Promise((ok) => requestAnimationFrame(ok));
  const gaps = stamps.slice(from + 1).map((t, i) => t - stamps[from + i]).sort((a, b) => a - b);
  const size = [host.clientWidth, host.clientHeight];
  scene.dispose();
  host.remove();
  done({ first, min: gaps[0], median: gaps[gaps.length >> 1], size });
})().catch((e) => done({ error: String(e) }));
"""


LIB_BUILD = """
import { build } from 'vite'
await build({
  configFile: false, logLevel: 'error', define: { 'process.env.NODE_ENV': '"production"' },
  build: { outDir: process.argv[1], emptyOutDir: true, target: 'es2022',
    lib: { entry: 'town/TownScene.ts', formats: ['es'], fileName: () => 'town.js' } },
})
"""


class CorsHandler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()

    def log_message(self, *args):
        pass


def outer(build):
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp", "dbus-run-session", "--",
           sys.executable, os.path.abspath(__file__), "--inner", build]
    return subprocess.run(cmd, timeout=900).returncode


def inner(build):
    import harness

    dist = tempfile.mkdtemp(prefix="town-ui-")
    home = tempfile.mkdtemp(prefix="town-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", NO_AT_BRIDGE="1")
    server = None
    try:
        # the scene module alone, as one file: the app's own entry must not run twice in the page
        subprocess.run(["node", "--input-type=module", "-e", LIB_BUILD, dist], cwd=UI, check=True, timeout=300)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(CorsHandler, directory=dist))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/town.js"
        over = 0
        with harness.App(os.path.join(build, "tavelo"), env=env, timeout=120) as app:
            for city in ("town", "koto"):
                r = app.script_async(MEASURE, url, city)
                if "error" in r:
                    print(f"{city}: {r['error']}")
                    return 1
                bad = r["first"] > BUDGET_FIRST_FRAME_MS or r["min"] < BUDGET_IDLE_GAP_MS
                over += bad
                print(f"{city} ({r['size'][0]} × {r['size'][1]}, night): first frame {r['first']:.0f} ms "
                      f"(budget ≤ {BUDGET_FIRST_FRAME_MS}); idle frames min {r['min']:.1f} ms, "
                      f"median {r['median']:.1f} ms apart (budget ≥ {BUDGET_IDLE_GAP_MS}){'  OVER' if bad else ''}")
        return 1 if over else 0
    finally:
        if server:
            server.shutdown()
        shutil.rmtree(dist, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2]))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    sys.exit(outer(build))
