// The town scene alone on its development page, rendered by SwiftShader.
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

const W = 800
const H = 500
const SLOW = { timeout: 120_000 }

async function openTown(city, phase, opts = {}) {
  // page zoom 1, so tag pixels in the host are viewport pixels too
  const page = await h.open({ hash: `#/dev/town?city=${city}&phase=${phase}`, width: W, height: H, storage: { 'tv.zoom': '1' }, ...opts })
  await page.waitForFunction(() => window.__town?.frames >= 2, null, SLOW)
  return page
}

/** Waits until the scene has rendered `n` more frames. */
/** Runs a test body on a fresh town page and always closes the page. */
async function withTown(city, phase, opts, body) {
  const page = await openTown(city, phase, opts)
  try {
    await body(page)
  } finally {
    await page.context().close()
  }
}

async function frames(page, n = 2) {
  const start = await page.evaluate(() => window.__town.frames)
  await page.waitForFunction((s) => window.__town.frames >= s, start + n, SLOW)
}

/** Mean luminance (0–255) of a screenshot, measured in the page itself. */
async function luminance(page) {
  const png = (await page.screenshot()).toString('base64')
  return page.evaluate(async (data) => {
    const img = new Image()
    img.src = 'data:image/png;base64,' + data
    await img.decode()
    const c = document.createElement('canvas')
    c.width = img.width
    c.height = img.height
    const ctx = c.getContext('2d')
    ctx.drawImage(img, 0, 0)
    const px = ctx.getImageData(0, 0, c.width, c.height).data
    let sum = 0
    for (let i = 0; i < px.length; i += 4) sum += 0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2]
    return sum / (px.length / 4)
  }, png)
}

const shots = process.env.TAVELO_SHOTS

for (const [city, first, doors] of [
  ['town', 'station', 29],
  ['koto', 'inari', 23],
]) {
  describe(`${city} by phase`, () => {
    it('darkens from day through dusk to night and lights the lamps at night', SLOW, async () => {
      await withTown(city, 'day', {}, async (page) => {
        const lum = {}
        for (const phase of ['day', 'dusk', 'night']) {
          await page.evaluate((p) => window.__town.scene.setPhase(p), phase)
          await frames(page, 3)
          lum[phase] = await luminance(page)
          if (shots) {
            mkdirSync(shots, { recursive: true })
            await page.screenshot({ path: join(shots, `town-${city}-${phase}.png`) })
          }
        }
        assert.ok(lum.night < lum.dusk && lum.dusk < lum.day, JSON.stringify(lum))
        const night = await page.evaluate(() => {
          const s = window.__town.scene
          const lamps = []
          s.scene.traverse((o) => o.isPointLight && lamps.push(o.intensity))
          const clouds = []
          s.scene.traverse((o) => o.isGroup && !o.userData.keep && o.position.y > 12 && clouds.push(o.visible))
          return { exposure: s.renderer.toneMappingExposure, lamps, clouds }
        })
        assert.equal(night.exposure, 1.3)
        // the street lamps, then the scene's two room lights, dark outdoors
        assert.deepEqual(night.lamps, [...Array(city === 'town' ? 6 : 10).fill(9), 0, 0])
        assert.deepEqual(night.clouds, Array(5).fill(false))
      })
    })

    it(`reports a tag per place, ${first} first, and picks the place clicked at its tag`, SLOW, async () => {
      await withTown(city, 'day', {}, async (page) => {
        const tags = await page.evaluate(() => window.__town.tags)
        assert.equal(tags.length, 32)
        assert.equal(tags[0].key, first)
        // every building but the open-air places has a door at the front of its footprint
        const d = await page.evaluate(() => window.__town.scene.doors.map((x) => [x.key, x.x]))
        assert.equal(d.length, doors)
        if (city === 'town') assert.deepEqual(d[0], ['station', 0])
        // the nearest tag well inside the view: nothing stands between it and the camera
        // open-air tags float over rides and grounds with nothing right behind them, so only buildings
        const built = new Set(d.map(([k]) => k))
        const inView = tags.filter((t) => built.has(t.key) && t.visible && t.x > 40 && t.x < W - 40 && t.y > 40 && t.y < H - 40)
        const near = inView.sort((a, b) => a.z - b.z)[0]
        assert.ok(near, 'a tag in view')
        await page.mouse.move(near.x, near.y)
        await page.waitForFunction((k) => window.__town.hovers.at(-1) === k, near.key).catch(async (e) => {
          throw new Error(`${near.key}: ${JSON.stringify(await page.evaluate(() => window.__town.hovers))} ${e}`)
        })
        assert.equal(await page.$eval('canvas', (c) => c.style.cursor), 'pointer')
        await page.mouse.down()
        await page.mouse.up()
        await page.waitForFunction((k) => window.__town.picks.includes(k), near.key)
        // a drag that starts during a flight cancels it where it is
        await page.evaluate((k) => window.__town.scene.focus(k), near.key)
        await page.mouse.move(W / 2, H / 2)
        await page.mouse.down()
        await page.mouse.move(W / 2 + 40, H / 2, { steps: 4 })
        await page.mouse.up()
        assert.equal(await page.evaluate(() => window.__town.scene.flight), null)
        const far = await page.evaluate(() => window.__town.scene.camera.position.distanceTo(window.__town.scene.controls.target))
        assert.ok(far > 40, `stopped short of the 32 units away: ${far}`)
      })
    })
  })
}

