"""Where the time of a large db_snapshot goes in the real window (WebKitGTK), at
20,000 and 100,000 words (one card each): the call until its answer's headers
arrive (the native snapshot, packing it, and our scheme handler), the body read as
text as the bridge reads it (WebKit's loader carrying the bytes to the page,
inflated there when packed), and JSON.parse of it. Beside
it, the same text read through a Response made in the page, which no scheme
handler touches: what WebKit's body reading costs by itself; and the record
taken in parts, each parsed as it lands.

    python3 e2e/run_e2e.py bench/snapshot_transport_webkit.py build/tavelo
"""

import statistics

import harness  # noqa: F401  (the runner passes an App)

SIZES = (20_000, 100_000)
RUNS = 7

SEED = """
const [n, done] = arguments;
const words = window.lexiconBench.bigLexicon(n);
const cards = window.lexiconBench.cardsForAll(words);
const writes = [{kind: 'replaceLexicon', words, tombstones: [], cards, clearHistory: true}];
window.__fw.invoke('db_write', {writes}).then(() => done({}), (e) => done({error: String(e)}));
"""

# The page's clock ticks in whole milliseconds; the figures are large enough.
PROBE = """
const [done] = arguments;
(async () => {
  const t0 = performance.now();
  const res = await fetch('app://localhost/__ipc/db_snapshot', {method: 'POST', body: '{}',
                                                                headers: {'Content-Type': 'application/json',
                                                                          'X-Fw-Accept-Packed': 'deflate-raw'}});
  const t1 = performance.now();
  const packed = res.headers.get('X-Fw-Packed') === 'deflate-raw';
  const text = packed ? await new Response(res.body.pipeThrough(new DecompressionStream('deflate-raw'))).text()
                      : await res.text();
  const t2 = performance.now();
  const value = JSON.parse(text);
  const t3 = performance.now();
  const local = await new Response(text).text();
  const t4 = performance.now();
  return {headers: t1 - t0, body: t2 - t1, parse: t3 - t2, local: t4 - t3, chars: text.length,
          packed, words: value.words.length, same: local.length === text.length};
})().then(done, (e) => done({error: String(e)}));
"""

# The record in parts as the page shell takes it: split, three parts asked for
# at once and one more as each lands; each part parsed by the bridge on arrival.
PARTS = """
const [done] = arguments;
(async () => {
  const t0 = performance.now();
  const {token} = await window.__fw.invoke('db_snapshot', {split: true});
  const t1 = performance.now();
  let first = null, parts = 0, words = 0;
  const asked = [];
  const ask = () => asked.push(window.__fw.invoke('db_snapshot', {token, part: asked.length}));
  for (let i = 0; i < 3; i++) ask();
  for (let i = 0; ; i++) {
    const part = await asked[i];
    if (part === null) break;
    first ??= performance.now() - t0;
    parts++;
    words += (part.words || []).length;
    ask();
  }
  await Promise.allSettled(asked);
  return {token: t1 - t0, first, all: performance.now() - t0, parts, words};
})().then(done, (e) => done({error: String(e)}));
"""


def test_snapshot_transport(app):
    app.timeout = 900
    app._request("POST", f"/session/{app.session}/timeouts", {"script": 900_000})
    bundle = harness.web_bundle("testing/lexiconWebkitPage.ts", "lexiconWebkit") + "\nreturn null"
    for n in SIZES:
        app.script(bundle)
        seed = app.script_async(SEED, n)
        assert "error" not in seed, seed
        runs = []
        for _ in range(RUNS):
            r = app.script_async(PROBE)
            assert "error" not in r and r["words"] == n and r["same"], r
            runs.append(r)
        med = {k: statistics.median(r[k] for r in runs) for k in ("headers", "body", "parse", "local")}
        print(f"webkit: db_snapshot of {n} words + {n} cards, {runs[0]['chars'] / 1e6:.1f} M characters "
              f"({'packed' if runs[0]['packed'] else 'as text'}), medians of {RUNS}: until headers {med['headers']:.0f} ms, "
              f"body to text {med['body']:.0f} ms, JSON.parse {med['parse']:.0f} ms; "
              f"the same text through an in-page Response {med['local']:.0f} ms", flush=True)
        parts = []
        for _ in range(RUNS):
            r = app.script_async(PARTS)
            assert "error" not in r and r["words"] == n, r
            parts.append(r)
        med = {k: statistics.median(r[k] for r in parts) for k in ("token", "first", "all")}
        print(f"webkit: db_snapshot of {n} words + {n} cards in {parts[0]['parts']} parts, medians of {RUNS}: "
              f"token {med['token']:.0f} ms, first part parsed {med['first']:.0f} ms, "
              f"every part parsed {med['all']:.0f} ms", flush=True)
