import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { chromium } from 'playwright-core'
import { startHarness } from './harness.mjs'
import { buildSheet, openSheet } from '../testing/mascotSheet.mjs'

let h
let sheet
let shots
before(async () => {
  ;[h, sheet] = await Promise.all([startHarness(), buildSheet()])
  shots = process.env.MASCOT_SHOTS ?? mkdtempSync(join(tmpdir(), 'tavelo-mascot-'))
})
after(async () => {
  await h?.close()
  if (shots && !process.env.MASCOT_SHOTS) rmSync(shots, { recursive: true, force: true })
})

// Nothing of a figure may stick out of its own box except the marks beside it.
const figures = (page) =>
  page.$$eval('svg.mascot', (svgs) =>
    svgs.map((s) => {
      const r = s.getBoundingClientRect()
      return { label: s.getAttribute('aria-label'), role: s.getAttribute('role'), w: r.width, h: r.height, groups: s.querySelectorAll('g').length }
    }),
  )

describe('mascot sheet', () => {
  for (const theme of ['light', 'dark']) {
    it(`draws six characters in twelve moods and the other views (${theme})`, async () => {
      const full = await openSheet(h.browser, sheet, { part: 'full', theme })
      const figs = await figures(full)
      assert.equal(figs.length, 72)
      assert.ok(figs.every((f) => f.role === 'img' && f.groups > 5 && f.w === 84))
      assert.deepEqual([...new Set(figs.map((f) => f.label))], ['小飛鼠モモ', '豆柴マメ', '小海豹モチ', '小水獺スイ', '言霊コト', '狛犬あうん'])
      // the talking mood has both lips and the kana marks in Japanese
      assert.equal(await full.$$eval('svg.m-talk .lip-shut', (e) => e.length), 6)
      assert.deepEqual(await full.$$eval('svg.m-talk text', (t) => [...new Set(t.map((e) => e.getAttribute('lang') + e.textContent))]), ['jaあ', 'jaい'])
      await full.screenshot({ path: join(shots, `sheet-full-${theme}.png`), fullPage: true })
      await full.context().close()

      const others = await openSheet(h.browser, sheet, { part: 'others', theme })
      const views = await others.$$eval('svg.mascot', (s) => s.map((e) => e.getAttribute('class').split(' ')[1]))
      assert.equal(views.filter((v) => v === 'm-peek').length, 6)
      assert.equal(views.filter((v) => v === 'm-glide').length, 1)
      await others.screenshot({ path: join(shots, `sheet-views-${theme}.png`), fullPage: true })
      await others.context().close()
    })
  }

  // Chromium runs transform and opacity animations on the compositor; any other
  // animated property would put every frame of every figure on the main thread.
  it('animates only transform and opacity, so the compositor runs every animation', async () => {
    for (const part of ['full', 'others']) {
      const page = await openSheet(h.browser, sheet, { part })
      const animated = await page.evaluate(() => {
        const props = new Set()
        for (const a of document.getAnimations()) for (const k of a.effect.getKeyframes()) for (const p of Object.keys(k)) props.add(p)
        return [...props].filter((p) => !['offset', 'computedOffset', 'easing', 'composite'].includes(p)).sort()
      })
      assert.deepEqual(animated, ['opacity', 'transform'], part)
      await page.context().close()
    }
  })

  it('stands still with less motion: one open mouth, the first kana, no crumbs', async () => {
    const page = await openSheet(h.browser, sheet, { part: 'full', reducedMotion: 'reduce' })
    const seen = await page.evaluate(() => {
      const shown = (sel) => [...document.querySelectorAll(sel)].filter((e) => getComputedStyle(e).display !== 'none').length
      return {
        shut: shown('svg.m-talk .lip-shut'),
        open: [...document.querySelectorAll('svg.m-talk .lip-open')].every((e) => getComputedStyle(e).opacity === '1'),
        kana: shown('svg.m-talk .mk2'),
        firstKana: shown('svg.m-talk .mk1'),
        crumbs: shown('svg .crumb'),
        moving: document.getAnimations().length,
      }
    })
    assert.deepEqual(seen, { shut: 0, open: true, kana: 0, firstKana: 6, crumbs: 0, moving: 0 })
    await page.context().close()
  })
})

