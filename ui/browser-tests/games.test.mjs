import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { installGamesBridge } from '../testing/gamesPage.mjs'
import { startHarness } from './harness.mjs'

let h
// Kept for looking at after a run; the folder is overwritten each time.
const shots = resolve(import.meta.dirname, '..', '..', 'build', 'shots', 'games')
before(async () => {
  h = await startHarness()
  mkdirSync(shots, { recursive: true })
})
after(async () => {
  await h?.close()
})

async function open(hash, { colorScheme = 'light', width = 1320, height = 840 } = {}) {
  const context = await h.browser.newContext({ viewport: { width, height }, colorScheme })
  await context.addInitScript(installGamesBridge)
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + hash)
  await page.waitForSelector('.game-page')
  return page
}

async function speakOnce(page) {
  await page.locator('.g-mic').click()
  await page.waitForSelector('.g-mic.on')
  await page.waitForTimeout(450)
  await page.locator('.g-mic').click()
}

// Each game brought to the middle of a question, with something answered.
const midRound = {
  quiz: async (p) => p.locator('.g-option').first().click(),
  listen: async (p) => p.locator('.g-option').first().click(),
  kana: async (p) => p.locator('.g-input').pressSequentially('か'),
  match: async (p) => {
    await p.locator('.g-tile').nth(0).click()
    await p.locator('.g-tile').nth(1).click()
  },
  order: async (p) => {
    await p.locator('.g-row.bank .g-tile').first().click()
    await p.locator('.g-row.bank .g-tile').first().click()
  },
  cloze: async (p) => p.locator('.g-option').first().click(),
  dict: async (p) => {
    await p.locator('.g-input').fill('うちのねこはまいあさおきます')
    await p.locator('.g-input').press('Enter')
    await p.waitForSelector('.g-diff')
  },
  conj: async (p) => p.getByRole('button', { name: '看答案' }).click(),
  shadow: async (p) => {
    await speakOnce(p)
    await p.waitForSelector('.g-result .g-diff')
  },
  instant: async (p) => {
    await speakOnce(p)
    await p.waitForSelector('.g-score')
  },
  mini: async (p) => {
    await p.locator('.g-input').fill('はい、お願いします。')
    await p.locator('.g-input').press('Enter')
    await p.waitForSelector('.g-score')
  },
  redo: async (p) => {
    await p.locator('.g-input').fill('昨日は友達と映画を見ました')
    await p.locator('.g-input').press('Enter')
    await p.waitForSelector('.g-result')
  },
  reg: async (p) => {
    await p.locator('.g-input').fill('明日、会社に行きます')
    await p.locator('.g-input').press('Enter')
    await p.waitForSelector('.g-result')
  },
  spot: async (p) => {
    await p.waitForSelector('.g-spot')
    await p.keyboard.press('2')
    await p.waitForSelector('.g-result')
  },
  make: async (p) => {
    await p.locator('.g-area').fill('うちの猫はよく寝ます。')
    await p.locator('.g-area').press('Control+Enter')
    await p.waitForSelector('.g-result')
  },
  drama: async (p) => {
    await p.waitForSelector('.g-drama')
    await p.getByRole('button', { name: '顯示台詞' }).click()
    await p.getByRole('button', { name: '顯示中文' }).click()
    await p.keyboard.press('1')
    await p.waitForSelector('.g-drama .pill')
  },
}

const sizes = [
  ['1320', 1320, 840],
  ['1120', 1120, 680],
]

describe('practice games', () => {
  it('plays a review round to its result, where the due words have moved', async () => {
    const page = await open('#/practice/quiz?review=1')
    assert.equal(await page.locator('.toolbar .sub').innerText(), '3 個字到期')
    for (let i = 0; i < 3; i++) {
      await page.locator('.g-option').first().click()
      await page.keyboard.press('Enter')
    }
    await page.waitForSelector('.game-result')
    const text = await page.locator('.game-result').innerText()
    assert.match(text, /本輪結果/)
    assert.match(text, /正確率 \d+%/)
    assert.doesNotMatch(text, /NaN/)
    await page.context().close()
  })

  for (const scheme of ['light', 'dark']) {
    for (const [tag, width, height] of sizes) {
      it(`every game looks right mid-round in ${scheme} at ${tag}`, async () => {
        for (const [mode, step] of Object.entries(midRound)) {
          const page = await open('#/practice/' + mode, { colorScheme: scheme, width, height })
          await page.waitForSelector('.g-card')
          await step(page)
          const body = await page.locator('.game-page').innerText()
          assert.doesNotMatch(body, /這個練習還沒實作|NaN|undefined/, mode)
          await page.screenshot({ path: join(shots, `${mode}-${scheme}-${tag}.png`) })
          await page.context().close()
        }
      })

      it(`the result screens look right in ${scheme} at ${tag}`, async () => {
        const page = await open('#/practice/match', { colorScheme: scheme, width, height })
        // pair every card by its meaning, missing once on the way
        const pairs = await page.evaluate(() => window.__gameWords.map((w) => [w.japanese[0], w.chinese]))
        const shown = await page.locator('.g-tile').allInnerTexts()
        const tile = (t) => page.locator('.g-tile', { hasText: new RegExp('^\\s*' + t + '\\s*$') }).first()
        let missed = false
        for (const [ja, zh] of pairs.filter(([ja]) => shown.includes(ja))) {
          if (!missed) {
            const other = pairs.find(([j]) => j !== ja && shown.includes(j))
            await tile(ja).click()
            await tile(other[0]).click()
            missed = true
          }
          await tile(ja).click()
          await tile(zh).click()
        }
        await page.waitForSelector('.game-result')
        assert.match(await page.locator('.game-result').innerText(), /6 \/ 7[\s\S]*正確率 86%・答錯的 1 個字明天會再出現/)
        await page.screenshot({ path: join(shots, `result-match-${scheme}-${tag}.png`) })
        await page.context().close()

        const speak = await open('#/practice/shadow', { colorScheme: scheme, width, height })
        for (let i = 0; i < 5; i++) {
          await speakOnce(speak)
          await speak.waitForSelector('.g-result .g-diff')
          await speak.keyboard.press('Enter')
        }
        await speak.waitForSelector('.game-result .g-recap')
        assert.match(await speak.locator('.game-result').innerText(), /本輪平均[\s\S]*過關 \d \/ 5/)
        await speak.screenshot({ path: join(shots, `result-shadow-${scheme}-${tag}.png`) })
        await speak.context().close()
      })
    }
  }
})
