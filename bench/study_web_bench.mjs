// Times the study store's dueIds and recordAnswer over 20,000 cards in headless
// Debian Chromium, with a stand-in bridge, and prints the median and worst of many runs.
//   node bench/study_web_bench.mjs
import { formatTimes as fmt, runInChromium, uiModule } from './chromium_page.mjs'

const entry = `
import { createPinia, setActivePinia } from 'pinia'
import { addDays, localDate } from ${uiModule('lib/dates.ts')}
import { useStudyStore } from ${uiModule('stores/study.ts')}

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

const { version, result } = await runInChromium(entry, () => {
  window.__fw = {
    invoke: async (command) => (command === 'db_snapshot' ? window.__fw.snapshot : null),
  }
})
console.log(`chromium ${version}, 20000 cards, ${result.due} due; 1e7 additions take ${result.loop.median.toFixed(1)} ms here`)
console.log(`dueIds recomputed (a new day):        ${fmt(result.dueIdsNewDay)}`)
console.log(`recordAnswer, then dueIds:            ${fmt(result.recordAnswerThenDueIds)}`)
console.log(`recordAnswer alone:                   ${fmt(result.recordAnswerAlone)}`)
console.log(`dueIds after replacing the card map:  ${fmt(result.dueIdsAfterReplace)}`)
