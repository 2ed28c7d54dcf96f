// The talk lobby and the people page in Debian Chromium, in both themes.
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { sceneOfPage, startHarness } from './harness.mjs'

const SHOTS = process.env.SHOTS_DIR ?? '/tmp/lobby-shots'
mkdirSync(SHOTS, { recursive: true })
const SLOW = { timeout: 120_000 }
const SIZES = [[1320, 840], [1120, 680]]
const THEMES = ['light', 'dark']

const now = Date.now()
const memory = (meetings, minutesAgo, extra = {}) => ({
  meetings, lastAt: now - minutesAgo * 60_000, name: '', facts: ['住在台北', '喜歡拉麵'], last: '聊了車站附近的拉麵店', promises: ['下次一起去'], ...extra,
})
const db = JSON.stringify({
  meta: {
    dictSchema: 2,
    memories: { kazuko: memory(6, 30), haruki: memory(1, 200), yuichan: memory(1, 3000, { facts: [], promises: [] }) },
    scenarios: [],
  },
})
const storage = { 'tv.zoom': '1', 'tv.devdb.v1': db }

let h
before(async () => {
  h = await startHarness()
})
after(async () => {
  await h?.close()
})

async function withPage(opts, body) {
  const page = await h.open({ ...opts, storage: { ...storage, ...(opts.storage ?? {}) } })
  try {
    await body(page)
  } finally {
    await page.context().close()
  }
}

describe('people page', () => {
  it('shows the cards of the residents who remember the learner, newest first, and forgets with two clicks', async () => {
    await withPage({ hash: '#/people' }, async (page) => {
      await page.waitForSelector('.pp-card')
      const ids = await page.$$eval('.pp-card', (els) => els.map((e) => e.dataset.id))
      assert.deepEqual(ids, ['kazuko', 'haruki', 'yuichan'])
      assert.match(await page.textContent('#toolbar'), /3 位居民記得你/)
      assert.match(await page.textContent('.pp-card[data-id="kazuko"]'), /聊過 6 次・上次 剛剛/)
      await page.click('.seg.pp-sort button:has-text("最熟")')
      const first = await page.$eval('.pp-card', (e) => e.dataset.id)
      assert.equal(first, 'kazuko')
      await page.click('.pp-card[data-id="yuichan"] .pp-forget')
      assert.equal(await page.textContent('.pp-card[data-id="yuichan"] .pp-forget'), '確定忘記')
      await page.click('.pp-card[data-id="yuichan"] .pp-forget')
      await page.waitForSelector('.pp-card[data-id="yuichan"]', { state: 'detached' })
    })
  })

  for (const theme of THEMES) {
    for (const [width, height] of SIZES) {
      it(`cards and maps of both cities, ${theme} ${width}x${height}`, SLOW, async () => {
        await withPage({ hash: '#/people', colorScheme: theme, width, height }, async (page) => {
          await page.waitForSelector('.pp-card')
          await page.screenshot({ path: join(SHOTS, `people-cards-${theme}-${width}.png`) })
          await page.click('.pp-view button:has-text("關係圖")')
          for (const [city, box] of [['town', '0 0 1134 1287'], ['koto', '0 0 1134 1204.5']]) {
            await page.click(`.pp-cities button:has-text("${city === 'town' ? '小鎮' : '古都'}")`)
            await page.waitForSelector(`.rm-svg[viewBox="${box}"]`)
            if (city === 'town') {
              await page.waitForSelector('.rm-node.met[data-id="kazuko"]')
              await page.click('.rm-node[data-id="kazuko"]')
              await page.waitForSelector('.rm-card')
            }
            await page.screenshot({ path: join(SHOTS, `people-map-${city}-${theme}-${width}.png`) })
          }
        })
      })
    }
  }

  it('keeps the chosen view', async () => {
    await withPage({ hash: '#/people', storage: { 'tv.peopleView': 'map', 'tv.city': 'koto' } }, async (page) => {
      await page.waitForSelector('.rm-svg[viewBox="0 0 1134 1204.5"]')
    })
  })
})

