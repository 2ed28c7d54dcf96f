"""Times, in the real program's page (WebKitGTK), the main-thread share of saving a
long talk: the talk store's copy, the write queue and the bridge's JSON text and
request, for a transcript of 200 rows alone and beside 11 shorter talks, and of 400 rows.

    python3 e2e/run_e2e.py bench/talk_save_webkit.py build/tavelo

The database's answers are left out (the page answers db_write itself), so
what is timed is the page's own work up to the request leaving it.
"""

import harness  # noqa: F401  (the runner passes an App)

MEASURE = """
const [others, runs, size, done] = arguments;
const talk = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('talk');
const gram = (i) => ({state: 'ready', error: '', data: {
  parts: Array.from({length: 8}, (_, k) => ({ja: '部分' + k, kana: 'ぶぶん', role: '名詞', zh: '部分' + i})),
  points: [{k: '〜ましょう', v: '邀約對方一起做某件事，動詞ます形去ます加ましょう。'}]}});
const row = (i) => i % 2 === 0
  ? {kind: 'ai', ruby: [[{t: '駅', r: 'えき'}, {t: 'まで'}, {t: '行', r: 'い'}, {t: 'きましょう。'}], [{t: '第' + i + '句です！'}]],
     text: '駅まで行きましょう。第' + i + '句です！', zh: '我們去車站吧。這是第' + i + '句！', showZh: i % 4 === 0,
     gram: i % 6 === 0 ? gram(i) : {state: 'idle', data: null, error: ''}}
  : {kind: 'me', segs: [['ja', 'はい、'], ['zh', '第' + i + '句'], ['ja', 'に行きたいです']], fbState: 'ready', fbError: '',
     prev: '駅まで行きましょう。', fb: {verdict: 'ok', said: 'はい、第' + i + '句に行きたいです', corrected: 'はい、駅に行きたいです',
     natural: 'うん、行こう！', note: '中文的部分可以說「駅」，語氣也可以更輕鬆一點。', zh: [{zh: '第' + i + '句', ja: '駅'}]},
     gram: i % 10 === 1 ? gram(i) : {state: 'idle', data: null, error: ''}};
const transcript = (turns) => ({rows: Array.from({length: turns}, (_, i) => row(i)), done: [0, 1], used: ['駅'],
  sugs: [{ja: 'はい、行きましょう', zh: '好，走吧'}], ended: false, sel: turns - 1, responseMs: Array(turns >> 1).fill(3200),
  turns: [], evaluation: null, recorded: false, remembered: 0, at: Date.now(), free: false});
const scenario = (id) => ({id, createdAt: 1, request: 'r', level: 'N5', register: 'polite', title: 't', summary: 's', place: 'p',
  role: {name: '和子さん', gender: 'f', desc: 'd'}, you: 'y', goals: ['a', 'b', 'c'], targets: ['駅'], twist: '', dialect: 'standard'});
(async () => {
  for (let k = 0; k < others; k++) {
    talk.use(scenario('other' + k));
    talk.keepTranscript('other' + k, transcript(40));
  }
  talk.use(scenario('long'));
  const base = transcript(size);
  const next = [base, {...base, rows: [...base.rows, row(size)]}];
  // The database's answer is left out: db_write requests are answered here at
  // once, so each save's own work is measured and no save waits on another.
  const realFetch = window.fetch;
  let writes = 0;
  window.fetch = (url, init) => String(url).includes('/__ipc/db_write')
    ? (writes++, Promise.resolve(new Response('null', {headers: {'Content-Type': 'application/json'}})))
    : realFetch(url, init);
  const settle = async () => { for (let j = 0; j < 8; j++) await Promise.resolve(); };
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  // Every save follows a new line (size and size + 1 rows in turn), so each goes out at once.
  // The clock ticks in whole milliseconds; with a task between saves its phase
  // is random, so the mean of many readings is still the true mean.
  let total = 0;
  const before = writes;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    talk.keepTranscript('long', next[i % 2]);
    await settle();
    total += performance.now() - t0;
    while (writes - before < i + 1) await nextTask();
    await nextTask();
  }
  window.fetch = realFetch;
  const perSave = total / runs;
  const t1 = performance.now();
  for (let i = 0; i < runs; i++) await settle();
  const idle = (performance.now() - t1) / runs;
  done({perSave, idle, bytes: JSON.stringify(talk.transcripts).length});
})().catch((e) => done({error: String(e)}));
"""


def test_save_timing(app):
    app.wait_for(lambda: app.script(
        "return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('talk').ready"),
        what="the talk store to load")
    for size, others in ((200, 0), (400, 0), (200, 11)):
        r = app.script_async(MEASURE, others, 200, size)
        assert "error" not in r, r
        print(f"webkit: save after a new line, {size}-row talk + {others} talks of 40 rows "
              f"({r['bytes'] / 1024:.0f} KiB): {r['perSave'] - r['idle']:.2f} ms per save (mean of 200)", flush=True)
