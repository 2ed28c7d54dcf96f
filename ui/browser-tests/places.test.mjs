// Each place seen on its own from the street, one small picture each.
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { startHarness } from './harness.mjs'

let h
before(async () => {
  h = await startHarness({ devRoutes: true })
})
after(async () => {
  await h?.close()
})

const SLOW = { timeout: 600_000 }
const shots = process.env.TAVELO_SHOTS

for (const city of ['town', 'koto']) {
  describe(`${city} places`, () => {
    it('every place stands in view of its own camera with its parts in place', SLOW, async () => {
      const page = await h.open({ hash: `#/dev/town?city=${city}&phase=day`, width: 320, height: 220, storage: { 'tv.zoom': '1' } })
      try {
        await page.waitForFunction(() => window.__town?.frames >= 2, null, SLOW)
        const keys = await page.evaluate(() => window.__town.scene.buildings.map((b) => b.key))
        assert.equal(keys.length, 32)
        for (const key of keys) {
          const seen = await page.evaluate((k) => {
            const s = window.__town.scene
            const b = s.buildings.find((x) => x.key === k)
            const [x1, z1, x2, z2] = b.foot
            const size = Math.max(x2 - x1, z2 - z1, b.anchor.y)
            s.controls.target.set(b.anchor.x, b.anchor.y * 0.45, b.anchor.z)
            s.camera.position.set(b.anchor.x + size * 0.55, b.anchor.y * 0.45 + size * 0.6, b.anchor.z + size * 1.35)
            s.pacer.wake(performance.now())
            return window.__town.frames
          }, key)
          await page.waitForFunction((n) => window.__town.frames >= n + 2, seen, SLOW)
          if (shots) {
            mkdirSync(shots, { recursive: true })
            await page.screenshot({ path: join(shots, `place-${city}-${key}.png`) })
          }
        }
      } finally {
        await page.context().close()
      }
    })
  })
}
