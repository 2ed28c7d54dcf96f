#!/usr/bin/env python3
"""Runs the framework benchmarks side by side and prints each as a ratio.

    python3 bench/run_bench.py [BUILD_DIR]

- asset serving: the app scheme's lookup of the largest asset vs decoding its stream alone;
- invoke round trip (small JSON, 1 MiB raw reply) vs a bare fetch of the same scheme in the same webview
  carrying the same request (a POST with the JSON body); a bare GET is shown beside it;
- start to first page painted: tavelo vs a plain WebKitGTK window loading the same page from a custom scheme.

The desktop parts run inside their own Xvfb display and D-Bus session with a temporary HOME.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def outer(build):
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp", "dbus-run-session", "--",
           sys.executable, os.path.abspath(__file__), "--inner", build]
    return subprocess.run(cmd, timeout=900).returncode


def first_paint_seconds(cmd, env, timeout=60):
    """Seconds from spawning cmd to its 'fw: first paint' line; the process is then ended."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    try:
        deadline = t0 + timeout
        for line in p.stderr:
            if b"fw: first paint" in line:
                return time.monotonic() - t0
            if time.monotonic() > deadline:
                break
        raise RuntimeError(f"{cmd[0]} reported no first paint")
    finally:
        os.killpg(p.pid, 15)
        try:
            p.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, 9)
            p.wait()
        # Let the single-instance name and the web processes go before the next start.
        time.sleep(0.2)


def inner(build):
    home = tempfile.mkdtemp(prefix="tavelo-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", NO_AT_BRIDGE="1")
    results = {}
    try:
        assets = json.loads(subprocess.run([f"{build}/bench/assets_bench"], capture_output=True, check=True,
                                           timeout=300).stdout)
        results["asset serve vs bare decode"] = (assets["serve_ms"], assets["decode_ms"], assets["asset"])

        runs = []
        for _ in range(3):
            out = subprocess.run([f"{build}/e2e/fw_probe", "--bench"], env=env, capture_output=True, timeout=300)
            runs.append(json.loads(out.stdout.decode().strip().splitlines()[-1]))
        for key, label in (("small", "invoke small JSON vs bare fetch"), ("mib", "invoke 1 MiB reply vs bare fetch")):
            inv = statistics.median(r[key]["invoke_ms"] for r in runs)
            bare = statistics.median(r[key]["fetch_ms"] for r in runs)
            get = statistics.median(r[key]["get_ms"] for r in runs)
            results[label] = (inv, bare, f"bare POST of the same body; a bare GET takes {get:.3f} ms")

        paint_env = dict(env, FW_REPORT_FIRST_PAINT="1")
        tavelo = [f"{build}/tavelo"]
        bare = [f"{build}/bench/bare_webkit"]
        first_paint_seconds(tavelo, paint_env)  # first start creates the folders: not measured
        first_paint_seconds(bare, paint_env)
        ours, theirs = [], []
        for _ in range(9):
            ours.append(first_paint_seconds(tavelo, paint_env))
            theirs.append(first_paint_seconds(bare, paint_env))
        results["start to first paint vs bare WebKitGTK"] = (statistics.median(ours) * 1000,
                                                             statistics.median(theirs) * 1000, "medians of 9 starts")
    finally:
        shutil.rmtree(home, ignore_errors=True)

    print(f"{'benchmark':42} {'ours ms':>10} {'base ms':>10} {'ratio':>7}")
    for name, (a, b, note) in results.items():
        print(f"{name:42} {a:10.3f} {b:10.3f} {a / b:7.3f}  ({note})")
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2]))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    sys.exit(outer(build))
