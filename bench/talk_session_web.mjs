#!/usr/bin/env node
// The talk session page in Debian's Chromium against a bridge that answers at
// once: (1) from the end of a recording to the resident's answer being played,
// i.e. everything our code adds on top of the services' own answer times
// (transcription, judgement and next line run in parallel, synthesis, audio
// start); (2) a resumed talk of 200 turns: first frame, the longest frame
// from the navigation until every row is shown (once with the route chunk
// loading then, once with it loaded), and scroll frames.
//   node bench/talk_session_web.mjs [runs]
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const { startHarness } = await import(join(ui, 'browser-tests/harness.mjs'))
const { installTalkBridge } = await import(join(ui, 'testing/talkPage.mjs'))

const runs = Number(process.argv[2] ?? 15)
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const report = (name, xs) =>
  console.log(`${name}: median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms over ${xs.length} samples`)

// In the page: frame gaps from the navigation until every row is shown and
// the next frame is drawn, and the times to the first frame with the page's
// panes (toolbar, scene, composer) and to the first with rows.
async function openTalk() {
  const gaps = []
  let last = performance.now()
  let on = true
  const tick = (t) => {
    gaps.push(t - last)
    last = t
    if (on) requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)
  const t0 = performance.now()
  location.hash = '#/talk/session'
  while (!document.querySelector('.ts-composer')) await new Promise((r) => setTimeout(r, 0))
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
  const panes = performance.now() - t0
  while (!document.querySelector('.ts-chat > .ts-row')) await new Promise((r) => setTimeout(r, 0))
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
  const first = performance.now() - t0
  while (document.querySelectorAll('.ts-chat > .ts-row').length < 201) await new Promise((r) => setTimeout(r, 0))
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
  on = false
  // the first gap began before the navigation
  return { panes, first, gaps: gaps.slice(1) }
}

const h = await startHarness()
try {
  const turn = []
  const panes = []
  const panesIdle = []
  const open = []
  const openIdle = []
  const openWarm = []
  const longest = []
  const longestIdle = []
  const longestWarm = []
  const openGaps = []
  const frames = []
  for (let run = 0; run < runs; run++) {
    const context = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await context.addInitScript(installTalkBridge, { voice: true })
    const page = await context.newPage()
    await page.goto(h.base + '#/talk/session')
    await page.waitForSelector('.ts-row.ai')
    await page.waitForTimeout(200)
    turn.push(
      await page.evaluate(async () => {
        const plays = []
        const play = HTMLMediaElement.prototype.play
        HTMLMediaElement.prototype.play = function () {
          plays.push(performance.now())
          return play.call(this).catch(() => {})
        }
        const mic = document.querySelector('.in-row .mic')
        const press = () => {
          mic.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
          mic.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }))
        }
        press()
        await new Promise((r) => setTimeout(r, 400))
        const answered = document.querySelectorAll('.ts-row.ai').length + 1
        // the take is sent the moment it shows: the learner's reading time is not ours
        const sent = new Promise((resolve) => {
          const seen = new MutationObserver(() => {
            const send = document.querySelector('.take .btn.send')
            if (send) {
              seen.disconnect()
              send.click()
              resolve()
            }
          })
          seen.observe(document.body, { childList: true, subtree: true })
        })
        const before = plays.length
        const t0 = performance.now()
        press()
        await sent
        while (plays.length === before || document.querySelectorAll('.ts-row.ai').length < answered) {
          await new Promise((r) => setTimeout(r, 0))
        }
        return plays[plays.length - 1] - t0
      }),
    )
    await context.close()

    const idle = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await idle.addInitScript(installTalkBridge, { turns: 200 })
    const p1 = await idle.newPage()
    await p1.goto(h.base + '#/')
    await p1.waitForSelector('.side-me')
    await p1.waitForFunction(() => performance.getEntriesByName('warm-up done').length > 0, null, { timeout: 60_000 })
    const afterIdle = await p1.evaluate(openTalk)
    panesIdle.push(afterIdle.panes)
    openIdle.push(afterIdle.first)
    longestIdle.push(Math.max(...afterIdle.gaps))
    await idle.close()

    const long = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await long.addInitScript(installTalkBridge, { turns: 200 })
    // cold: idle callbacks never come, so the warm-up never runs
    await long.addInitScript(() => (window.requestIdleCallback = () => 0))
    const p2 = await long.newPage()
    await p2.goto(h.base + '#/')
    await p2.waitForSelector('.side-me')
    // first with the page's route chunk still to load and its fonts new, as
    // the app without a warm-up does on its first open of a talk; then again
    const cold = await p2.evaluate(openTalk)
    await p2.evaluate(() => (location.hash = '#/'))
    await p2.waitForSelector('.side-me')
    await p2.waitForTimeout(300)
    const warm = await p2.evaluate(openTalk)
    panes.push(cold.panes)
    open.push(cold.first)
    openWarm.push(warm.first)
    longest.push(Math.max(...cold.gaps))
    longestWarm.push(Math.max(...warm.gaps))
    openGaps.push(...cold.gaps, ...warm.gaps)
    frames.push(
      ...(await p2.evaluate(async () => {
        const chat = document.querySelector('.ts-chat')
        const out = []
        let last = await new Promise((r) => requestAnimationFrame(r))
        for (let i = 0; i < 60; i++) {
          chat.scrollTop = i % 2 ? chat.scrollTop - 240 : (chat.scrollHeight * (60 - i)) / 60
          const t = await new Promise((r) => requestAnimationFrame(r))
          out.push(t - last)
          last = t
        }
        return out
      })),
    )
    await long.close()
  }
  report('end of recording to the answer playing (fakes at 0 ms)', turn)
  report('open a 200-turn talk to the first frame with its panes, cold (no warm-up)', panes)
  report('open a 200-turn talk to the first frame with its panes, after the idle warm-up', panesIdle)
  report('open a 200-turn talk to its first frame with rows, cold (no warm-up)', open)
  report('open a 200-turn talk to its first frame with rows, after the idle warm-up', openIdle)
  report('open a 200-turn talk to its first frame with rows, opened again', openWarm)
  report('longest frame from the navigation to every row shown, cold (no warm-up)', longest)
  report('longest frame from the navigation to every row shown, after the idle warm-up', longestIdle)
  report('longest frame from the navigation to every row shown, opened again', longestWarm)
  report('frame gap while a 200-turn talk opens and fills in (cold and again)', openGaps)
  report('scroll frame of a 200-turn talk', frames)
} finally {
  await h.close()
}
