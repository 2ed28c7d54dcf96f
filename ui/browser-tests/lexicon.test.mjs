import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { installBridge } from '../testing/lexiconPage.mjs'
import { startHarness } from './harness.mjs'

let h
// Kept for looking at after a run; the folder is overwritten each time.
const shots = resolve(import.meta.dirname, '..', '..', 'build', 'shots', 'lexicon')
before(async () => {
  h = await startHarness()
  mkdirSync(shots, { recursive: true })
})
after(async () => {
  await h?.close()
})

async function open({ colorScheme = 'light', width = 1320, height = 840, hash = '#/lexicon', count = 20_000 } = {}) {
  const context = await h.browser.newContext({ viewport: { width, height }, colorScheme })
  await context.addInitScript(installBridge, count)
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.goto(h.base + hash)
  await page.waitForSelector('.lx-body .lx-row')
  return page
}

const sizes = [
  ['1320', 1320, 840],
  ['1120', 1120, 680],
]

async function shoot(page, name) {
  await page.screenshot({ path: join(shots, name + '.png') })
}

describe('lexicon page', () => {
  it('shows 20,000 entries through a window of rows, folds form words and searches', async () => {
    const page = await open()
    const rendered = await page.locator('.lx-body .lx-row').count()
    assert.ok(rendered > 10 && rendered < 60, `rendered ${rendered} rows`)
    const foot = await page.locator('.lx-foot').innerText()
    assert.match(foot, /19998 筆・另有 2 個變化形收在動詞底下/)
    await page.locator('.toolbar .search input').fill('たべ')
    await page.waitForFunction(() => document.querySelectorAll('.lx-body .lx-row').length === 3)
    await page.locator('.toolbar .search input').fill('')
    await page.locator('.lx-fam').first().click()
    await page.waitForFunction(() => document.querySelectorAll('.lx-row.sub').length === 2)
    await page.locator('.lx-body').evaluate((el) => (el.scrollTop = 38 * 5000))
    await page.waitForFunction(() => [...document.querySelectorAll('.lx-row')].some((r) => parseInt(r.style.top) >= 38 * 5000))
    await page.context().close()
  })

  for (const scheme of ['light', 'dark']) {
    for (const [tag, width, height] of sizes) {
      it(`looks right in ${scheme} at ${tag}`, async () => {
        const page = await open({ colorScheme: scheme, width, height })
        await page.locator('.lx-fam').first().click()
        await shoot(page, `table-${scheme}-${tag}`)
        await page.locator('.lx-row', { hasText: '猫' }).first().click()
        await page.waitForSelector('.ed-w')
        await shoot(page, `editor-${scheme}-${tag}`)
        await page.context().close()
      })
    }
  }

  it('has its code loaded by the idle warm-up after start, which leaves the page as it was', async () => {
    const context = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await context.addInitScript(installBridge, 20_000)
    const page = await context.newPage()
    const fetched = []
    page.on('request', (r) => fetched.push(new URL(r.url()).pathname))
    await page.goto(h.base + '#/')
    await page.waitForSelector('.side-me')
    const body = await page.evaluate(() => document.body.children.length)
    await page.waitForFunction(() => performance.getEntriesByName('warm-up done').length > 0, null, { timeout: 60_000 })
    for (const view of ['LexiconView', 'TalkSessionView']) assert.ok(fetched.some((p) => p.startsWith('/assets/' + view + '-')), view)
    assert.equal(await page.evaluate(() => document.body.children.length), body)
    assert.equal(await page.evaluate(() => location.hash), '#/')
    await page.evaluate(() => (location.hash = '#/lexicon'))
    await page.waitForSelector('.lx-body .lx-row')
    await context.close()
  })

  it('opens an entry from the route and shows its conjugation tab', async () => {
    const page = await open({ hash: '#/lexicon?select=taberu&filter=noex' })
    await page.waitForSelector('.ed-w')
    assert.equal(await page.locator('.ed-w b').innerText(), '食べる')
    assert.equal(await page.locator('.lx-row.sel').count(), 1)
    await page.locator('.ed-tabs button', { hasText: '變化' }).click()
    await page.waitForSelector('.vf-grid')
    await shoot(page, 'verbforms-light-1320')
    await page.context().close()
  })

  it('refuses a blank written form', async () => {
    const page = await open()
    await page.getByRole('button', { name: '新增' }).click()
    await page.getByRole('button', { name: '手動填寫' }).click()
    await page.getByRole('button', { name: '儲存' }).click()
    await page.waitForSelector('.toast', { hasText: '單字不能空白' }).catch(() => {})
    assert.equal(await page.evaluate(() => window.__chat.calls.filter((c) => c === 'db_write').length), 0)
    await page.context().close()
  })
})

const quickReply = JSON.stringify({
  words: [
    { input: '打折', japanese: ['割引'], kana: ['わりびき'], reading: ['waribiki'], chinese: '打折／折扣', partOfSpeech: ['名詞'], category: '購物', level: 'N3', verbClass: null, examples: [{ japanese: 'このシャツは割引です。', chinese: '這件襯衫有打折。' }], note: '中文「打折」最常用的是割引' },
    { input: 'ねこ', japanese: ['猫'], kana: ['ねこ'], reading: ['neko'], chinese: '貓', partOfSpeech: ['名詞'], category: '動物', level: 'N5', verbClass: null, examples: [{ japanese: '猫が寝ている。', chinese: '貓在睡覺。' }], note: '' },
  ],
})