// A stand-in desktop side: an empty study database and a chat service that
// answers the mascot with a reply holding markup.
function fakeDesktop() {
  const reply = JSON.stringify({
    text: '「**割引**（わりびき）」是打折。\n- 用在店裡\n<img src=x onerror="window.__pwned=1">',
    examples: [{ ja: '今日は二割引です。', zh: '今天打八折。' }],
    words: [{ ja: '割引', kana: 'わりびき', zh: '折扣' }],
    go: 'conj',
    edit: '',
  })
  localStorage.setItem('tv.zoom', '1')
  const snapshot = { words: [], tombstones: [], history: [], days: {}, cards: {}, corrections: [], talks: [], meta: {} }
  window.__fw = {
    invoke: async (command) => {
      if (command === 'db_snapshot') return snapshot
      if (command === 'chat_complete') return reply
      if (command === 'plugin:app|version') return '1.0.2'
      return null
    },
    listen: async () => () => {},
    emit: async () => {},
  }
}

describe('mascot in the window', () => {
  for (const [theme, width, height] of [
    ['light', 1320, 840],
    ['dark', 1320, 840],
    ['light', 1120, 680],
    ['dark', 1120, 680],
  ]) {
    it(`opens the panel over the settings page and answers (${theme}, ${width}×${height})`, async () => {
      const context = await h.browser.newContext({ viewport: { width, height }, colorScheme: theme })
      await context.addInitScript(fakeDesktop)
      const page = await context.newPage()
      page.setDefaultTimeout(20_000)
      // a page without a mascot of its own, so the dock's one peeks
      await page.goto(h.base + '#/settings')
      await page.waitForSelector('.ms-dock .ms-peek svg.m-peek')
      assert.equal(await page.textContent('.ms-ask .lbl'), '問モモ')
      // risen from below and resting on the ask button
      await page.waitForFunction(() => document.querySelector('.ms-peek .rise').getAnimations().every((a) => a.playState === 'finished'))
      await page.screenshot({ path: join(shots, `dock-${theme}-${width}.png`) })

      await page.click('.ms-ask')
      await page.waitForSelector('.ms-panel')
      await page.waitForFunction(() => document.querySelector('.ms-panel').getAnimations().every((a) => a.playState === 'finished'))
      // the dock's figure steps aside while the panel shows the mascot
      assert.equal(await page.$('.ms-peek'), null)
      const box = await page.$eval('.ms-panel', (e) => e.getBoundingClientRect().toJSON())
      assert.equal(box.width, 372)
      assert.equal(box.height, Math.min(640, height - 80))
      assert.equal(width - box.right, 14)
      assert.equal(height - box.bottom, 14)
      assert.equal(await page.textContent('.ms-t .muted'), '正在看：設定與診斷')

      await page.fill('.ms-f textarea', '割引是什麼意思？')
      await page.keyboard.press('Enter')
      await page.waitForSelector('.wa-a')
      assert.equal(await page.$('.wa-a img'), null)
      assert.match(await page.textContent('.wa-a'), /<img src=x onerror="window.__pwned=1">/)
      assert.equal(await page.textContent('.wa-a b'), '割引')
      assert.equal(await page.evaluate(() => window.__pwned), undefined)
      assert.equal(await page.textContent('.ms-act .btn'), '練「動詞變化」')
      await page.screenshot({ path: join(shots, `panel-${theme}-${width}.png`) })

      await page.keyboard.press('Escape')
      await page.waitForSelector('.ms-panel', { state: 'detached' })
      await context.close()
    })
  }
})
