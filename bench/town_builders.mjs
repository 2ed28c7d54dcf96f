#!/usr/bin/env node
// Draw calls and triangles of every place as the scene holds it (merged), and the
// time each city takes to its first frame, in Debian's Chromium.
//   node bench/town_builders.mjs
import { startHarness } from '../ui/browser-tests/harness.mjs'

const h = await startHarness({ devRoutes: true })
try {
  for (const city of ['town', 'koto']) {
    const page = await h.open({ hash: `#/dev/town?city=${city}&phase=day`, width: 640, height: 400, storage: { 'tv.zoom': '1' } })
    await page.waitForFunction(() => window.__town?.frames >= 2, null, { timeout: 300_000 })
    const out = await page.evaluate(() => {
      const dev = window.__town
      const rows = dev.scene.buildings.map((b) => {
        let calls = 0
        let tris = 0
        b.group.traverse((o) => {
          if (!o.isMesh) return
          calls++
          const g = o.geometry
          tris += (g.index ? g.index.count : g.getAttribute('position').count) / 3
        })
        return { key: b.key, calls, tris }
      })
      return { firstFrameMs: Math.round(dev.firstFrameMs), rows }
    })
    console.log(`${city}: first frame ${out.firstFrameMs} ms`)
    for (const r of out.rows) console.log(`  ${r.key.padEnd(11)} ${String(r.calls).padStart(4)} calls ${String(r.tris).padStart(7)} triangles`)
    await page.context().close()
  }
} finally {
  await h.close()
}
