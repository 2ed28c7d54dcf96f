// The today page, the practice hub and the report over a seeded year of study,
// in Chromium: both themes, the usual window and the smallest one. Screenshots
// go to $SHOTS when set (for looking at), else to a temporary folder.
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { bundle, startHarness } from './harness.mjs'

let h
let seed
let shots
const keepShots = !!process.env.SHOTS
before(async () => {
  const script = await bundle('testing/studyYear.ts', 'studyYear')
  // runs in the page before its scripts, dated by the page's own clock
  seed = `${script}
;(() => {
  const t = new Date()
  const p = (n) => String(n).padStart(2, '0')
  const today = t.getFullYear() + '-' + p(t.getMonth() + 1) + '-' + p(t.getDate())
  localStorage.setItem('tv.devdb.v1', JSON.stringify(studyYear.devState(studyYear.studyYear(today))))
  localStorage.setItem('tv.zoom', '1')
})()`
  h = await startHarness()
  shots = keepShots ? process.env.SHOTS : mkdtempSync(join(tmpdir(), 'tavelo-study-pages-'))
  mkdirSync(shots, { recursive: true })
})
after(async () => {
  await h?.close()
  if (shots && !keepShots) rmSync(shots, { recursive: true, force: true })
})

async function open(hash, { colorScheme = 'light', width = 1320, height = 840 } = {}) {
  const context = await h.browser.newContext({ viewport: { width, height }, colorScheme })
  await context.addInitScript({ content: seed })
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + hash)
  return page
}

/** Elements of the page body wider than their box or sticking out of the content area. */
const overflowing = (page) =>
  page.evaluate(() => {
    const content = document.querySelector('.main > .content')
    const right = content.getBoundingClientRect().right
    const out = []
    if (content.scrollWidth > content.clientWidth + 1) out.push('content scrolls sideways')
    for (const el of content.querySelectorAll('.card, .mode, button, .stat')) {
      const b = el.getBoundingClientRect()
      if (b.width && b.right > right + 1) out.push(el.className)
    }
    return out
  })

const sizes = [
  ['wide', 1320, 840],
  ['small', 1120, 680],
]
const themes = ['light', 'dark']

async function shoot(page, name, parts = []) {
  await page.evaluate(() => document.fonts.ready)
  await page.screenshot({ path: join(shots, name + '.png'), fullPage: false })
  for (const sel of parts) {
    await page.$eval(sel, (e) => e.scrollIntoView({ block: 'start' }))
    await page.screenshot({ path: join(shots, `${name}-${sel.replace(/\W/g, '')}.png`) })
  }
  // the rest of a long page, scrolled
  const scrolled = await page.evaluate(() => {
    const c = document.querySelector('.main > .content')
    if (c.scrollHeight <= c.clientHeight) return false
    c.scrollTop = c.scrollHeight
    return true
  })
  if (scrolled) await page.screenshot({ path: join(shots, name + '-end.png') })
}

describe('study pages in Chromium', () => {
  it('today: the plan, the heat grid and the due words, in every size and theme', async () => {
    for (const [size, width, height] of sizes) {
      for (const colorScheme of themes) {
        const page = await open('#/', { colorScheme, width, height })
        await page.waitForFunction(() => document.querySelectorAll('.plan-row').length === 4)
        assert.equal(await page.$eval('.t-hello h1', (e) => e.lang), 'ja')
        assert.equal(await page.$$eval('.t-heat > span', (c) => c.length), 182)
        assert.equal(await page.$$eval('.due-row', (r) => r.length) <= 10, true)
        // the heat grid runs week by week: 26 columns of 7 days
        const cols = await page.$eval('.t-heat', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length)
        assert.equal(cols, 26)
        assert.deepEqual(await overflowing(page), [])
        await shoot(page, `today-${size}-${colorScheme}`)
        await page.context().close()
      }
    }
  })

  it('practice hub: four groups, three suggestions, columns by width', async () => {
    for (const [size, width, height] of sizes) {
      for (const colorScheme of themes) {
        const page = await open('#/practice', { colorScheme, width, height })
        await page.waitForFunction(() => document.querySelectorAll('.mode').length === 16)
        await page.waitForFunction(() => document.querySelector('#toolbar .sub')?.textContent.startsWith('題目來自單字庫'))
        assert.equal(await page.$$eval('.mode.rec', (m) => m.length), 3)
        const [columns, contentWidth] = await page.$eval('.modes', (e) => [
          getComputedStyle(e).display === 'grid' ? getComputedStyle(e).gridTemplateColumns.split(' ').length : 1,
          e.parentElement.getBoundingClientRect().width,
        ])
        assert.equal(columns, contentWidth >= 1240 ? 2 : 1)
        assert.deepEqual(await overflowing(page), [])
        await shoot(page, `practice-${size}-${colorScheme}`)
        await page.context().close()
      }
    }
  })

  it('report: the calendar, the charts and the tables over a year', async () => {
    for (const [size, width, height] of sizes) {
      for (const colorScheme of themes) {
        const page = await open('#/report', { colorScheme, width, height })
        await page.waitForFunction(() => document.querySelectorAll('.heat.year > span').length === 371)
        const cols = await page.$eval('.heat.year', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length)
        assert.equal(cols, 53)
        assert.ok((await page.$$eval('.r-practice .lc-line', (l) => l.length)) >= 1)
        assert.equal(await page.$$eval('.tk-tile', (t) => t.length), 4)
        // the resident that no longer exists is left out
        assert.deepEqual(await page.$$eval('.pp-row', (r) => r.map((e) => e.dataset.id)), ['kawano', 'iida'])
        // a stored review of older records: shown, and it may be made again
        assert.equal(await page.$eval('.rv-level', (e) => e.textContent), 'N4 前段')
        assert.equal(await page.$eval('.review-btn', (e) => e.disabled), false)
        assert.deepEqual(await overflowing(page), [])
        await shoot(page, `report-${size}-${colorScheme}`, ['.r-review', '.r-vocab', '.r-practice'])
        await page.context().close()
      }
    }
  })
})