describe('scene lifetime', () => {
  it('frees every geometry and texture on dispose, ten times over', SLOW, async () => {
    await withTown('town', 'day', { width: 320, height: 200 }, async (page) => {
      const left = await page.evaluate(async () => {
        const Town = window.__town.scene.constructor
        const out = []
        for (let i = 0; i < 10; i++) {
          const host = document.createElement('div')
          host.style.cssText = 'position:fixed;left:0;top:0;width:160px;height:100px'
          document.body.appendChild(host)
          let n = 0
          const s = new Town(host, { hover() {}, pick() {}, tags: () => n++ }, i % 2 ? 'koto' : 'town')
          while (n < 2) await new Promise((ok) => requestAnimationFrame(ok))
          s.dispose()
          const { geometries, textures } = s.renderer.info.memory
          out.push({ geometries, textures, canvas: host.querySelector('canvas') !== null })
          host.remove()
        }
        return out
      })
      assert.deepEqual(left, Array(10).fill({ geometries: 0, textures: 0, canvas: false }))
    })
  })

  it('with reduced motion, focus moves the camera at once and overview returns home', SLOW, async () => {
    await withTown('town', 'day', { width: 320, height: 200, reducedMotion: 'reduce' }, async (page) => {
      const got = await page.evaluate(() => {
        const s = window.__town.scene
        const home = s.camera.position.clone()
        s.focus('park')
        const t = s.controls.target
        const focused = [t.x, t.y, t.z, s.camera.position.distanceTo(t)]
        s.overview()
        return { focused, back: s.camera.position.distanceTo(home) }
      })
      assert.deepEqual(got.focused.map((v) => Math.round(v * 10) / 10), [2.4, 1, 12.4, 32])
      assert.ok(got.back < 1e-6)
    })
  })

  it('frames the home view at the first non-zero size and keeps at most half the width clear', SLOW, async () => {
    await withTown('town', 'day', { width: 320, height: 200 }, async (page) => {
      const got = await page.evaluate(async () => {
        const Town = window.__town.scene.constructor
        const host = document.createElement('div')
        host.style.cssText = 'position:fixed;left:0;top:0;width:0;height:100px'
        document.body.appendChild(host)
        const s = new Town(host, { hover() {}, pick() {}, tags() {} }, 'town')
        const before = s.home
        host.style.width = '200px'
        while (!s.home) await new Promise((ok) => requestAnimationFrame(ok))
        const dist = s.camera.position.distanceTo(s.controls.target)
        s.setInsetRight(352)
        const view = { full: s.camera.view.fullWidth, width: s.camera.view.width, aspect: s.camera.aspect }
        s.setInsetRight(0)
        const cleared = s.camera.view.enabled
        s.dispose()
        host.remove()
        return { before, dist, view, cleared }
      })
      assert.equal(got.before, null)
      assert.ok(Math.abs(got.dist - 86) < 1e-6, String(got.dist))
      assert.deepEqual(got.view, { full: 100, width: 200, aspect: 1 })
      assert.equal(got.cleared, false)
    })
  })
})
