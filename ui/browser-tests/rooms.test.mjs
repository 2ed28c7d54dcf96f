// Every room seen from its doorway, one small picture each, built on first entry.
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

for (const [city, count] of [['town', 29], ['koto', 23]]) {
  describe(`${city} rooms`, () => {
    it('each room is built once, kept, and seen from its doorway', SLOW, async () => {
      const page = await h.open({ hash: `#/dev/town?city=${city}&phase=night`, width: 320, height: 220, storage: { 'tv.zoom': '1' } })
      try {
        await page.waitForFunction(() => window.__town?.frames >= 2, null, SLOW)
        const { keys, outdoors } = await page.evaluate(() => {
          const s = window.__town.scene
          s.enterWalk()
          let n = 0
          s.scene.traverseVisible((o) => (n += o.isPointLight ? 1 : 0))
          return { keys: s.doors.map((d) => d.key), outdoors: n }
        })
        assert.equal(keys.length, count)
        for (const key of keys) {
          const seen = await page.evaluate((k) => {
            const s = window.__town.scene
            s.leaveRoom()
            // a room opens only in the phases its place keeps
            for (const phase of ['day', 'dusk', 'night']) {
              s.setPhase(phase)
              s.enterRoom(k)
              if (s.room) break
            }
            return s.room?.key === k ? window.__town.frames : -1
          }, key)
          assert.notEqual(seen, -1, key)
          await page.waitForFunction((n) => window.__town.frames >= n + 2, seen, SLOW)
          const kept = await page.evaluate((k) => {
            const s = window.__town.scene
            const first = s.rooms.get(k)
            s.leaveRoom()
            s.enterRoom(k)
            // the same number of point lights as outdoors, so no program is rebuilt on entry
            let n = 0
            s.scene.traverseVisible((o) => (n += o.isPointLight ? 1 : 0))
            return s.rooms.get(k) === first && s.room?.data === first && first.lights?.length === 2 && n
          }, key)
          assert.equal(kept, outdoors, key)
          await page.waitForFunction((n) => window.__town.frames >= n + 3, seen, SLOW)
          if (shots) {
            mkdirSync(shots, { recursive: true })
            await page.screenshot({ path: join(shots, `room-${city}-${key}.png`) })
          }
        }
      } finally {
        await page.context().close()
      }
    })
  })
}