describe('quick add', () => {
  for (const scheme of ['light', 'dark']) {
    for (const [tag, width, height] of sizes) {
      it(`reviews AI entries in ${scheme} at ${tag}`, async () => {
        const page = await open({ colorScheme: scheme, width, height })
        await page.evaluate((r) => window.__chat.complete.push(r), quickReply)
        await page.getByRole('button', { name: '新增' }).click()
        await page.locator('.qa-in textarea').fill('打折、ねこ')
        await shoot(page, `quickadd-input-${scheme}-${tag}`)
        await page.getByRole('button', { name: '填寫 2 個' }).click()
        await page.waitForSelector('.qa-row')
        assert.equal(await page.locator('.qa-row.off').count(), 1, 'the duplicate of 猫 starts unticked')
        await shoot(page, `quickadd-review-${scheme}-${tag}`)
        await page.getByRole('button', { name: '加入 1 個' }).click()
        await page.waitForFunction(() => document.querySelector('.lx-row b')?.textContent === '割引')
        await page.context().close()
      })
    }
  }
})

const call = (name, args) => ({
  message: { role: 'assistant', content: '', tool_calls: [{ id: 'c' + name, type: 'function', function: { name, arguments: JSON.stringify(args) } }] },
  finish: 'tool_calls',
})

describe('assistant', () => {
  for (const scheme of ['light', 'dark']) {
    for (const [tag, width, height] of sizes) {
      it(`proposes, applies and undoes a plan in ${scheme} at ${tag}`, async () => {
        const page = await open({ colorScheme: scheme, width, height })
        await page.evaluate((steps) => window.__chat.tools.push(...steps), [
          call('search_words', { text: '駅' }),
          call('propose_changes', {
            title: '補上羅馬字',
            changes: [
              { op: 'update', id: 'eki', patch: { reading: ['eki'], examples: [{ japanese: '駅まで歩きます。', chinese: '走到車站。' }] }, why: '羅馬字和例句都缺' },
              { op: 'update', id: 'neko', patch: { category: '動物' } },
            ],
          }),
          { message: { role: 'assistant', content: '我準備了一個方案：**補上「駅」的羅馬字和例句**。' }, finish: 'stop' },
        ])
        await page.getByRole('button', { name: 'AI 助手' }).click()
        await page.locator('.ag-in textarea').fill('把 駅 補完整')
        await page.locator('.ag-in textarea').press('Enter')
        await page.waitForSelector('.plan')
        await page.waitForSelector('.ag-say')
        await shoot(page, `assistant-${scheme}-${tag}`)
        await page.getByRole('button', { name: '套用' }).click()
        await page.waitForSelector('.plan.applied')
        await page.locator('.plan').getByRole('button', { name: '還原' }).click()
        await page.waitForSelector('.plan.undone')
        await page.context().close()
      })
    }
  }
})

describe('teacher tab and sync dialog', () => {
  for (const scheme of ['light', 'dark']) {
    it(`answers a question and shows the sync dialog in ${scheme}`, async () => {
      const page = await open({ colorScheme: scheme, hash: '#/lexicon?select=neko' })
      await page.evaluate(() =>
        window.__chat.complete.push(JSON.stringify({
          text: '「猫」（ねこ）是最常用的說法。\n- 口語也說 **ネコ**\n- 小貓是 子猫（こねこ）',
          examples: [{ japanese: '猫が窓のそばで寝ている。', chinese: '貓在窗邊睡覺。' }],
          related: [{ japanese: '子猫', kana: 'こねこ', chinese: '小貓' }, { japanese: '犬', kana: 'いぬ', chinese: '狗' }],
        })),
      )
      await page.locator('.ed-tabs button', { hasText: '問 AI' }).click()
      await page.locator('.wa-chips .chip', { hasText: '怎麼用？' }).click()
      await page.waitForSelector('.wa-a')
      assert.equal(await page.locator('.wa-a b').innerText(), 'ネコ')
      await shoot(page, `teacher-${scheme}-1320`)
      await page.getByRole('button', { name: '同步' }).click()
      await page.waitForSelector('.lx-sync')
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
      await shoot(page, `sync-${scheme}-1320`)
      await page.context().close()
    })
  }
})

it('asks before deleting and deletes through the change log', async () => {
  const page = await open({ hash: '#/lexicon?select=eki' })
  await page.waitForSelector('.ed-w')
  await page.locator('.ed-act').getByRole('button', { name: '刪除' }).click()
  await page.waitForSelector('.modal-h')
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
  assert.equal(await page.locator('.modal-h h3').innerText(), '刪除「駅」？')
  await shoot(page, 'delete-light-1320')
  await page.locator('.modal-f').getByRole('button', { name: '刪除' }).click()
  await page.waitForSelector('.lx-hist')
  assert.equal(await page.locator('.lx-hist-t div').first().innerText(), '刪除「駅」')
  await page.context().close()
})
