import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { startHarness } from './harness.mjs'

let h
before(async () => {
  h = await startHarness()
})
after(async () => {
  await h?.close()
})

const px = (s) => Math.round(parseFloat(s))
const bg = (page, sel) => page.$eval(sel, (e) => getComputedStyle(e).backgroundColor)

describe('window grid', () => {
  it('lays out sidebar, main with its toolbar, and a closed inspector', async () => {
    const page = await h.open({ hash: '#/', storage: { 'tv.zoom': '1' }, width: 1280 })
    await page.waitForFunction(() => document.querySelector('#toolbar .ttl')?.textContent === '今日')
    const cols = await page.$eval('.window', (e) => getComputedStyle(e).gridTemplateColumns)
    assert.deepEqual(cols.split(' ').map(px), [232, 1280 - 232, 0])
    const bar = await page.$eval('#toolbar', (e) => e.getBoundingClientRect().toJSON())
    assert.equal(bar.height, 52)
    assert.equal(await page.$eval('#toolbar', (e) => e.hasAttribute('data-drag-region')), true)
    // the content area takes the rest of the height and scrolls by itself
    const content = await page.$eval('.main > .content', (e) => ({ h: e.getBoundingClientRect().height, o: getComputedStyle(e).overflowY }))
    assert.deepEqual(content, { h: 800 - 52, o: 'auto' })
    await page.context().close()
  })

  it('follows the width of the main area with its toolbar classes', async () => {
    const page = await h.open({ storage: { 'tv.zoom': '1' }, width: 860 })
    // sidebar at its 196px minimum leaves 664px: labels of plain buttons go
    await page.waitForFunction(() => document.querySelector('.main')?.classList.contains('w-le700'))
    assert.equal(await page.$eval('.main', (e) => e.classList.contains('w-le600')), false)
    // the page body follows its own width, also after a page change
    await page.waitForFunction(() => document.querySelector('.main > .content')?.classList.contains('w-le820'))
    await page.evaluate(() => (location.hash = '#/report'))
    await page.waitForFunction(() => document.querySelector('#toolbar .ttl')?.textContent === '學習報告')
    await page.waitForFunction(() => document.querySelector('.main > .content')?.classList.contains('w-le820'))
    await page.setViewportSize({ width: 1600, height: 800 })
    await page.waitForFunction(() => !document.querySelector('.main').classList.contains('w-le700'))
    await page.waitForFunction(() => document.querySelector('.main > .content').classList.contains('w-ge1240'))
    await page.context().close()
  })

  it('outside the app zooms the root element and steps with the keys', async () => {
    const page = await h.open({ storage: { 'tv.zoom': '1.3' } })
    const zoom = () => page.evaluate(() => document.documentElement.style.zoom)
    await page.waitForFunction(() => document.documentElement.style.zoom === '1.3')
    await page.keyboard.press('Control+Equal')
    assert.equal(await zoom(), '1.3')
    await page.keyboard.press('Control+Minus')
    assert.equal(await zoom(), '1.15')
    await page.keyboard.press('Control+Minus')
    await page.keyboard.press('Control+0')
    assert.equal(await zoom(), '1.15')
    assert.equal(await page.evaluate(() => localStorage.getItem('tv.zoom')), '1.15')
    // outside the app there are no drawn-dot rules to hide
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-app')), false)
    await page.context().close()
  })
})

describe('theme', () => {
  const WHITE = 'rgb(255, 255, 255)'
  const DARK = 'rgb(28, 28, 30)'
  for (const [scheme, stored, expected] of [
    ['light', undefined, WHITE],
    ['dark', undefined, DARK],
    ['dark', 'light', WHITE],
    ['light', 'dark', DARK],
    ['dark', 'system', DARK],
  ]) {
    it(`system ${scheme} with tv.theme ${stored} paints ${expected}`, async () => {
      const page = await h.open({ colorScheme: scheme, storage: stored ? { 'tv.theme': stored } : {} })
      await page.waitForSelector('.window')
      assert.equal(await bg(page, 'body'), expected)
      await page.context().close()
    })
  }

  it('follows the system live when no theme is pinned', async () => {
    const page = await h.open({ colorScheme: 'light' })
    await page.waitForSelector('.window')
    assert.equal(await bg(page, '.sidebar'), 'rgb(243, 243, 241)')
    await page.emulateMedia({ colorScheme: 'dark' })
    assert.equal(await bg(page, '.sidebar'), 'rgb(35, 35, 38)')
    await page.context().close()
  })
})

