import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { installAccountBridge } from '../testing/accountPage.mjs'
import { startHarness } from './harness.mjs'

let h
// Kept for looking at after a run; the folder is overwritten each time.
const shots = resolve(import.meta.dirname, '..', '..', 'build', 'shots', 'account')
before(async () => {
  h = await startHarness()
  mkdirSync(shots, { recursive: true })
})
after(async () => {
  await h?.close()
})

async function open({ who = 'admin', colorScheme = 'light', width = 1320, height = 840 } = {}) {
  const context = await h.browser.newContext({ viewport: { width, height }, colorScheme })
  await context.addInitScript(installAccountBridge, who)
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + '#/settings')
  await page.waitForFunction(() => document.querySelector('[data-card="words"] .sync-counts')?.textContent.includes('本機 3 筆'))
  return page
}

const sizes = [
  ['1320', 1320, 840],
  ['1120', 1120, 680],
]

// Every entrance animation over first, so nothing is caught half faded in
// (the page's endless ones, such as a loading shimmer, keep running).
async function shoot(page, name) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  )
  await page.screenshot({ path: join(shots, name + '.png') })
}

describe('account cards', () => {
  for (const colorScheme of ['light', 'dark']) {
    for (const [tag, width, height] of sizes) {
      it(`look right in ${colorScheme} at ${tag}`, async () => {
        const page = await open({ colorScheme, width, height })
        await page.waitForSelector('.acct-who .pill.ok')
        await shoot(page, `cards-admin-${colorScheme}-${tag}`)

        await page.locator('button', { hasText: '上傳覆蓋線上…' }).click()
        await page.waitForSelector('.modal .up-op')
        assert.equal(await page.locator('.modal .up-op').count(), 2)
        await shoot(page, `upload-${colorScheme}-${tag}`)
        await page.locator('.modal button', { hasText: '取消' }).click()
        await page.waitForSelector('.modal', { state: 'detached' })

        // the sidebar's account popover
        await page.locator('.side-me').click()
        await page.waitForSelector('.usage-pop .pop-out')
        await shoot(page, `sidebar-${colorScheme}-${tag}`)
        await page.context().close()

        const out = await open({ who: null, colorScheme, width, height })
        await out.locator('button', { hasText: '用 oskerra 帳號登入' }).click()
        await out.waitForSelector('text=請在瀏覽器完成登入⋯')
        assert.equal(await out.locator('button', { hasText: '上傳覆蓋線上…' }).count(), 0)
        assert.ok(await out.locator('button', { hasText: '同步存檔' }).isDisabled())
        await shoot(out, `cards-signed-out-${colorScheme}-${tag}`)
        await out.context().close()
      })
    }
  }
})
