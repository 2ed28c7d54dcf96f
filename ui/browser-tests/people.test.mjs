// People and walk mode on the town's development page, rendered by SwiftShader.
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

const SLOW = { timeout: 180_000 }
const shots = process.env.TAVELO_SHOTS

async function withTown(city, phase, body) {
  const page = await h.open({ hash: `#/dev/town?city=${city}&phase=${phase}`, width: 800, height: 500, storage: { 'tv.zoom': '1' } })
  try {
    await page.waitForFunction(() => window.__town?.frames >= 2, null, SLOW)
    await body(page)
  } finally {
    await page.context().close()
  }
}

async function frames(page, n) {
  const start = await page.evaluate(() => window.__town.frames)
  await page.waitForFunction((s) => window.__town.frames >= s, start + n, SLOW)
}

/** Enters the first door's room that is open now; returns its key. */
function enterSomeRoom(page) {
  return page.evaluate(() => {
    const s = window.__town.scene
    for (const d of s.doors) {
      s.enterRoom(d.key)
      if (s.room) return d.key
    }
    return null
  })
}

describe('walk mode', () => {
  it('moves the walker while W is held and stops when it is let go', SLOW, async () => {
    await withTown('town', 'day', async (page) => {
      await page.evaluate(() => {
        const s = window.__town.scene
        s.enterWalk({ x: s.kit.start[0], z: s.kit.start[1], yaw: Math.PI })
      })
      assert.equal(await page.evaluate(() => window.__town.scene.mode), 'walk')
      const before = await page.evaluate(() => window.__town.scene.walkAt())
      await page.keyboard.down('KeyW')
      await frames(page, 6)
      await page.keyboard.up('KeyW')
      await frames(page, 2)
      const after = await page.evaluate(() => window.__town.scene.walkAt())
      assert.ok(after.z > before.z + 0.05, `walked from ${before.z} to ${after.z}`)
      await frames(page, 3)
      assert.equal((await page.evaluate(() => window.__town.scene.walkAt())).z, after.z)
      // with Ctrl held, W belongs to the window, not the walker
      await page.keyboard.down('Control')
      await page.keyboard.down('KeyW')
      await frames(page, 4)
      await page.keyboard.up('KeyW')
      await page.keyboard.up('Control')
      assert.equal((await page.evaluate(() => window.__town.scene.walkAt())).z, after.z)
      await page.evaluate(() => window.__town.scene.exitWalk())
      const s = await page.evaluate(() => ({ mode: window.__town.scene.mode, fov: window.__town.scene.camera.fov, place: window.__town.places.at(-1) }))
      assert.deepEqual(s, { mode: 'orbit', fov: 30, place: { room: null, door: null, exit: false } })
    })
  })

  for (const phase of ['day', 'night']) {
    it(`enters a room through its door, reports the exit and leaves it (${phase})`, SLOW, async () => {
      await withTown('town', phase, async (page) => {
        if (shots) {
          await page.evaluate(() => {
            const s = window.__town.scene
            const lane = s.kit.lanes[1]
            s.enterWalk({ x: -6, z: lane.z + 5, yaw: 0.5 })
          })
          await frames(page, 3)
          mkdirSync(shots, { recursive: true })
          await page.screenshot({ path: join(shots, `people-street-${phase}.png`) })
        }
        await page.evaluate(() => window.__town.scene.enterWalk())
        const key = await enterSomeRoom(page)
        assert.ok(key, 'some place is open')
        const inside = await page.evaluate(() => {
          const s = window.__town.scene
          return { visible: s.town.visible, at: s.walkAt(), people: s.roomStanders.list.length, d: s.room.data.d }
        })
        assert.equal(inside.visible, false)
        assert.equal(inside.at.room, key)
        assert.ok(inside.people > 0, 'the room has people')
        await frames(page, 2)
        if (shots) {
          await page.evaluate(() => {
            window.__town.scene.walker.z = window.__town.scene.room.data.d / 2 - 0.7
          })
          await frames(page, 3)
          await page.screenshot({ path: join(shots, `people-room-${phase}.png`) })
        }
        await page.evaluate((d) => Object.assign(window.__town.scene.walker, { x: 0, z: d / 2 - 1.0, yaw: Math.PI }), inside.d)
        await page.waitForFunction(() => window.__town.places.at(-1)?.exit === true, null, SLOW)
        const door = await page.evaluate(() => {
          const s = window.__town.scene
          const d = s.doors.find((o) => o.key === s.room.key)
          s.leaveRoom()
          return { d, at: s.walkAt(), visible: s.town.visible, standers: s.roomStanders }
        })
        assert.deepEqual(door.at, { x: door.d.x, z: door.d.z + 1, yaw: Math.PI })
        assert.equal(door.visible, true)
        assert.equal(door.standers, null)
      })
    })
  }
})
