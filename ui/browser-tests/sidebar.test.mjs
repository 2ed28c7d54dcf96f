import assert from 'node:assert/strict'
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { startHarness } from './harness.mjs'

let h
let shots
before(async () => {
  h = await startHarness()
  shots = mkdtempSync(join(tmpdir(), 'tavelo-sidebar-'))
})
after(async () => {
  await h?.close()
  if (shots) rmSync(shots, { recursive: true, force: true })
})

// Runs in the page before its scripts: a learner with a 3-day streak, two due
// words (one more due card whose word is gone) and one entry with a problem,
// dated by the page's own clock so the streak holds on any day.
function seedLearner() {
  const day = (n) => {
    const d = new Date()
    d.setDate(d.getDate() - n)
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
  }
  const word = (id, kana, examples) => ({
    id, legacyId: null, level: 'N4', chinese: '', japanese: [id], kana: [kana], reading: ['x'],
    partOfSpeech: [], category: '', examples, verbClass: null, edited: false,
  })
  const words = [word('猫', 'ねこ', [{ japanese: '猫がいる', chinese: '' }]), word('駅', 'えき', [{ japanese: '駅まで', chinese: '' }]), word('犬', 'いぬ', [])]
  const card = { due: '2000-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '' }
  const state = {
    words: Object.fromEntries(words.map((w, i) => [w.id, { word: w, deleted: false, ord: i }])),
    history: [],
    days: Object.fromEntries([0, 1, 2].map((n) => [day(n), { items: 5, right: 4, talks: 0 }])),
    cards: { 猫: card, 犬: card, gone: card },
    corrections: [],
    talks: [],
    meta: { dictSchema: 2, level: 'N4', profile: { name: '林美玲', color: '#17834a' } },
  }
  localStorage.setItem('tv.devdb.v1', JSON.stringify(state))
  localStorage.setItem('tv.zoom', '1')
}

async function open({ colorScheme = 'light', width = 1200, height = 760, hash = '#/', inApp = false } = {}) {
  const context = await h.browser.newContext({ viewport: { width, height }, colorScheme })
  await context.addInitScript(seedLearner)
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + hash)
  await page.waitForFunction(() => document.querySelector('.side-me .me-line')?.textContent === 'N4・連續 3 天')
  // the program marks its page this way; a plain browser never does
  if (inApp) await page.evaluate(() => document.documentElement.classList.add('in-app'))
  return page
}

// the popover is shown and its entrance is over
const settled = (page) =>
  page.waitForFunction(() => document.querySelector('.usage-pop')?.getAnimations().every((a) => a.playState === 'finished'))

const box = (page, sel) => page.$eval(sel, (e) => e.getBoundingClientRect().toJSON())

