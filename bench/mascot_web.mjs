#!/usr/bin/env node
// Frame times of the mascot sheet (six characters in twelve moods, all animated)
// in Debian's Chromium: the gaps between animation frames over a few seconds,
// and the main thread's work per frame (rAF callback to the next frame's start).
//   node bench/mascot_web.mjs [seconds]
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const require = createRequire(join(ui, 'package.json'))
const { chromium } = require('playwright-core')
const { buildSheet, openSheet } = await import(join(ui, 'testing/mascotSheet.mjs'))

const seconds = Number(process.argv[2] ?? 5)
const sheet = await buildSheet()
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true })
try {
  const page = await openSheet(browser, sheet, { part: 'full' })
  page.on('pageerror', (e) => console.error('page error:', e.message))
  // the browser's own count of main-thread work, to divide by the frames seen
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  const loop = await page.evaluate(() => {
    const s = performance.now()
    let x = 0
    for (let i = 0; i < 1e7; i++) x += i
    return x < 0 ? 0 : performance.now() - s
  })
  let before
  await page.exposeFunction('__mark', async () => {
    before = await metrics()
  })
  const r = await page.evaluate(async (ms) => {
    const mount = performance.now()
    window.showSheet('full', 'light')
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)))
    const mountMs = performance.now() - mount
    await window.__mark()
    const gaps = []
    const long = []
    const obs = new PerformanceObserver((l) => long.push(...l.getEntries().map((e) => e.duration)))
    try {
      obs.observe({ type: 'long-animation-frame', buffered: false })
    } catch {}
    await new Promise((ok) => {
      let last = 0
      const end = performance.now() + ms
      const step = (t) => {
        if (last) gaps.push(t - last)
        last = t
        if (t < end) requestAnimationFrame(step)
        else ok()
      }
      requestAnimationFrame(step)
    })
    obs.disconnect()
    gaps.sort((a, b) => a - b)
    const q = (p) => gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * p))]
    return {
      figures: document.querySelectorAll('svg.mascot').length,
      animations: document.getAnimations().length,
      mountMs,
      frames: gaps.length,
      median: q(0.5),
      p95: q(0.95),
      max: gaps[gaps.length - 1],
      long,
    }
  }, seconds * 1000)
  const after = await metrics()
  const per = (k) => ((after[k] - before[k]) * 1000) / r.frames
  console.log(`chromium ${browser.version()}: ${r.figures} figures, ${r.animations} running animations`)
  console.log(`mount and first frame: ${r.mountMs.toFixed(1)} ms`)
  console.log(`frame gaps over ${seconds} s (${r.frames} frames): median ${r.median.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms, max ${r.max.toFixed(1)} ms`)
  console.log(`main-thread work per frame: ${per('TaskDuration').toFixed(1)} ms (style ${per('RecalcStyleDuration').toFixed(1)} ms, layout ${per('LayoutDuration').toFixed(1)} ms); 1e7 additions take ${loop.toFixed(0)} ms here`)
  console.log(`long animation frames (over 50 ms): ${r.long.length}${r.long.length ? ', longest ' + Math.max(...r.long).toFixed(0) + ' ms' : ''}`)
} finally {
  await browser.close()
}
