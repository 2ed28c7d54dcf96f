#!/usr/bin/env node
// The town people's cost per frame in Debian's Chromium: the crowd update plus the
// people projection of walk mode, and the draw calls the people add.
//   node bench/people_web.mjs
import { startHarness } from '../ui/browser-tests/harness.mjs'

const BUDGET = { updateMs: 2, peopleCalls: 40 }

async function measure(h, city) {
  const page = await h.open({ hash: `#/dev/town?city=${city}&phase=day`, width: 1320, height: 840, storage: { 'tv.zoom': '1' } })
  try {
    await page.waitForFunction(() => window.__town?.frames >= 2, null, { timeout: 180_000 })
    return await page.evaluate(() => {
      const s = window.__town.scene
      s.renderer.setAnimationLoop(null)
      s.enterWalk({ x: s.kit.start[0], z: s.kit.start[1], yaw: Math.PI })
      const r = s.renderer
      const calls = () => {
        r.info.autoReset = false
        r.info.reset()
        r.render(s.scene, s.camera)
        const n = r.info.render.calls
        r.info.autoReset = true
        return n
      }
      const all = calls()
      s.crowd.group.visible = false
      s.standers.group.visible = false
      const none = calls()
      s.crowd.group.visible = true
      s.standers.group.visible = true
      const frame = (t) => {
        s.crowd.update(1 / 60, t)
        s.standers.pose(t)
        s.walkFrame(1 / 60)
      }
      for (let i = 0; i < 60; i++) frame(i / 60)
      const n = 600
      const t0 = performance.now()
      for (let i = 0; i < n; i++) frame(1 + i / 60)
      const ms = (performance.now() - t0) / n
      return { walkers: s.crowd.walkers.length, standers: s.standers.list.length, updateMs: +ms.toFixed(3), peopleCalls: all - none }
    })
  } finally {
    await page.context().close()
  }
}

const h = await startHarness({ devRoutes: true })
let ok = true
try {
  for (const city of ['town', 'koto']) {
    const m = await measure(h, city)
    const over = Object.entries(BUDGET).filter(([k, v]) => m[k] > v)
    if (over.length) ok = false
    console.log(city, JSON.stringify(m), over.length ? `OVER ${over.map(([k]) => k).join(', ')}` : 'within budget')
  }
} finally {
  await h.close()
}
process.exit(ok ? 0 : 1)