describe('talk lobby', () => {
  for (const theme of THEMES) {
    for (const [width, height] of SIZES) {
      it(`lists places and opens a place's residents, ${theme} ${width}x${height}`, SLOW, async () => {
        await withPage({ hash: '#/talk', colorScheme: theme, width, height }, async (page) => {
          await page.waitForSelector('.lb-place[data-key="station"]')
          await page.click('.lb-place[data-key="station"]')
          await page.waitForSelector('.lb-panel')
          assert.match(await page.textContent('.lb-panel-h'), /駅/)
          // the scene may take its time under SwiftShader; the lists work without it
          await page.waitForFunction(
            () => document.querySelector('.tm-fallback') || [...document.querySelectorAll('.tm-label')].some((e) => e.style.display !== 'none'),
            null,
            SLOW,
          )
          await page.screenshot({ path: join(SHOTS, `lobby-${theme}-${width}.png`) })
        })
      })
    }
  }

  // Scenes are slow to build under SwiftShader: one page walks through it all,
  // and each picture is taken in both themes.
  const both = async (page, name) => {
    for (const theme of THEMES) {
      await page.emulateMedia({ colorScheme: theme })
      await page.screenshot({ path: join(SHOTS, `lobby-${name}-${theme}.png`) })
    }
    await page.emulateMedia({ colorScheme: 'light' })
  }

  it('walks up to a resident, greets, stands at a door, comes back to the same spot; the narrow panel', { timeout: 400_000 }, async () => {
    await withPage({ hash: '#/talk', width: 1320, height: 840 }, async (page) => {
      page.setDefaultTimeout(180_000)
      await page.waitForSelector('.tm-walk')
      await page.click('.tm-phase button:has-text("白天")')
      await page.click('.tm-walk')
      await page.waitForSelector('.tm-leave')
      // stand 1.8 units in front of someone who is not seated, looking at them
      const id = await page.evaluate(`(() => {
        const s = (${sceneOfPage})()
        const p = s.standers.list.find((x) => !x.extra && x.seat === undefined)
        s.enterWalk({ x: p.x, z: p.z + 1.8, yaw: 0 })
        return p.id
      })()`)
      await page.waitForSelector(`.tm-person.near[data-id="${id}"]`, { state: 'visible' })
      assert.match(await page.textContent('.tm-greet'), /打招呼/)
      await both(page, 'walk')
      await page.keyboard.press('e')
      await page.waitForSelector('.mc')
      assert.match(await page.textContent('.mc'), /先不聊，繼續逛/)
      const stored = JSON.parse(await page.evaluate(() => sessionStorage.getItem('tv.walkAt')))
      assert.equal(stored.city, 'town')
      await both(page, 'meeting')
      // the card takes Escape first; walk mode stays
      await page.keyboard.press('Escape')
      await page.waitForSelector('.mc', { state: 'detached' })
      assert.ok(await page.$('.tm-leave'))

      await page.evaluate(`(() => {
        const s = (${sceneOfPage})()
        const d = s.doors.find((x) => x.key === 'station') ?? s.doors[0]
        s.enterWalk({ x: d.x, z: d.z + 1, yaw: 0 })
      })()`)
      await page.waitForSelector('.tm-door')
      await both(page, 'door')

      // a new page at the same address puts the walker back where they greeted
      await page.reload()
      await page.waitForSelector('.tm-leave')
      const at = await page.evaluate(`(() => (${sceneOfPage})().walkAt())()`)
      assert.ok(Math.hypot(at.x - stored.x, at.z - stored.z) < 0.01)
      await page.keyboard.press('Escape')
      await page.waitForSelector('.tm-walk')
      assert.equal(await page.evaluate(() => sessionStorage.getItem('tv.walkAt')), null)

      await page.setViewportSize({ width: 760, height: 680 })
      await page.click('.lb-place[data-key="station"]')
      await page.waitForSelector('body > .lb-scrim')
      await page.waitForSelector('body > .lb-panel.sheet')
      await both(page, 'narrow')
      // past the scrim's grace time after the selecting click
      await page.waitForTimeout(450)
      await page.mouse.click(20, 20)
      await page.waitForSelector('.lb-panel', { state: 'detached' })
    })
  })
})