describe('sidebar in the page', () => {
  it('shows the counts and the learner, laid out as drawn', async () => {
    const page = await open()
    const counts = await page.$$eval('.nav-item', (items) =>
      items.map((a) => [a.querySelector('.lbl').textContent, a.querySelector('.count')?.textContent ?? null]),
    )
    assert.deepEqual(counts, [
      ['今日', '2'],
      ['學習報告', null],
      ['對話家教', null],
      ['練習場', null],
      ['認識的人', null],
      ['單字庫', '1 待修'],
    ])
    assert.equal(await page.$eval('.side-me .me-name', (e) => e.textContent), '林美玲')
    // inside the 1px border line, 12px side margins under the 52px strip
    const inner = await page.$eval('.sidebar', (e) => e.clientWidth)
    assert.equal((await box(page, '.traffic')).height, 52)
    const search = await box(page, '.side-search')
    assert.deepEqual([search.x, search.y, search.height, search.width], [12, 52, 28, inner - 24])
    const items = await page.$$eval('.nav-item', (a) => a.map((e) => e.getBoundingClientRect().height))
    assert.ok(items.every((hgt) => hgt === 30))
    // the current page's item is tinted, the count sits at the right edge
    const today = await page.$eval('.nav-item.router-link-active', (e) => ({
      bg: getComputedStyle(e).backgroundColor,
      weight: getComputedStyle(e).fontWeight,
      countRight: e.querySelector('.count').getBoundingClientRect().right,
      right: e.getBoundingClientRect().right,
    }))
    assert.deepEqual([today.bg, today.weight, today.right - today.countRight], ['rgba(53, 84, 209, 0.09)', '600', 8])
    // the footer is the last thing in the column
    const foot = await box(page, '.side-foot')
    assert.equal(foot.bottom, 760)
    await page.context().close()
  })

  it('keeps the footer in view in a short window: the navigation scrolls instead', async () => {
    const page = await open({ height: 320 })
    const [nav, foot] = await Promise.all([
      page.$eval('.nav', (e) => ({ scroll: e.scrollHeight > e.clientHeight, overflow: getComputedStyle(e).overflowY })),
      box(page, '.side-foot'),
    ])
    assert.deepEqual(nav, { scroll: true, overflow: 'auto' })
    assert.equal(foot.bottom, 320)
    await page.context().close()
  })

  it('draws dots in a browser and our own window buttons in the program', async () => {
    const page = await open()
    const visible = (sel) => page.$$eval(sel, (els) => els.map((e) => e.checkVisibility({ visibilityProperty: true })))
    assert.deepEqual(await visible('.traffic > .dot'), [true, true, true])
    assert.deepEqual(await visible('[data-window-control]'), [false, false, false])

    await page.evaluate(() => document.documentElement.classList.add('in-app'))
    assert.deepEqual(await visible('.traffic > .dot'), [false, false, false])
    assert.deepEqual(await visible('[data-window-control]'), [true, true, true])
    // the buttons stand where the dots were; the rest of the strip is the marked drag area
    const close = await box(page, '[data-window-control="close"]')
    assert.equal(close.x, 18)
    const hit = await page.evaluate(({ y }) => {
      const at = (x) => document.elementFromPoint(x, y)
      return [at(27).closest('[data-window-control]')?.dataset.windowControl, at(180).className]
    }, { y: close.y + close.height / 2 })
    assert.deepEqual(hit, ['close', 'traffic'])
    await page.context().close()
  })

  it('places the account popover over the page, under dialogs, and closes it on the scrim', async () => {
    const page = await open()
    await page.click('.side-me')
    await settled(page)
    const pop = await box(page, '.usage-pop')
    assert.deepEqual([pop.x, 760 - pop.bottom, pop.width], [10, 62, 300])
    // it reaches over the main area and lies above it
    const over = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).closest('.usage-pop') !== null, {
      x: pop.right - 10,
      y: pop.y + pop.height / 2,
    })
    assert.equal(over, true)
    const z = await page.evaluate(() => {
      const scrim = document.createElement('div')
      scrim.className = 'scrim on'
      document.body.appendChild(scrim)
      const r = document.querySelector('.usage-pop').getBoundingClientRect()
      const top = document.elementFromPoint(r.x + 20, r.y + 20).className
      scrim.remove()
      return top
    })
    assert.equal(z, 'scrim on')
    assert.equal(await page.$eval('.pop-account b', (e) => e.textContent), '尚未登入')
    // a click anywhere outside the card lands on the scrim
    await page.mouse.click(900, 100)
    await page.waitForSelector('.usage-pop', { state: 'detached' })
    await page.context().close()
  })

  for (const scheme of ['light', 'dark']) {
    it(`screenshot in the ${scheme} theme`, async () => {
      const page = await open({ colorScheme: scheme, inApp: true })
      const bg = await page.$eval('.sidebar', (e) => getComputedStyle(e).backgroundColor)
      assert.equal(bg, scheme === 'light' ? 'rgb(243, 243, 241)' : 'rgb(35, 35, 38)')
      await page.click('.side-me')
      await settled(page)
      const file = join(shots, `sidebar-${scheme}.png`)
      await page.screenshot({ path: file, clip: { x: 0, y: 0, width: 340, height: 760 } })
      assert.ok(statSync(file).size > 5000)
      const dir = process.env.TAVELO_SHOTS
      if (dir) {
        mkdirSync(dir, { recursive: true })
        copyFileSync(file, join(dir, `sidebar-${scheme}.png`))
      }
      await page.context().close()
    })
  }
})
