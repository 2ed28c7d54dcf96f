#!/usr/bin/env python3
"""What very large calls cost the real program's window: answer times and the
longest block of the main loop (FW_LOOP_WATCH) around each.

    python3 bench/main_loop_bench.py BINARY [BINARY_TO_COMPARE]

Each case runs REPEAT times in a fresh program under its own Xvfb display and
D-Bus session (through e2e/run_e2e.py); the median is printed. A program
built without the loop watch shows answer times only.
  - a 50 MiB study document stored (db_write);
  - then 4 snapshots of the now large record sent together with 10 hide_quick;
  - a 50 MiB raw body and a body just above the 64 MiB limit.
"""

import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "e2e", "run_e2e.py")
REPEAT = int(os.environ.get("BENCH_REPEAT", "3"))
MIB = 1 << 20

CASES = [
    ("store 50 MiB document", """
        const t0 = performance.now();
        window.__fw.invoke('db_write', {writes: [{kind: 'setMeta', key: 'big', value: 'x'.repeat(50 << 20)}]})
          .then(() => done({ms: performance.now() - t0}), e => done({ms: -1, error: String(e)}));"""),
    ("4 snapshots + 10 hide_quick", """
        const calls = [];
        for (let i = 0; i < 14; i++) {
          const name = i % 7 === 0 || i % 7 === 3 ? 'db_snapshot' : 'hide_quick';
          const t0 = performance.now();
          calls.push(window.__fw.invoke(name).then(() => [name, performance.now() - t0]));
        }
        Promise.all(calls).then(r => done({
          quick: Math.max(...r.filter(x => x[0] === 'hide_quick').map(x => x[1])),
          ms: Math.max(...r.filter(x => x[0] === 'db_snapshot').map(x => x[1]))}));"""),
    ("50 MiB raw body", """
        const t0 = performance.now();
        fetch('app://localhost/__ipc/stt_transcribe', {method: 'POST',
              headers: {'content-type': 'application/octet-stream'}, body: new Uint8Array(50 << 20)})
          .then(r => r.text()).then(() => done({ms: performance.now() - t0}));"""),
    ("64 MiB + 1 refused", """
        const t0 = performance.now();
        fetch('app://localhost/__ipc/db_write', {method: 'POST', body: 'x'.repeat((64 << 20) + 1)})
          .then(r => r.text()).then(t => done({ms: performance.now() - t0, text: t}));"""),
]


def blocks(app, since):
    with open(app.log_path, "rb") as f:
        f.seek(since)
        text = f.read().decode("utf-8", "replace")
    return [int(m) for m in re.findall(r"fw: main loop blocked for (\d+) ms", text)]


def test_bench(app):
    app.stop()
    app.env["FW_LOOP_WATCH"] = "1"
    app.start()
    app._request("POST", f"/session/{app.session}/timeouts", {"script": 300000})
    time.sleep(1.0)  # let start-up settle
    for name, body in CASES:
        since = os.path.getsize(app.log_path)
        r = app.script_async("const done = arguments[0];" + body)
        time.sleep(0.3)
        worst = max(blocks(app, since), default=None)
        extra = f" quick={r['quick']:.0f}" if "quick" in r else ""
        print(f"bench|{name}|{r['ms']:.0f}|{'-' if worst is None else worst}|{extra}", flush=True)


def run(binary):
    results = {}
    for _ in range(REPEAT):
        out = subprocess.run([sys.executable, RUNNER, os.path.abspath(__file__), binary], capture_output=True,
                             text=True, timeout=600).stdout
        for line in out.splitlines():
            if line.startswith("bench|"):
                _, name, ms, block, extra = line.split("|")
                results.setdefault(name, []).append((float(ms), None if block == "-" else int(block),
                                                      float(extra.split("=")[1]) if extra else None))
    return results


def median(xs):
    xs = [x for x in xs if x is not None]
    return f"{statistics.median(xs):.0f}" if xs else "-"


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for binary in argv[1:]:
        print(f"{binary} (median of {REPEAT})")
        print(f"  {'case':32} {'answer ms':>10} {'longest block ms':>17} {'hide_quick ms':>14}")
        for name, rows in run(binary).items():
            print(f"  {name:32} {median([r[0] for r in rows]):>10} {median([r[1] for r in rows]):>17} "
                  f"{median([r[2] for r in rows]):>14}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
