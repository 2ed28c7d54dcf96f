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
    // first entry of each room: build plus the first two frames with it in view
    const keys = await page.evaluate(() => {
      const s = window.__town.scene
      s.mode = 'walk'
      for (const c of s.scene.children) if (!c.isLight) c.visible = false
      return s.buildings.map((b) => b.key).filter((k) => !s.rooms.has(k) && s.kit.builders[k] && !['park', 'shrine', 'yuenchi', 'otera', 'ichiba', 'ashiyu', 'ennichi', 'jinrikisha', 'inari', 'chikurin', 'teien', 'funa'].includes(k))
    })
    for (const key of keys) {
      const r = await page.evaluate(async (k) => {
        const s = window.__town.scene
        for (const x of s.rooms.values()) x.group.removeFromParent()
        const t0 = performance.now()
        const room = s.room(k)
        const built = performance.now() - t0
        s.scene.add(room.group)
        s.camera.position.set(0.4, 1.7, room.d / 2 - 0.3)
        s.camera.lookAt(0, 1.1, -room.d / 2)
        const n = window.__town.frames
        await new Promise((ok) => {
          const tick = () => (window.__town.frames >= n + 2 ? ok() : requestAnimationFrame(tick))
          tick()
        })
        let calls = 0
        let tris = 0
        room.group.traverse((o) => {
          if (!o.isMesh) return
          calls++
          tris += (o.geometry.index ? o.geometry.index.count : o.geometry.getAttribute('position').count) / 3
        })
        return { built: Math.round(built), entry: Math.round(performance.now() - t0), calls, tris }
      }, key)
      console.log(`  room ${key.padEnd(11)} ${String(r.calls).padStart(4)} calls ${String(r.tris).padStart(7)} triangles  build ${r.built} ms, first entry ${r.entry} ms`)
    }
    await page.context().close()
  }
} finally {
  await h.close()
}
