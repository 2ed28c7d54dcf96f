"""The learner's data at 1,000, 20,000 and 100,000 words (one card each), in the
real program's page (WebKitGTK): seeding through db_write, db_snapshot through
invoke, the lexicon and study stores ready after a reload (with the first
frame, the longest frame and task in the second after it, and the page's own
named spans), then the lexicon store's edits in WebKitGTK's JavaScript engine.
LEXICON_BENCH_TIMELINE=1 also prints the last load's spans in time order.

    python3 e2e/run_e2e.py bench/lexicon_webkit.py build/tavelo
"""

import os
import statistics

import harness  # noqa: F401  (the runner passes an App)

# LEXICON_BENCH_SIZES=100000 picks sizes; LEXICON_BENCH_FIGURES=0 leaves out the store's figures.
SIZES = tuple(int(x) for x in os.environ.get("LEXICON_BENCH_SIZES", "1000,20000,100000").split(","))
FIGURES_TOO = os.environ.get("LEXICON_BENCH_FIGURES", "1") != "0"
RUNS = 5

SEED = """
const [n, done] = arguments;
const words = window.lexiconBench.bigLexicon(n);
const cards = window.lexiconBench.cardsForAll(words);
const writes = [{kind: 'replaceLexicon', words, tombstones: [], cards, clearHistory: true},
  {kind: 'setMeta', key: 'dictSchema', value: 2}, {kind: 'setMeta', key: 'dictSyncedAt', value: 1}];
const t0 = performance.now();
window.__fw.invoke('db_write', {writes}).then(() => done({ms: performance.now() - t0}), (e) => done({error: String(e)}));
"""

SNAPSHOT = """
const [done] = arguments;
const t0 = performance.now();
window.__fw.invoke('db_snapshot').then((s) => done({ms: performance.now() - t0, words: s.words.length}),
  (e) => done({error: String(e)}));
"""

# Started right after a reload, before the stores finish: performance.now()
# counts from the navigation's start. Beside the moment both stores are ready
# it notes the first frame after it, the longest frame and the longest task
# (the longest wait between two polls) in the second after it, and the
# page's own named spans.
READY = """
const [done] = arguments;
const stores = () => document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia._s;
const after = 1000;
let ready = null, words = 0, firstFrame = null, longestFrame = 0, longestTask = 0, longestTaskEnd = 0, lastPoll = performance.now(), lastFrame = null;
const finish = () => done({ms: ready, words, firstFrame, longestFrame, longestTask, longestTaskEnd,
  spans: performance.getEntriesByType('measure').map((m) => [m.name, m.startTime, m.duration])});
const frame = () => {
  const now = performance.now();
  if (ready !== null) {
    if (firstFrame === null) firstFrame = now - ready;
    if (lastFrame !== null) longestFrame = Math.max(longestFrame, now - lastFrame);
    lastFrame = now;
  }
  if (ready === null || now < ready + after) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
const check = () => {
  const now = performance.now();
  if (ready !== null && now - lastPoll > longestTask) {
    longestTask = now - lastPoll;
    longestTaskEnd = now;
  }
  lastPoll = now;
  if (ready === null) {
    const s = stores();
    const lexicon = s && s.get('lexicon');
    const study = s && s.get('study');
    if (lexicon && study && lexicon.status === 'ready' && study.ready) {
      ready = now;
      words = lexicon.words.length;
    }
  }
  if (ready === null || now < ready + after) setTimeout(check, 0);
  else setTimeout(finish, 50);
};
check();
"""

FIGURES = """
const [runs, total, done] = arguments;
window.lexiconBench.lexiconFigures(runs, total, true).then(done, (e) => done([{error: String(e)}]));
"""


def median(xs):
    return statistics.median(xs)


def test_lexicon_webkit(app):
    app.timeout = 900
    app._request("POST", f"/session/{app.session}/timeouts", {"script": 900_000})
    bundle = harness.web_bundle("testing/lexiconWebkitPage.ts", "lexiconWebkit") + "\nreturn null"
    print("webkit: seeding through db_write, db_snapshot through invoke, stores ready after a reload", flush=True)
    for n in SIZES:
        app.script(bundle)
        seed = app.script_async(SEED, n)
        assert "error" not in seed, seed
        snaps = []
        ready = []
        first_frames = []
        frames = []
        tasks = []
        spans = {}
        for run in range(RUNS):
            s = app.script_async(SNAPSHOT)
            assert "error" not in s and s["words"] == n, s
            snaps.append(s["ms"])
            # The reload returns before the old page is gone: wait for the new one.
            app.script("window.__oldPage = true; location.reload(); return null")
            app.wait_for(lambda: app.script("return !window.__oldPage && !!document.querySelector('#app')"),
                         timeout=60, what="the reloaded page")
            r = app.script_async(READY)
            assert r["words"] == n, r
            ready.append(r["ms"])
            first_frames.append(r["firstFrame"] if r["firstFrame"] is not None else float("nan"))
            frames.append(r["longestFrame"])
            tasks.append(r["longestTask"])
            for name, start, ms in r["spans"]:
                per_run = spans.setdefault(name, [[] for _ in range(RUNS)])
                per_run[run].append((start, ms))
        print(f"webkit: {n} words + {n} cards: db_write seeding {seed['ms']:.0f} ms; db_snapshot through invoke "
              f"median {median(snaps):.0f} ms (max {max(snaps):.0f}); lexicon and study stores ready after a reload "
              f"median {median(ready):.0f} ms (max {max(ready):.0f}) over {RUNS} runs", flush=True)
        print(f"webkit: {n} words: after ready, first frame median {median(first_frames):.0f} ms "
              f"(max {max(first_frames):.0f}); in the second after it the longest frame median {median(frames):.0f} ms "
              f"(max {max(frames):.0f}), the longest task median {median(tasks):.0f} ms (max {max(tasks):.0f})", flush=True)
        for name, per_run in spans.items():
            seen = [r for r in per_run if r]
            print(f"webkit: {n} words: span {name}: {median([len(r) for r in seen]):g} a load, in all median "
                  f"{median([sum(ms for _, ms in r) for r in seen]):.0f} ms, the first from median "
                  f"{median([r[0][0] for r in seen]):.0f} ms for median {median([r[0][1] for r in seen]):.0f} ms",
                  flush=True)
        if os.environ.get("LEXICON_BENCH_TIMELINE"):
            print(f"webkit: last load: ready at {r['ms']:.0f} ms, its longest task after it ended at "
                  f"{r['longestTaskEnd']:.0f} ms", flush=True)
            print("webkit: last load's spans: " + "; ".join(f"{name} {start:.0f}+{ms:.0f}" for name, start, ms in
                                                          sorted(r["spans"], key=lambda x: x[1])), flush=True)
        if not FIGURES_TOO:
            continue
        # The store's own figures, in a store of the bundle's, reading the same database.
        app.script(bundle)
        for f in app.script_async(FIGURES, 20, n):
            assert "error" not in f, f
            print(f"webkit: {f['name']}: median {f['medianMs']:.1f} ms, max {f['maxMs']:.1f} ms over {f['runs']} runs",
                  flush=True)
