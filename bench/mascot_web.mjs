#!/usr/bin/env node
// Frame cost of the mascot sheet (six characters in twelve moods, all animated)
// in Debian's Chromium. Chromium runs these transform and opacity animations on
// the compositor, so the cost sits in three places, each measured here:
//  1. as shown (nothing but the figures on the page): a trace gives the frames
//     presented, the display compositor's drawing time per frame and the
//     renderer main thread's time beside them; long-animation-frame entries
//     and the browser's task counters agree with the trace;
//  2. main thread blocked: frames still presented show the figures move
//     without it;
//  3. with a requestAnimationFrame loop running (as a page drawing its own
//     canvas or level meter would): every frame is then a main-thread frame,
//     and each one also updates every running animation there.
// 1 and 3 are measured for 0, 2, 12, 36 and 72 figures, for the cost per figure.
//   node bench/mascot_web.mjs [seconds]
import { loadavg } from 'node:os'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const require = createRequire(join(ui, 'package.json'))
const { chromium } = require('playwright-core')
const { buildSheet, openSheet } = await import(join(ui, 'testing/mascotSheet.mjs'))

const seconds = Number(process.argv[2] ?? 5)
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : '–')
const quantile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * p))] : NaN
}
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ')

async function traced(cdp, during) {
  const events = []
  const collect = (d) => events.push(...d.value)
  cdp.on('Tracing.dataCollected', collect)
  const done = new Promise((ok) => cdp.once('Tracing.tracingComplete', ok))
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['benchmark', 'cc', 'viz', 'toplevel', 'disabled-by-default-devtools.timeline.frame'] },
    transferMode: 'ReportEvents',
  })
  await during()
  await cdp.send('Tracing.end')
  await done
  cdp.off('Tracing.dataCollected', collect)
  return events
}

/** Presented frames of the page and the renderer main thread's tasks, from a trace. */
function frames(events) {
  const threads = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]))
  const mainKey = [...threads].find(([, n]) => n === 'CrRendererMain')?.[0]
  const renderer = mainKey && Number(mainKey.split(':')[0])
  const begins = events.filter((e) => e.name === 'PipelineReporter' && e.ph === 'b' && e.pid === renderer)
  const presented = begins.filter((e) => e.args?.frame_reporter?.state === 'STATE_PRESENTED_ALL')
  const times = presented.map((e) => e.ts / 1000).sort((a, b) => a - b)
  const gaps = times.slice(1).map((t, i) => t - times[i])
  const tasks = events.filter((e) => e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && `${e.pid}:${e.tid}` === mainKey)
  return {
    presented: presented.length,
    dropped: begins.filter((e) => e.args?.frame_reporter?.state === 'STATE_DROPPED').length,
    onMain: presented.filter((e) => e.args.frame_reporter.has_main_animation).length,
    gaps,
    tasks,
    mainMs: tasks.reduce((s, e) => s + e.dur / 1000, 0),
    draws: events.filter((e) => e.ph === 'X' && e.name === 'Display::DrawAndSwap').map((e) => e.dur / 1000),
    span: times.length > 1 ? times.at(-1) - times[0] : 0,
  }
}

