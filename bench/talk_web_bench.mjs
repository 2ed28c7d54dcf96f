// Times one save of a long talk (200 rows) through the talk store in headless
// Debian Chromium: the store's work, the write queue and the bridge's JSON
// text of the whole transcripts document, i.e. the page's main-thread share.
//   node bench/talk_web_bench.mjs
import { formatTimes as fmt, runInChromium, uiModule } from './chromium_page.mjs'

const entry = `
import { createPinia, setActivePinia } from 'pinia'
import { useTalkStore } from ${uiModule('stores/talk.ts')}

const gram = (i) => ({ state: 'ready', error: '', data: {
  parts: Array.from({ length: 8 }, (_, k) => ({ ja: '部分' + k, kana: 'ぶぶん', role: '名詞', zh: '部分' + i })),
  points: [{ k: '〜ましょう', v: '邀約對方一起做某件事，動詞ます形去ます加ましょう。' }] } })
const row = (i) => i % 2 === 0
  ? { kind: 'ai', ruby: [[{ t: '駅', r: 'えき' }, { t: 'まで' }, { t: '行', r: 'い' }, { t: 'きましょう。' }], [{ t: '第' + i + '句です！' }]],
      text: '駅まで行きましょう。第' + i + '句です！', zh: '我們去車站吧。這是第' + i + '句！', showZh: i % 4 === 0, gram: i % 6 === 0 ? gram(i) : { state: 'idle', data: null, error: '' } }
  : { kind: 'me', segs: [['ja', 'はい、'], ['zh', '第' + i + '句'], ['ja', 'に行きたいです']], fbState: 'ready', fbError: '', prev: '駅まで行きましょう。',
      fb: { verdict: 'ok', said: 'はい、第' + i + '句に行きたいです', corrected: 'はい、駅に行きたいです', natural: 'うん、行こう！',
            note: '中文的部分可以說「駅」，語氣也可以更輕鬆一點。', zh: [{ zh: '第' + i + '句', ja: '駅' }] },
      gram: i % 10 === 1 ? gram(i) : { state: 'idle', data: null, error: '' } }
const transcript = (turns) => ({ rows: Array.from({ length: turns }, (_, i) => row(i)), done: [0, 1], used: ['駅'],
  sugs: [{ ja: 'はい、行きましょう', zh: '好，走吧' }], ended: false, sel: turns - 1, responseMs: Array(turns >> 1).fill(3200),
  turns: [], evaluation: null, recorded: false, remembered: 0, at: Date.now(), free: false })
const scenario = (id) => ({ id, createdAt: 1, request: 'r', level: 'N5', register: 'polite', title: 't', summary: 's', place: 'p',
  role: { name: '和子さん', gender: 'f', desc: 'd' }, you: 'y', goals: ['a', 'b', 'c'], targets: ['駅'], twist: '', dialect: 'standard' })

function time(fn, runs) {
  return (async () => {
    const t = []
    for (let i = 0; i < runs; i++) t.push(await fn(i))
    t.sort((a, b) => a - b)
    const mean = t.reduce((a, b) => a + b, 0) / runs
    return { mean, median: t[runs >> 1], p95: t[Math.floor(runs * 0.95)], max: t[runs - 1] }
  })()
}

export async function run() {
  setActivePinia(createPinia())
  const talk = useTalkStore()
  await talk.load()
  // The saves that follow a new line, each a transcript one row longer.
  const saves = (others) => {
    for (let k = 0; k < others; k++) {
      talk.use(scenario('other' + k))
      talk.keepTranscript('other' + k, transcript(40))
    }
    talk.use(scenario('long'))
    const base = transcript(200)
    return time(async (i) => {
      // 200 and 201 rows in turn: every save follows a new line
      const next = { ...base, rows: i % 2 ? base.rows : [...base.rows, row(200)] }
      window.__fw.wrote = null
      const t0 = performance.now()
      talk.keepTranscript('long', next)
      await window.__fw.written()
      return performance.now() - t0
    }, 200)
  }
  const bytes = () => window.__fw.lastBytes
  const alone = await saves(0)
  const aloneBytes = bytes()
  const withOthers = await saves(11)
  return { alone, aloneBytes, withOthers, withOthersBytes: bytes() }
}
`

// Stands in for the app's bridge: the same JSON text of the arguments, then
// an answer without a round trip (that time is the native side's).
const { version, result: r } = await runInChromium(entry, () => {
  const empty = { words: [], tombstones: [], history: [], days: {}, cards: {}, corrections: [], talks: [], meta: {} }
  let done = () => {}
  window.__fw = {
    lastBytes: 0,
    written: () => new Promise((resolve) => (done = resolve)),
    invoke: async (command, args) => {
      if (command === 'db_snapshot') return empty
      const body = JSON.stringify(args === undefined ? {} : args)
      window.__fw.lastBytes = body.length
      done()
      return null
    },
  }
})
console.log(`chromium ${version}: keepTranscript of a new line up to the bridge's JSON text, 200 runs`)
console.log(`one talk of 200 rows (${(r.aloneBytes / 1024).toFixed(0)} KiB sent):            ${fmt(r.alone)}`)
console.log(`same, with 11 more talks of 40 rows (${(r.withOthersBytes / 1024).toFixed(0)} KiB): ${fmt(r.withOthers)}`)
