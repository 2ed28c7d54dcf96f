// Times the practice suggestions, the report's statistics and the first render
// of the report page over a year of study days, 20,000 cards and 200 talk
// reports, in headless Debian Chromium, and prints the median and worst of many runs.
//   node bench/report_web_bench.mjs
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'
import { formatTimes as fmt, runInChromium, ui, uiModule } from './chromium_page.mjs'

const { default: vue } = await import(pathToFileURL(join(ui, 'node_modules/@vitejs/plugin-vue/dist/index.mjs')).href)

const entry = `
import { createApp, defineComponent, h, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { RouterView, createMemoryHistory } from 'vue-router'
import { localDate } from ${uiModule('lib/dates.ts')}
import * as r from ${uiModule('lib/recommend.ts')}
import { modeName } from ${uiModule('data/practice.ts')}
import { studyYear } from ${uiModule('testing/studyYear.ts')}
import { seedStores } from ${uiModule('testing/pageStores.ts')}
import { createAppRouter } from ${uiModule('router.ts')}

function time(fn, runs) {
  const t = []
  for (let i = 0; i < runs; i++) {
    const s = performance.now()
    fn(i)
    t.push(performance.now() - s)
  }
  return summary(t)
}
function summary(t) {
  const mean = t.reduce((a, b) => a + b, 0) / t.length
  t.sort((a, b) => a - b)
  return { mean, median: t[t.length >> 1], p95: t[Math.floor(t.length * 0.95)], max: t[t.length - 1] }
}

export async function run() {
  const today = localDate()
  const year = studyYear(today, { words: 20000, reports: 200, corrections: 50 })
  // a study day every day of the year, every word reviewed: 20,000 cards
  for (let back = 1; back <= 365; back++) {
    const d = new Date(); d.setDate(d.getDate() - back)
    year.days[localDate(d)] ??= { items: 3, right: 2, talks: 0 }
  }
  year.words.forEach((w, i) => {
    year.cards[w.id] ??= { due: today, interval: i % 40, ease: 2.5, reps: 2, lapses: 0, last: today }
  })
  const ctx = { today, days: year.days, cards: year.cards, corrections: year.corrections, practice: year.practice,
    reports: year.reports, words: year.words.map((w) => ({ id: w.id, level: w.level })) }
  const due = Object.values(ctx.cards).filter((c) => c.due <= today).length

  const recommend = time(() => r.recommendPractice(ctx, { due, level: 'N4' }), 300)
  const todayPlan = time(() => r.recommendPractice(ctx, { due, level: 'N4', count: 16, exclude: ['quiz'] }), 300)
  const stats = time(() => {
    for (const p of ['week']) {
      r.periodSummary(ctx, p); r.modeStats(ctx, p); r.levelStats(ctx, p); r.talkStats(ctx, p)
    }
    r.yearHeat(ctx); r.vocabByLevel(ctx); r.dueForecast(ctx); r.weeklyAccuracy(ctx)
    r.reviewFingerprint(ctx); r.reviewFacts(ctx, 'N4', modeName)
    r.recommendPractice(ctx, { due, level: 'N4' })
  }, 100)

  // the page: a fresh app each run, from mount to the first rendered frame of the DOM
  const Host = defineComponent(() => () => [h('header', { id: 'toolbar' }), h(RouterView)])
  const renders = []
  for (let i = 0; i < 25; i++) {
    const pinia = seedStores({ ...year, level: 'N4' })
    setActivePinia(pinia)
    const router = createAppRouter(createMemoryHistory())
    await router.push('/report')
    await router.isReady()
    const el = document.createElement('div')
    document.body.appendChild(el)
    const app = createApp(Host)
    app.use(pinia).use(router)
    const s = performance.now()
    app.mount(el)
    await nextTick()
    const cells = el.querySelectorAll('.heat.year > span').length
    renders.push(performance.now() - s)
    if (cells !== 371) throw new Error('report not rendered: ' + cells)
    app.unmount()
    el.remove()
  }
  return { due, cards: Object.keys(ctx.cards).length, days: Object.keys(ctx.days).length, recommend, todayPlan, stats, render: summary(renders) }
}
`

const { version, result } = await runInChromium(
  entry,
  () => {
    window.__fw = { invoke: async () => null }
  },
  { plugins: [vue()] },
)
console.log(`chromium ${version}, ${result.days} study days, ${result.cards} cards (${result.due} due), 200 reports`)
console.log(`recommendPractice (3 picks):            ${fmt(result.recommend)}`)
console.log(`recommendPractice (today, 16, no quiz): ${fmt(result.todayPlan)}`)
console.log(`the report's statistics, all at once:   ${fmt(result.stats)}`)
console.log(`report page, mount to first render:     ${fmt(result.render)}`)