const sheet = await buildSheet()
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true })
try {
  const page = await openSheet(browser, sheet, { part: 'full' })
  page.on('pageerror', (e) => console.error('page error:', e.message))
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  const loop = await page.evaluate(() => {
    const s = performance.now()
    let x = 0
    for (let i = 0; i < 1e7; i++) x += i
    return x < 0 ? 0 : performance.now() - s
  })
  const shown = await page.evaluate(() => {
    const r = document.querySelector('.sheet').getBoundingClientRect()
    return {
      figures: document.querySelectorAll('svg.mascot').length,
      animations: document.getAnimations().length,
      fits: r.right <= innerWidth && r.bottom <= innerHeight,
      box: `${Math.round(r.width)} × ${Math.round(r.height)} in ${innerWidth} × ${innerHeight}`,
    }
  })
  console.log(`chromium ${browser.version()}, load ${load()}, 1e7 additions take ${loop.toFixed(0)} ms here`)
  console.log(`${shown.figures} figures, ${shown.animations} running animations; sheet ${shown.box}: ${shown.fits ? 'all on screen' : 'NOT all on screen'}`)
  // let the first frames and the glyphs settle before counting
  await page.waitForTimeout(1500)

  /** Shows only the first `count` figures of the sheet. */
  const showFirst = (count) =>
    page.evaluate((k) => document.querySelectorAll('.sheet .cell').forEach((c, i) => (c.style.display = i < k ? '' : 'none')), count)

  async function asShown() {
    await page.evaluate(() => {
      window.__loaf = []
      window.__loafObs = new PerformanceObserver((l) => window.__loaf.push(...l.getEntries().map((e) => e.duration)))
      window.__loafObs.observe({ type: 'long-animation-frame', buffered: false })
    })
    const m0 = await metrics()
    const f = frames(await traced(cdp, () => page.waitForTimeout(seconds * 1000)))
    const m1 = await metrics()
    const loaf = await page.evaluate(() => (window.__loafObs.disconnect(), window.__loaf))
    return { ...f, loaf, taskMs: (m1.TaskDuration - m0.TaskDuration) * 1000, recalcs: m1.RecalcStyleCount - m0.RecalcStyleCount }
  }

  async function withFrameLoop() {
    const before = await metrics()
    const r = await page.evaluate(async (t) => {
      const gaps = []
      const long = []
      const obs = new PerformanceObserver((l) => long.push(...l.getEntries().map((e) => e.duration)))
      obs.observe({ type: 'long-animation-frame', buffered: false })
      await new Promise((ok) => {
        let last = 0
        const end = performance.now() + t
        const step = (now) => {
          if (last) gaps.push(now - last)
          last = now
          if (now < end) requestAnimationFrame(step)
          else ok()
        }
        requestAnimationFrame(step)
      })
      obs.disconnect()
      return { gaps, long }
    }, seconds * 1000)
    const after = await metrics()
    const per = (k) => ((after[k] - before[k]) * 1000) / r.gaps.length
    return { ...r, task: per('TaskDuration'), style: per('RecalcStyleDuration'), layout: per('LayoutDuration') }
  }

  const rows = []
  for (const count of [0, 2, 12, 36, 72]) {
    await showFirst(count)
    // the newly shown figures are drawn and rastered before counting starts
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))))
    await page.waitForTimeout(3000)
    const animations = await page.evaluate(() => document.getAnimations().length)
    const a = await asShown()
    const b = await withFrameLoop()
    rows.push({ count, a, b })
    console.log(`\n${count} figures, ${animations} running animations (load ${load()}):`)
    console.log(
      `  1. as shown, ${seconds} s: ${a.presented} frames presented (${a.span ? ((a.presented * 1000) / a.span).toFixed(0) : 0} per s), ${a.dropped} dropped, ${a.onMain} with main-thread animation; ` +
        `gap median ${ms(quantile(a.gaps, 0.5))}, p95 ${ms(quantile(a.gaps, 0.95))}`,
    )
    console.log(
      `     main thread ${a.presented ? `${(a.mainMs / a.presented).toFixed(2)} ms per frame` : `${ms(a.mainMs)} in all, no frame needed`} (trace; busiest task ${ms(Math.max(0, ...a.tasks.map((e) => e.dur / 1000)))}), ` +
        `counters ${ms(a.taskMs)} in all, ${a.recalcs} style recalcs, ${a.loaf.length} long animation frames`,
    )
    console.log(`     display compositor drawing per frame: median ${ms(quantile(a.draws, 0.5))}, p95 ${ms(quantile(a.draws, 0.95))}`)
    console.log(
      `  3. with a frame loop: gap median ${ms(quantile(b.gaps, 0.5))}, p95 ${ms(quantile(b.gaps, 0.95))}; ` +
        `main thread per frame ${ms(b.task)} (style ${ms(b.style)}, layout ${ms(b.layout)}); ${b.long.length} long animation frames`,
    )
  }
  const slope = (pick, from, to) => (pick(to) - pick(from)) / (to.count - from.count)
  const [none, two, twelve] = rows
  const drawing = (r) => quantile(r.a.draws, 0.5)
  console.log(
    `\nper figure: compositor drawing ${slope(drawing, twelve, rows.at(-1)).toFixed(2)} ms (12 → 72 figures); ` +
      `main thread with a frame loop ${slope((r) => r.b.task, none, two).toFixed(2)} ms (0 → 2), ${slope((r) => r.b.task, none, rows.at(-1)).toFixed(2)} ms (0 → 72)`,
  )

  // 2. the main thread blocked, all figures shown
  const blockMs = 2000
  const blocked = frames(
    await traced(cdp, () =>
      page.evaluate((t) => {
        const end = performance.now() + t
        while (performance.now() < end);
      }, blockMs),
    ),
  )
  console.log(`2. main thread blocked for ${blockMs} ms with 72 figures: ${blocked.presented} frames presented meanwhile, gap median ${ms(quantile(blocked.gaps, 0.5))}`)
} finally {
  await browser.close()
}
