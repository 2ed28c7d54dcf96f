#!/usr/bin/env node
// The people page's relation map and the lobby's city switch in Debian's
// Chromium: time to draw a whole city's map with every resident met, and the
// WebGL memory and live contexts after switching the lobby's city ten times.
//   node bench/lobby_web.mjs
import { readFileSync } from 'node:fs'
import { sceneOfPage, startHarness } from '../ui/browser-tests/harness.mjs'

const BUDGET = { mapMs: 50 }
const now = Date.now()
// every resident met often enough for every relation to be drawn
const ids = [...readFileSync(new URL('../ui/data/residents.ts', import.meta.url), 'utf8').matchAll(/^  resident\('([a-z0-9_]+)'/gm)].map((m) => m[1])
const memories = Object.fromEntries(
  ids.map((id) => [id, { meetings: 6, lastAt: now, name: '', facts: [], last: '', promises: [] }]),
)
const storage = { 'tv.zoom': '1', 'tv.devdb.v1': JSON.stringify({ meta: { dictSchema: 2, memories, scenarios: [] } }) }

// Counts WebGL contexts made and lost, before any page script runs.
function trackContexts() {
  const made = []
  const get = HTMLCanvasElement.prototype.getContext
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    const ctx = get.call(this, kind, ...rest)
    if (ctx && /webgl/.test(kind) && !made.some((m) => m.ctx === ctx)) {
      made.push({ ctx })
    }
    return ctx
  }
  window.__liveContexts = () => made.filter((m) => !m.ctx.isContextLost()).length
}

const h = await startHarness()
let failed = false
try {
  // relation map
  const page = await h.open({ hash: '#/people', width: 1320, height: 840, storage: { ...storage, 'tv.peopleView': 'map' } })
  await page.waitForSelector('.rm-svg')
  const times = { town: [], koto: [] }
  for (let i = 0; i < 12; i++) {
    for (const [city, label, box] of [['koto', '古都', '0 0 1134 1204.5'], ['town', '小鎮', '0 0 1134 1287']]) {
      const ms = await page.evaluate(async ([label, box]) => {
        const b = [...document.querySelectorAll('.pp-cities button')].find((x) => x.textContent === label)
        const t0 = performance.now()
        b.click()
        // Vue patches in a microtask; the drawing is done when its layout is
        await Promise.resolve()
        await new Promise((ok) => setTimeout(ok, 0))
        if (!document.querySelector(`.rm-svg[viewBox="${box}"]`)) throw new Error('map not drawn')
        document.querySelector('.rm-svg').getBBox()
        return performance.now() - t0
      }, [label, box])
      if (i >= 2) times[city].push(ms)
    }
  }
  for (const [city, list] of Object.entries(times)) {
    list.sort((a, b) => a - b)
    const median = list[list.length >> 1]
    console.log(`relation map ${city}: median ${median.toFixed(1)} ms, max ${list.at(-1).toFixed(1)} ms (budget ${BUDGET.mapMs} ms median)`)
    if (median > BUDGET.mapMs) failed = true
  }
  await page.context().close()

  // lobby city switches
  const context = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
  await context.addInitScript((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v)
  }, storage)
  await context.addInitScript(trackContexts)
  const lobby = await context.newPage()
  lobby.setDefaultTimeout(180_000)
  await lobby.goto(h.base + '#/talk')
  const ready = async () => {
    await lobby.waitForFunction(`(${sceneOfPage})() !== null`, null, { timeout: 180_000 })
    return lobby.evaluate(`(() => { const s = (${sceneOfPage})(); const m = s.renderer.info.memory; return { city: document.querySelector('.lb-cities button.on').textContent, geometries: m.geometries, textures: m.textures, live: window.__liveContexts() } })()`)
  }
  const base = { town: await ready(), koto: null }
  const seen = []
  for (let i = 0; i < 10; i++) {
    const label = i % 2 === 0 ? '古都' : '小鎮'
    await lobby.click(`.lb-cities button:has-text("${label}")`)
    await lobby.waitForFunction((l) => document.querySelector('.lb-cities button.on')?.textContent === l, label)
    const m = await ready()
    seen.push(m)
    if (label === '古都' && !base.koto) base.koto = m
  }
  const last = seen.at(-1)
  const firstSame = base[last.city === '古都' ? 'koto' : 'town']
  console.log(`lobby city switch x10: baseline town ${JSON.stringify(base.town)}, koto ${JSON.stringify(base.koto)}`)
  console.log(`  after: ${JSON.stringify(last)}; live contexts ${seen.map((s) => s.live).join(',')}`)
  if (last.geometries !== firstSame.geometries || last.textures !== firstSame.textures || seen.some((s) => s.live !== 1)) failed = true
  await context.close()
} finally {
  await h.close()
}
console.log(failed ? 'OVER BUDGET' : 'within budget')
process.exit(failed ? 1 : 0)
