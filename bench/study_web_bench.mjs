// Times the study store's dueIds and recordAnswer over 20,000 cards in headless
// Debian Chromium: bundles the store with vite, loads it into a blank page with
// a stand-in bridge, and prints the median and worst of many runs.
//   node bench/study_web_bench.mjs
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const { build } = await import(pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href)
const { chromium } = await import(pathToFileURL(join(ui, 'node_modules/playwright-core/index.mjs')).href)

const entry = `
import { createPinia, setActivePinia } from 'pinia'
import { addDays, localDate } from ${JSON.stringify(join(ui, 'lib/dates.ts'))}
import { useStudyStore } from ${JSON.stringify(join(ui, 'stores/study.ts'))}

const CARDS = 20000
function time(fn, runs) {
  const t = []
  for (let i = 0; i < runs; i++) {
    const s = performance.now()
    fn(i)
    t.push(performance.now() - s)
  }
  const mean = t.reduce((a, b) => a + b, 0) / runs
  t.sort((a, b) => a - b)
  return { mean, median: t[runs >> 1], p95: t[Math.floor(runs * 0.95)], max: t[runs - 1] }
}
export async function run() {
  const today = localDate()
  const cards = {}
  for (let i = 0; i < CARDS; i++) {
    const due = addDays(today, ((i * 7919) % 400) - 200)
    cards['w' + i] = { due, interval: 3, ease: 2.5, reps: 2, lapses: 0, last: addDays(due, -3) }
  }
  const snapshot = { words: [], tombstones: [], history: [], days: {}, cards, corrections: [], talks: [], meta: {} }
  window.__fw.snapshot = snapshot
  setActivePinia(createPinia())
  const study = useStudyStore()
  await study.load()
  const days = [today, addDays(today, 1)]
  const all = { ...study.cards }
  const copies = Array.from({ length: 30 }, () => ({ ...all }))
  let n = 0
  // How fast this machine is: 10 million additions.
  const loop = time(() => { let x = 0; for (let i = 0; i < 1e7; i++) x += i; if (x < 0) throw 0 }, 5)
  return {
    loop,
    due: study.dueIds.length,
    dueIdsNewDay: time((i) => { study.today = days[i % 2]; study.dueIds.length }, 200),
    recordAnswerThenDueIds: time(() => { study.recordAnswer('w' + (n++ % CARDS), n % 3 !== 0); study.dueIds.length }, 200),
    recordAnswerAlone: time(() => study.recordAnswer('w' + (n++ % CARDS), true), 2000),
    dueIdsAfterReplace: time((i) => { study.adoptCards(copies[i]); study.dueIds.length }, 30),
  }
}
`

const out = await build({
  root: ui,
  configFile: false,
  logLevel: 'error',
  // Library builds leave this to the host; the page has no process object.
  define: { 'process.env.NODE_ENV': '"production"' },
  plugins: [
    {
      name: 'bench-entry',
      enforce: 'pre',
      resolveId: (id) => (id.endsWith('virtual:study-bench') ? '\0study-bench' : null),
      load: (id) => (id === '\0study-bench' ? entry : null),
    },
  ],
  build: {
    write: false,
    minify: true,
    lib: { entry: 'virtual:study-bench', formats: ['iife'], name: 'StudyBench', fileName: 'bench' },
  },
})
const code = (Array.isArray(out) ? out[0] : out).output[0].code
if (process.env.DUMP) (await import("node:fs")).writeFileSync(process.env.DUMP, code)

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] })
try {
  const page = await browser.newPage()
  page.on('pageerror', (e) => console.error('page error:', e.message))
  // A real origin: blank pages have no local storage, which the libraries probe.
  await page.route('http://bench.localhost/', (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><html><body></body></html>' }),
  )
  await page.goto('http://bench.localhost/')
  // The bridge must exist before the modules load: the store then takes the app's path.
  await page.evaluate(() => {
    window.__fw = {
      invoke: async (command) => (command === 'db_snapshot' ? window.__fw.snapshot : null),
    }
  })
  await page.addScriptTag({ content: code })
  const result = await page.evaluate(() => window.StudyBench.run())
  const fmt = (r) => `mean ${r.mean.toFixed(3)} ms, median ${r.median.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms, max ${r.max.toFixed(2)} ms`
  console.log(`chromium ${browser.version()}, 20000 cards, ${result.due} due; 1e7 additions take ${result.loop.median.toFixed(1)} ms here`)
  console.log(`dueIds recomputed (a new day):        ${fmt(result.dueIdsNewDay)}`)
  console.log(`recordAnswer, then dueIds:            ${fmt(result.recordAnswerThenDueIds)}`)
  console.log(`recordAnswer alone:                   ${fmt(result.recordAnswerAlone)}`)
  console.log(`dueIds after replacing the card map:  ${fmt(result.dueIdsAfterReplace)}`)
} finally {
  await browser.close()
}