describe('overlays and motion', () => {
  it('the toast lies above a dialog scrim and lets the pointer through', async () => {
    const page = await h.open()
    await page.waitForSelector('.toast', { state: 'attached' })
    const hit = await page.evaluate(() => {
      const scrim = document.createElement('div')
      scrim.className = 'scrim on'
      document.body.appendChild(scrim)
      const t = document.querySelector('.toast')
      t.classList.add('on')
      const r = t.getBoundingClientRect()
      const z = [getComputedStyle(t).zIndex, getComputedStyle(scrim).zIndex]
      return { z, hit: document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.className }
    })
    assert.deepEqual(hit, { z: ['80', '50'], hit: 'scrim on' })
    await page.context().close()
  })

  it('reduced motion stops transitions and animations', async () => {
    const page = await h.open({ reducedMotion: 'reduce' })
    await page.waitForFunction(() => document.documentElement.classList.contains('reduce-motion'))
    const t = await page.$eval('.window', (e) => getComputedStyle(e).transitionDuration)
    assert.equal(t, '0s')
    await page.context().close()
  })

  it('an icon with an unknown name still takes its square', async () => {
    const page = await h.open({ storage: { 'tv.zoom': '1' } })
    await page.waitForSelector('.window')
    const sizes = await page.evaluate(() => {
      const box = document.createElement('div')
      box.style.display = 'flex'
      box.style.width = '4px'
      box.innerHTML = '<svg class="ic"><use href="#i-nope"/></svg><svg class="ic sm"><use href="#i-gear"/></svg>'
      document.body.appendChild(box)
      return Array.from(box.children, (e) => [e.getBoundingClientRect().width, e.getBoundingClientRect().height])
    })
    assert.deepEqual(sizes, [
      [16, 16],
      [14, 14],
    ])
    await page.context().close()
  })
})

describe('fonts', () => {
  it('interface text takes the Traditional-Chinese face and Japanese text the Japanese one', async () => {
    const page = await h.open()
    await page.waitForFunction(() => document.querySelector('#toolbar .ttl'))
    await page.evaluate(() => {
      document.querySelector('.main > .content').innerHTML = '<p id="zh">學習報告 N5</p><p id="ja" class="ja" lang="ja">食べる 勉強</p>'
    })
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
    const { root } = await cdp.send('DOM.getDocument')
    const faces = async (sel) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: sel })
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
      return fonts.map((f) => f.familyName)
    }
    assert.deepEqual(await faces('#zh'), ['Noto Sans CJK TC'])
    assert.deepEqual(await faces('#ja'), ['Noto Sans CJK JP'])
    await page.context().close()
  })
})

// Screenshots for review: set TAVELO_SHOTS to a folder to write them.
describe('screenshots', { skip: !process.env.TAVELO_SHOTS }, () => {
  for (const scheme of ['light', 'dark']) {
    it(`shell in ${scheme}`, async () => {
      const dir = process.env.TAVELO_SHOTS
      mkdirSync(dir, { recursive: true })
      const page = await h.open({ colorScheme: scheme, storage: { 'tv.zoom': '1' }, width: 1200, height: 760 })
      await page.waitForFunction(() => document.querySelector('#toolbar .ttl'))
      await page.evaluate(showcase)
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.toast')).opacity === '1')
      await page.screenshot({ path: join(dir, `shell-${scheme}.png`) })
      await page.context().close()
    })
  }
})

// Test-only content that shows the shared classes in the shell.
function showcase() {
  const tb = document.querySelector('#toolbar')
  tb.insertAdjacentHTML(
    'beforeend',
    '<span class="sub">副標題・示範</span><span class="spacer"></span>' +
      '<div class="search"><svg class="ic sm"><use href="#i-search"/></svg><input placeholder="搜尋"></div>' +
      '<div class="seg"><button class="on">N5</button><button>N4</button><button>N3</button></div>' +
      '<button class="btn plain"><svg class="ic"><use href="#i-refresh"/></svg><span class="lbl">同步</span></button>' +
      '<button class="btn primary"><svg class="ic"><use href="#i-play"/></svg><span class="lbl">繼續課表</span></button>',
  )
  const names = Array.from(document.querySelectorAll('#app > svg symbol'), (s) => s.id.slice(2))
  const icons = names.map((n) => `<span title="${n}" style="display:inline-flex;padding:6px"><svg class="ic"><use href="#i-${n}"/></svg></span>`).join('')
  document.querySelector('.main > .content').innerHTML =
    '<div class="page"><div class="eyebrow">12 月 21 日・星期一</div><h1 class="ja" lang="ja">こんばんは</h1>' +
    '<p class="lead">今天的課表還剩大約 9 分鐘。</p>' +
    '<div class="card" style="margin-top:20px"><div class="sec-h"><b>圖示</b><span class="r">34 個</span></div>' +
    `<div style="padding:12px 14px;color:var(--text-2)">${icons}</div></div>` +
    '<div class="card" style="margin-top:16px"><div class="sec-h"><b>元件</b></div><div style="padding:16px 18px;display:flex;gap:10px;flex-wrap:wrap;align-items:center">' +
    '<span class="mono ja" lang="ja">復</span><span class="pill">N4</span><span class="pill accent">推薦</span><span class="pill ok">管理者</span><span class="pill warn">弱點</span><span class="pill bad">錯誤</span>' +
    '<span class="chip on">日文</span><span class="chip">中文</span><button class="btn">取消</button><button class="btn danger">刪除</button><button class="btn" disabled>停用</button>' +
    '<input class="field-in" style="width:200px" value="食べる"><kbd>⌘K</kbd></div>' +
    '<div class="stats"><div class="stat"><div class="v">3<small>天</small></div><div class="k">連續學習</div></div>' +
    '<div class="stat"><div class="v">12</div><div class="k">今天到期</div></div><div class="stat"><div class="v">48<small>題</small></div><div class="k">本週練習</div></div></div>' +
    '<div class="heat">' + Array.from({ length: 182 }, (_, i) => `<i data-l="${(i * 7) % 4}"${i > 176 ? ' class="future"' : ''}></i>`).join('') + '</div></div></div>'
  const ui = document.querySelector('.toast')
  ui.lastChild.textContent = '已加入單字庫'
  ui.classList.add('on')
}
