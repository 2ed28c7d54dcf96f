import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { installBridge } from '../testing/lexiconPage.mjs'
import { startHarness } from './harness.mjs'

let h
// Kept for looking at after a run; the folder is overwritten each time.
const shots = resolve(import.meta.dirname, '..', '..', 'build', 'shots', 'quick')
before(async () => {
  h = await startHarness()
  mkdirSync(shots, { recursive: true })
})
after(async () => {
  await h?.close()
})

// The quick window's own size.
async function open(colorScheme) {
  const context = await h.browser.newContext({ viewport: { width: 560, height: 440 }, colorScheme })
  await context.addInitScript(installBridge, 20)
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + '#/quick')
  await page.waitForSelector('.quick textarea:focus')
  return page
}

const answer = JSON.stringify({
  sayings: [
    { ja: '返品したいです', kana: 'へんぴんしたいです', zh: '我想退貨', note: '店裡最常用的說法' },
    { ja: '返品をお願いできますか', kana: 'へんぴんをおねがいできますか', zh: '可以幫我退貨嗎', note: '比較客氣' },
    { ja: '猫', kana: 'ねこ', zh: '貓', note: '' },
  ],
  example: { ja: 'すみません、この靴を返品したいです。', zh: '不好意思，我想退這雙鞋。' },
})
const filled = JSON.stringify({
  words: [{
    input: '返品したいです', japanese: ['返品'], kana: ['へんぴん'], reading: ['henpin'], chinese: '退貨', partOfSpeech: ['名詞'],
    category: '購物', level: 'N3', verbClass: 'suru', examples: [{ japanese: '返品したいです。', chinese: '我想退貨。' }], note: '收錄辭書形「返品」',
  }],
})
const shoot = (page, name) => page.screenshot({ path: join(shots, name + '.png'), animations: 'disabled' })

describe('quick ask window', () => {
  for (const scheme of ['light', 'dark']) {
    it(`looks right in ${scheme}`, async () => {
      const page = await open(scheme)
      await shoot(page, `idle-${scheme}`)
      await page.evaluate(([a, f]) => (window.__chat.complete = [a, f]), [answer, filled])
      await page.keyboard.type('我想退貨')
      await page.keyboard.press('Enter')
      await page.waitForSelector('.saying')
      assert.equal(await page.locator('.saying').count(), 3)
      assert.equal(await page.locator('.saying').nth(2).locator('.pill').innerText(), '已在單字庫')
      await shoot(page, `answer-${scheme}`)
      await page.locator('.saying').first().locator('button', { hasText: '加入單字庫' }).click()
      await page.waitForSelector('.qa-row')
      await shoot(page, `add-${scheme}`)
      await page.keyboard.press('Escape')
      await page.waitForSelector('.saying')
      await page.context().close()
    })
  }
})
