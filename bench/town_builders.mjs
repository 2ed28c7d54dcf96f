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
    // first entry of each room: its build, then its first frame rendered at once and
    // read back (so the GPU work is in the time), then the next frame the same way; and
    // how many shader programs the entry compiled
    const keys = await page.evaluate(() => {
      window.__town.scene.enterWalk()
      return window.__town.scene.doors.map((d) => d.key)
    })
    for (const key of keys) {
      const r = await page.evaluate(async (k) => {
        const s = window.__town.scene
        const twoFrames = () => {
          const n = window.__town.frames
          return new Promise((ok) => {
            const tick = () => (window.__town.frames >= n + 2 ? ok() : requestAnimationFrame(tick))
            tick()
          })
        }
        const gl = s.renderer.getContext()
        const px = new Uint8Array(4)
        const frame = () => {
          const t = performance.now()
          s.composer.render(0.016)
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px)
          return performance.now() - t
        }
        s.leaveRoom()
        await twoFrames()
        const newest = Math.max(0, ...s.renderer.info.programs.map((p) => p.id))
        let t0 = 0
        for (const phase of ['day', 'dusk', 'night']) {
          s.setPhase(phase)
          t0 = performance.now()
          s.enterRoom(k)
          if (s.room) break
        }
        const built = performance.now() - t0
        const first = frame()
        const next = frame()
        const compiled = s.renderer.info.programs.filter((p) => p.id > newest).length
        await twoFrames()
        let calls = 0
        let tris = 0
        s.room.data.group.traverse((o) => {
          if (!o.isMesh) return
          calls++
          tris += (o.geometry.index ? o.geometry.index.count : o.geometry.getAttribute('position').count) / 3
        })
        return { built: Math.round(built), first: Math.round(first), next: Math.round(next), compiled, calls, tris }
      }, key)
      console.log(`  room ${key.padEnd(11)} ${String(r.calls).padStart(4)} calls ${String(r.tris).padStart(7)} triangles  build ${r.built} ms, first frame ${r.first} ms (${r.compiled} new programs), next ${r.next} ms`)
    }
    await page.context().close()
  }
} finally {
  await h.close()
}
