import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { installTalkBridge } from '../testing/talkPage.mjs'
import { startHarness } from './harness.mjs'

let h
// Kept for looking at after a run; the folder is overwritten each time.
const shots = resolve(import.meta.dirname, '..', '..', 'build', 'shots', 'talk')
before(async () => {
  h = await startHarness()
  mkdirSync(shots, { recursive: true })
})
after(async () => {
  await h?.close()
})

async function open({ colorScheme = 'light', width = 1320, height = 840, bridge = {} } = {}) {
  const context = await h.browser.newContext({ viewport: { width, height }, colorScheme })
  await context.addInitScript(installTalkBridge, bridge)
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + '#/talk/session')
  await page.waitForSelector('.ts-row.ai', { state: 'attached' })
  return page
}

const sizes = [
  ['1320', 1320, 840],
  ['1120', 1120, 680],
]
const shoot = (page, name) => page.screenshot({ path: join(shots, name + '.png') })

describe('talk session page', () => {
  it('resumes the talk, sends a typed line and gets the answer and the judgement', async () => {
    const page = await open()
    assert.match(await page.locator('.ts-resume').innerText(), /上次聊到這裡・25 分鐘前/)
    await page.locator('#chatIn').fill('生ビールをください')
    await page.locator('#chatIn').press('Enter')
    await page.waitForFunction(() => document.querySelectorAll('.ts-row.ai').length === 3)
    await page.locator('.ts-row.me').last().locator('.verdict.ok').waitFor()
    assert.equal(await page.locator('.th .pill.ok').first().innerText(), '自然')
    // the third task was ticked by the answer
    assert.equal(await page.locator('.th .goals li.done').count(), 3)
    await page.context().close()
  })

  it('a hint press reveals the ladder step by step', async () => {
    const page = await open()
    await page.locator('.th button', { hasText: '給我提示' }).click()
    await page.waitForSelector('.th .hints dd')
    await page.locator('.th button', { hasText: '再多一點' }).click()
    assert.equal(await page.locator('.th .hints dd').count(), 2)
    await page.context().close()
  })

  for (const scheme of ['light', 'dark']) {
    for (const [tag, width, height] of sizes) {
      it(`looks right in ${scheme} at ${tag}`, async () => {
        const page = await open({ colorScheme: scheme, width, height })
        await page.waitForSelector('.stage svg.drawn')
        await page.locator('.th button', { hasText: '拆解文法' }).click()
        await page.waitForSelector('.th .parts')
        await shoot(page, `talk-${scheme}-${tag}`)

        await page.locator('.th button', { hasText: '給我提示' }).click()
        await page.waitForSelector('.th .hints dd')
        await page.locator('.in-row .btn[title^="用中文說"]').click()
        await page.locator('#rsIn').fill('我想要一杯生啤酒')
        await page.locator('.say button', { hasText: '教我' }).click()
        await page.waitForSelector('.say-opt')
        await page.locator('.th .th-tabs button').nth(1).click()
        await page.locator('#askIn').fill('「ちょうだい」可以對老闆娘說嗎？')
        await page.locator('#askIn').press('Enter')
        await page.waitForSelector('.turn .a')
        await shoot(page, `help-${scheme}-${tag}`)

        await page.locator('.toolbar .btn', { hasText: '結束並評估' }).click()
        await page.waitForSelector('.ev .score b')
        await page.waitForTimeout(700) // the score bars' growth, for the picture only
        await shoot(page, `eval-${scheme}-${tag}`)
        await page.context().close()
      })
    }
  }

  // The fixture alternates the resident's line with a learner line that
  // carries its turn number ("第1句", "第3句", ...).
  const learnerTurns = () => [...document.querySelectorAll('.ts-chat > .ts-row.me .zh-seg')].map((e) => e.textContent)
  const inOrder = (turns) => turns.every((t, k) => t === '第' + (2 * k + 1) + '句')

  it('a talk of 200 turns opens on its newest row, then shows every row in order, scrolled to its end', async () => {
    const page = await open({ bridge: { turns: 200 } })
    const opened = await page.evaluate(async () => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      const chat = document.querySelector('.ts-chat').getBoundingClientRect()
      const rows = document.querySelectorAll('.ts-chat > .ts-row')
      const last = rows[rows.length - 1].getBoundingClientRect()
      return { shown: rows.length, visible: last.top >= chat.top && last.bottom <= chat.bottom + 1 }
    })
    assert.ok(opened.shown < 201, 'the first frame holds only the end of the talk')
    assert.ok(opened.visible, 'the newest row is in view')
    await page.waitForFunction(() => document.querySelectorAll('.ts-chat > .ts-row').length === 201)
    const turns = await page.evaluate(learnerTurns)
    assert.equal(turns.length, 100)
    assert.ok(inOrder(turns), turns.join(' '))
    await page.waitForFunction(() => {
      const el = document.querySelector('.ts-chat')
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 2
    })
    await page.context().close()
  })

  it('a long talk opens in steps: the panes, then the rows in view, then the side panel, each in a frame of its own', async () => {
    const context = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await context.addInitScript(installTalkBridge, { turns: 200 })
    // the frame count when each part first shows
    await context.addInitScript(() => {
      let frame = 0
      const tick = () => {
        frame++
        requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
      const parts = { panes: '.ts-composer', rows: '.ts-chat > .ts-row', help: '.th' }
      window.__shownAt = {}
      new MutationObserver(() => {
        for (const [k, sel] of Object.entries(parts)) if (!(k in window.__shownAt) && document.querySelector(sel)) window.__shownAt[k] = frame
      }).observe(document, { childList: true, subtree: true })
    })
    const page = await context.newPage()
    await page.goto(h.base + '#/talk/session')
    await page.waitForFunction(() => document.querySelectorAll('.ts-chat > .ts-row').length === 201)
    const at = await page.evaluate(() => window.__shownAt)
    assert.ok(at.panes < at.rows && at.rows < at.help, JSON.stringify(at))
    await context.close()
  })

  it('a line sent while a long talk still fills in lands after its last row', async () => {
    const page = await open({ bridge: { turns: 200 } })
    const shownWhenSent = await page.evaluate(() => {
      const input = document.querySelector('#chatIn')
      input.value = '生ビールをください'
      input.dispatchEvent(new Event('input'))
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
      return document.querySelectorAll('.ts-chat > .ts-row').length
    })
    assert.ok(shownWhenSent < 201, 'sent before every row was shown')
    await page.waitForFunction(() => document.querySelectorAll('.ts-chat > .ts-row').length === 203)
    const turns = await page.evaluate(learnerTurns)
    assert.ok(inOrder(turns.slice(0, 100)), turns.join(' '))
    const tail = await page.evaluate(() =>
      [...document.querySelectorAll('.ts-chat > .ts-row')].slice(-3).map((r) => [r.classList.contains('me') ? 'me' : 'ai', r.querySelector('.bubble').textContent]),
    )
    assert.deepEqual(tail.map(([who]) => who), ['ai', 'me', 'ai'])
    assert.match(tail[1][1], /生ビールをください/)
    await page.waitForFunction(() => {
      const el = document.querySelector('.ts-chat')
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 2
    })
    await page.context().close()
  })
})
