#!/usr/bin/env node
// The town scene's cost per city in Debian's Chromium (WebGL through SwiftShader):
// draw calls, triangles, programs, texture memory, time to the first frame and
// the idle frame pacing, each held against its budget.
//   node bench/town_web.mjs
// SwiftShader's timings say nothing about real machines; the counts are exact.
import { startHarness } from '../ui/browser-tests/harness.mjs'

// Budgets, set from the first measurement (stand-in buildings at every place)
// with room for the place builders and people still to come.
const BUDGET = {
  sceneCalls: 400, // draw calls of the scene pass in the home view
  frameCalls: 800, // the whole frame: shadows, occlusion normals, scene, full-screen passes
  triangles: 600_000,
  programs: 40,
  textureMiB: 160, // sign pages, ground, sky, shadow map and the composer's buffers
  firstFrameMs: 15_000, // SwiftShader, shared machine
  idleGapMs: 31.3, // smallest gap between idle frames
}

const W = 1320
const H = 840

async function measure(h, city) {
  const page = await h.open({ hash: `#/dev/town?city=${city}&phase=night`, width: W, height: H, storage: { 'tv.zoom': '1' } })
  try {
    await page.waitForFunction(() => window.__town?.frames >= 2, null, { timeout: 180_000 })
    return await page.evaluate(async () => {
      const dev = window.__town
      const s = dev.scene
      const r = s.renderer
      r.info.autoReset = false
      r.info.reset()
      r.render(s.scene, s.camera)
      const scene = { calls: r.info.render.calls, triangles: r.info.render.triangles }
      r.info.reset()
      r.shadowMap.needsUpdate = true
      s.composer.render(0)
      const frame = { calls: r.info.render.calls, triangles: r.info.render.triangles }
      r.info.autoReset = true
      // texture memory: every texture a material of the scene holds, the shadow map and the buffers
      const seen = new Set()
      let bytes = 0
      s.scene.traverse((o) => {
        for (const m of [o.material].flat().filter(Boolean)) {
          for (const t of [m.map, m.emissiveMap]) {
            if (!t || seen.has(t)) continue
            seen.add(t)
            const img = t.image
            bytes += img.width * img.height * 4 * (t.generateMipmaps ? 4 / 3 : 1)
          }
        }
      })
      const sky = s.scene.background.image
      bytes += sky.width * sky.height * 4
      const sm = s.sun.shadow.mapSize
      bytes += sm.x * sm.y * 4
      const c = s.composer
      const targets = [c.renderTarget1, c.renderTarget2, s.gtao.gtaoRenderTarget, s.gtao.pdRenderTarget, s.gtao.normalRenderTarget].filter(Boolean)
      for (const t of targets) bytes += t.width * t.height * (t.texture.type === 1016 ? 8 : 4) + (t.depthTexture ? t.width * t.height * 4 : 0)
      // idle pacing: wait out the wake window, then time twenty frames
      await new Promise((ok) => setTimeout(ok, 1200))
      const times = []
      const start = dev.frames
      while (dev.frames < start + 20) {
        await new Promise((ok) => requestAnimationFrame(ok))
        if (times.length === 0 || dev.frames !== times.at(-1)[0]) times.push([dev.frames, performance.now()])
      }
      const gaps = times.slice(2).map((t, i) => t[1] - times[i + 1][1])
      return {
        sceneCalls: scene.calls,
        frameCalls: frame.calls,
        triangles: scene.triangles,
        programs: r.info.programs.length,
        textures: r.info.memory.textures,
        geometries: r.info.memory.geometries,
        textureMiB: +(bytes / 2 ** 20).toFixed(1),
        atlasPages: s.glow.atlas.length,
        firstFrameMs: Math.round(dev.firstFrameMs),
        idleGapMs: +Math.min(...gaps).toFixed(1),
        idleMedianMs: +gaps.sort((a, b) => a - b)[gaps.length >> 1].toFixed(1),
      }
    })
  } finally {
    await page.context().close()
  }
}

const h = await startHarness({ devRoutes: true })
let over = 0
try {
  for (const city of ['town', 'koto']) {
    const m = await measure(h, city)
    console.log(`${city} (${W} × ${H}, night, orbit home view)`)
    for (const [k, v] of Object.entries(m)) {
      const b = BUDGET[k]
      const bad = b !== undefined && (k === 'idleGapMs' ? v < b : v > b)
      if (bad) over++
      console.log(`  ${k.padEnd(14)} ${String(v).padStart(9)}${b !== undefined ? `   budget ${k === 'idleGapMs' ? '≥' : '≤'} ${b}${bad ? '  OVER' : ''}` : ''}`)
    }
  }
} finally {
  await h.close()
}
process.exit(over ? 1 : 0)
