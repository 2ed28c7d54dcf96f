import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { installBridge } from '../testing/lexiconPage.mjs'
import { startHarness } from './harness.mjs'

let h
// Kept for looking at after a run; the folder is overwritten each time.
const shots = resolve(import.meta.dirname, '..', '..', 'build', 'shots', 'palette')
before(async () => {
  h = await startHarness()
  mkdirSync(shots, { recursive: true })
})
after(async () => {
  await h?.close()
})

async function open({ colorScheme = 'light', width = 1320, height = 840, hash = '#/lexicon' } = {}) {
  const context = await h.browser.newContext({ viewport: { width, height }, colorScheme })
  await context.addInitScript(installBridge, 40)
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + hash)
  await page.waitForSelector('.lx-body .lx-row')
  return page
}

const fixReply = JSON.stringify({
  edits: [
    { id: 'eki', patch: { reading: ['eki'], examples: [{ japanese: '駅はどこですか。', chinese: '車站在哪裡？' }] }, why: '補上羅馬字和例句' },
    { id: 'w7', patch: { examples: [{ japanese: 'これは長い例文で、折り返しても読みやすいかどうかを確かめるための文です。', chinese: '這是一個很長的例句，用來確認換行後是否好讀。' }] }, why: '' },
  ],
})

describe('command palette', () => {
  for (const scheme of ['light', 'dark']) {
    for (const [tag, width, height] of [['1320', 1320, 840], ['1120', 1120, 680]]) {
      it(`looks right in ${scheme} at ${tag}`, async () => {
        const page = await open({ colorScheme: scheme, width, height })
        await page.keyboard.press('Control+k')
        await page.waitForSelector('.modal.palette .pal-in input:focus')
        await page.screenshot({ path: join(shots, `commands-${scheme}-${tag}.png`), animations: 'disabled' })
        await page.keyboard.type('食')
        await page.waitForSelector('.pal-sec:has-text("單字")')
        await page.screenshot({ path: join(shots, `search-${scheme}-${tag}.png`), animations: 'disabled' })
        await page.keyboard.press('Escape')
        await page.waitForSelector('.modal.palette', { state: 'detached' })

        await page.evaluate((r) => (window.__chat.complete = [r]), fixReply)
        await page.locator('button', { hasText: '讓 AI 修正這些問題' }).click()
        await page.waitForSelector('.diff')
        assert.equal(await page.locator('.diff .w').first().innerText(), '駅')
        await page.screenshot({ path: join(shots, `review-${scheme}-${tag}.png`), animations: 'disabled' })
        await page.context().close()
      })
    }
  }

  it('applies the ticked proposals and shows the edited entries', async () => {
    const page = await open()
    await page.evaluate((r) => (window.__chat.complete = [r]), fixReply)
    await page.locator('button', { hasText: '讓 AI 修正這些問題' }).click()
    await page.waitForSelector('.diff')
    await page.locator('.diff').nth(1).click()
    assert.match(await page.locator('.modal-f .muted').innerText(), /已選 1 \/ 2 筆/)
    await page.keyboard.press('Control+Enter')
    await page.waitForSelector('.modal.palette', { state: 'detached' })
    await page.waitForFunction(() => location.hash === '#/lexicon?filter=edited')
    await page.waitForSelector('.toast.on')
    assert.equal(await page.locator('.toast').innerText(), '已套用 1 筆變更，可在變更紀錄還原')
    await page.context().close()
  })
})
