"""The learner's data at 1,000, 20,000 and 100,000 words (one card each), in the
real program's page (WebKitGTK): seeding through db_write, db_snapshot through
invoke, the lexicon and study stores ready after a reload, then the lexicon
store's edits in WebKitGTK's JavaScript engine.

    python3 e2e/run_e2e.py bench/lexicon_webkit.py build/tavelo
"""

import statistics

import harness  # noqa: F401  (the runner passes an App)

SIZES = (1_000, 20_000, 100_000)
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
# counts from the navigation's start.
READY = """
const [done] = arguments;
const stores = () => document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia._s;
const check = () => {
  const s = stores();
  const lexicon = s && s.get('lexicon');
  const study = s && s.get('study');
  if (lexicon && study && lexicon.status === 'ready' && study.ready) done({ms: performance.now(), words: lexicon.words.length});
  else setTimeout(check, 0);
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
        for _ in range(RUNS):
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
        print(f"webkit: {n} words + {n} cards: db_write seeding {seed['ms']:.0f} ms; db_snapshot through invoke "
              f"median {median(snaps):.0f} ms (max {max(snaps):.0f}); lexicon and study stores ready after a reload "
              f"median {median(ready):.0f} ms (max {max(ready):.0f}) over {RUNS} runs", flush=True)
        # The store's own figures, in a store of the bundle's, reading the same database.
        app.script(bundle)
        for f in app.script_async(FIGURES, 20, n):
            assert "error" not in f, f
            print(f"webkit: {f['name']}: median {f['medianMs']:.1f} ms, max {f['maxMs']:.1f} ms over {f['runs']} runs",
                  flush=True)
