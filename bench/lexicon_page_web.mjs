#!/usr/bin/env node
// The lexicon page with 20,000 entries in Debian's Chromium: first render,
// a search keystroke to the next paint, a scroll frame, and the page's heap.
// The first open is measured twice: cold, with the idle warm-up kept from
// running, and as a learner meets it, once the warm-up had its idle time.
//   node bench/lexicon_page_web.mjs [runs]
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const { startHarness } = await import(join(ui, 'browser-tests/harness.mjs'))
const { installBridge } = await import(join(ui, 'testing/lexiconPage.mjs'))

const runs = Number(process.argv[2] ?? 20)
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const report = (name, xs) => console.log(`${name}: median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms over ${xs.length} runs`)

// A macrotask later Vue has patched the page; reading a layout value makes
// the browser lay it out, which is the frame's work short of painting.
const settle = `new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0) })`

const h = await startHarness()
try {
  const first = []
  const warmFirst = []
  const warmDoneAt = []
  const again = []
  const search = []
  const scroll = []
  let heapToday = 0
  let heapLexicon = 0
  const open = (page, hash) =>
    page.evaluate(async (hash) => {
      const t0 = performance.now()
      location.hash = hash
      while (!document.querySelector('.lx-body .lx-row')) await new Promise((r) => setTimeout(r, 0))
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
      return performance.now() - t0
    }, hash)
  for (let run = 0; run < runs; run++) {
    const warm = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await warm.addInitScript(installBridge, 20_000)
    const warmPage = await warm.newPage()
    await warmPage.goto(h.base + '#/')
    await warmPage.waitForSelector('.side-me')
    await warmPage.waitForFunction(() => performance.getEntriesByName('warm-up done').length > 0, null, { timeout: 60_000 })
    warmDoneAt.push(await warmPage.evaluate(() => performance.getEntriesByName('warm-up done')[0].startTime))
    warmFirst.push(await open(warmPage, '#/lexicon'))
    await warm.close()

    const context = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await context.addInitScript(installBridge, 20_000)
    // cold: idle callbacks never come, so the warm-up never runs
    await context.addInitScript(() => (window.requestIdleCallback = () => 0))
    const page = await context.newPage()
    await page.goto(h.base + '#/')
    await page.waitForSelector('.side-me')
    await page.waitForTimeout(300)
    const cdp = await context.newCDPSession(page)
    if (run === 0) {
      await cdp.send('HeapProfiler.collectGarbage')
      heapToday = (await cdp.send('Runtime.getHeapUsage')).usedSize
    }
    first.push(await open(page, '#/lexicon'))
    await page.evaluate(() => (location.hash = '#/'))
    await page.waitForSelector('.lx-body', { state: 'detached' })
    again.push(await open(page, '#/lexicon'))
    if (run === 0) {
      await cdp.send('HeapProfiler.collectGarbage')
      heapLexicon = (await cdp.send('Runtime.getHeapUsage')).usedSize
    }
    search.push(
      ...(await page.evaluate(async () => {
        const input = document.querySelector('.toolbar .search input')
        const out = []
        for (const text of ['た', 'たべ', 'たべる', '', '猫', '']) {
          const t0 = performance.now()
          input.value = text
          input.dispatchEvent(new Event('input'))
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
          out.push(performance.now() - t0)
        }
        return out
      })),
    )
    scroll.push(
      ...(await page.evaluate(async (settle) => {
        const wait = new Function('return ' + settle)
        const body = document.querySelector('.lx-body')
        const out = []
        for (let i = 1; i <= 60; i++) {
          const t0 = performance.now()
          // half of them a few rows on, as a wheel does; half a jump far down
          body.scrollTop = i % 2 ? body.scrollTop + 3 * 38 : i * 38 * 211
          body.dispatchEvent(new Event('scroll'))
          await wait()
          void body.lastElementChild.getBoundingClientRect()
          out.push(performance.now() - t0)
          await new Promise((r) => requestAnimationFrame(r))
        }
        return out
      }, settle)),
    )
    await context.close()
  }
  console.log(`chromium ${h.browser.version()}, 20000 entries, 1320 x 840`)
  report('first render, first open in the window, cold (loads the page code, groups the list once, matches fonts)', first)
  report('first render, first open after the idle warm-up', warmFirst)
  report('  (warm-up done after page load)', warmDoneAt)
  report('first render, opened again', again)
  report('search keystroke to repaint', search)
  report('scroll frame (scroll to rows patched and laid out)', scroll)
  console.log(`heap: ${(heapToday / 2 ** 20).toFixed(1)} MiB on the today page, ${(heapLexicon / 2 ** 20).toFixed(1)} MiB with the lexicon page open`)
} finally {
  await h.close()
}
