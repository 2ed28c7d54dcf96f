#!/usr/bin/env node
// Where the open of a 200-turn talk spends the main thread, from a Chromium
// trace: each frame of the open with the tasks that ran in it, and each task
// split into script, style, layout (with the font matching inside it) and
// paint. The build carries source maps, so that sampled scripts name files.
//   node bench/talk_open_profile.mjs [runs] [--idle | --again] [--js] [--events] [--turns=N]
// By default the open is cold: the idle warm-up is kept from running.
// --idle: the open after the warm-up had its idle time;
// --again: open the talk, go back, and profile the second open;
// --js: sample the scripts every 0.1 ms (which slows them by a fifth or so)
//       and name the source files and functions the time went to;
// --events: list each task's trace events by total time.
import { existsSync, readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const { startHarness } = await import(join(ui, 'browser-tests/harness.mjs'))
const { installTalkBridge } = await import(join(ui, 'testing/talkPage.mjs'))
const { SourceMapConsumer } = (await import(pathToFileURL(join(ui, 'node_modules/source-map-js/source-map.js')).href)).default

const args = process.argv.slice(2)
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? 3)
const again = args.includes('--again')
const afterIdle = args.includes('--idle')
const sampled = args.includes('--js')
const listEvents = args.includes('--events')
const turns = Number(args.find((a) => a.startsWith('--turns='))?.slice(8) ?? 200)
// the fixture ends on the resident's line
const rowCount = turns % 2 ? turns : turns + 1

const CATEGORIES = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'blink.user_timing',
  'toplevel',
  'v8',
  'blink',
  'fonts',
].join(',')

// The innermost trace event of these names says what a task's time went to.
const KIND = {
  'v8.compile': 'compile',
  'v8.compileModule': 'compile',
  EvaluateScript: 'script',
  'v8.evaluateModule': 'script',
  FunctionCall: 'script',
  TimerFire: 'script',
  FireAnimationFrame: 'script',
  EventDispatch: 'script',
  RunMicrotasks: 'script',
  BlinkScheduler_PerformMicrotaskCheckpoint: 'script',
  UpdateLayoutTree: 'style',
  Layout: 'layout',
  PrePaint: 'paint',
  Paint: 'paint',
  Layerize: 'paint',
  MinorGC: 'gc',
  MajorGC: 'gc',
  ParseHTML: 'parse',
}

// In the page: navigate, note when each part first shows, wait for every row
// and two frames more; answers the frame gaps.
async function openTalk(rows) {
  const gaps = []
  let last = performance.now()
  let on = true
  const tick = (t) => {
    gaps.push([last, t])
    last = t
    if (on) requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)
  const parts = { panes: '.ts-composer', rows: '.ts-chat > .ts-row', 'side panel': '.th' }
  const seen = {}
  const look = new MutationObserver(() => {
    for (const [k, sel] of Object.entries(parts)) if (!seen[k] && document.querySelector(sel)) seen[k] = performance.now()
  })
  look.observe(document.body, { childList: true, subtree: true })
  performance.mark('talk-open')
  const t0 = performance.now()
  location.hash = '#/talk/session'
  while (document.querySelectorAll('.ts-chat > .ts-row').length < rows) await new Promise((r) => setTimeout(r, 0))
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
  on = false
  look.disconnect()
  seen['every row'] = performance.now()
  return { t0, gaps: gaps.slice(1), seen }
}

const h = await startHarness({ sourcemap: true })
const maps = new Map()
/** The source file of a position in a built script; with `named`, the function's name and line too. */
function sourceOf(url, line, col, named = false) {
  const m = /\/assets\/[^/?#]+\.js$/.exec(url ?? '')
  if (!m) return url ? '(other script)' : '(native)'
  const file = join(h.dist, m[0])
  if (!maps.has(file)) maps.set(file, existsSync(file + '.map') ? new SourceMapConsumer(JSON.parse(readFileSync(file + '.map', 'utf8'))) : null)
  const pos = maps.get(file)?.originalPositionFor({ line: line + 1, column: col })
  if (!pos?.source) return m[0]
  const src = pos.source.replace(/^.*?(node_modules\/[^/]+|ui\/)/, '$1').replace(/^ui\//, '')
  return named ? `${pos.name ?? '?'}@${src.replace(/^.*\//, '')}:${pos.line}` : src
}

const add = (map, k, v) => map.set(k, (map.get(k) ?? 0) + v)
const top = (map, n) =>
  [...map]
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([k, v]) => `${k} ${v.toFixed(1)}`)
    .join(', ')

/** Time per kind of work inside a task, each moment credited to the innermost event. */
function kindsOf(task, inner) {
  const kinds = new Map()
  const stack = []
  let at = task.ts
  const credit = (to) => {
    add(kinds, stack.length ? KIND[stack[stack.length - 1].name] : 'other', (to - at) / 1000)
    at = to
  }
  const close = (until) => {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= until) {
      const e = stack[stack.length - 1]
      credit(e.ts + e.dur)
      stack.pop()
    }
  }
  for (const e of inner) {
    if (e.ts < task.ts || e.ts >= task.ts + task.dur) continue
    close(e.ts)
    credit(e.ts)
    stack.push(e)
  }
  close(Infinity)
  credit(task.ts + task.dur)
  return kinds
}

/** Per sample: its time, the file of its top frame, our innermost function, and every function on its stack. */
function samplesOf(profile) {
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]))
  const parent = new Map()
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id)
  const stackOf = (id) => {
    const out = []
    for (let at = id; at !== undefined; at = parent.get(at)) out.push(nodes.get(at).callFrame)
    return out
  }
  const out = []
  let ts = profile.startTime
  for (let i = 0; i < profile.samples.length; i++) {
    ts += profile.timeDeltas[i]
    const stack = stackOf(profile.samples[i]).filter((f) => f.url)
    if (!stack.length) continue
    const names = stack.map((f) => sourceOf(f.url, f.lineNumber, f.columnNumber, true))
    const own = names.find((n) => !/esm-bundler|vue-router|pinia|^\/assets/.test(n)) ?? '(library only)'
    out.push({ ts, file: sourceOf(stack[0].url, stack[0].lineNumber, stack[0].columnNumber), own, all: new Set(names) })
  }
  const step = profile.samples.length ? (profile.endTime - profile.startTime) / profile.samples.length / 1000 : 0
  return { list: out, step }
}

try {
  for (let run = 0; run < runs; run++) {
    const context = await h.browser.newContext({ viewport: { width: 1320, height: 840 } })
    await context.addInitScript(installTalkBridge, { turns })
    // idle callbacks that never come keep the warm-up from running
    if (!afterIdle) await context.addInitScript(() => (window.requestIdleCallback = () => 0))
    const page = await context.newPage()
    await page.goto(h.base + '#/')
    await page.waitForSelector('.side-me')
    if (afterIdle) await page.waitForFunction(() => performance.getEntriesByName('warm-up done').length > 0, null, { timeout: 60_000 })
    if (again) {
      await page.evaluate(openTalk, rowCount)
      await page.evaluate(() => (location.hash = '#/'))
      await page.waitForSelector('.side-me')
    }
    await page.waitForTimeout(300)

    const cdp = await context.newCDPSession(page)
    const events = []
    cdp.on('Tracing.dataCollected', (e) => events.push(...e.value))
    const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r))
    if (sampled) {
      await cdp.send('Profiler.enable')
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 })
    }
    await cdp.send('Tracing.start', { categories: CATEGORIES, transferMode: 'ReportEvents' })
    if (sampled) await cdp.send('Profiler.start')
    const open = await page.evaluate(openTalk, rowCount)
    const profile = sampled ? (await cdp.send('Profiler.stop')).profile : null
    await cdp.send('Tracing.end')
    await done
    await context.close()

    // the renderer's main thread is the one that saw the navigation mark
    const mark = events.find((e) => e.name === 'talk-open')
    const main = events.filter((e) => e.pid === mark.pid && e.tid === mark.tid && e.ph === 'X' && e.dur > 0)
    // trace times from the navigation, in milliseconds
    const at = (us) => (us - mark.ts) / 1000
    const nested = main.filter((e) => e.name === 'ThreadControllerImpl::RunTask').sort((a, b) => a.ts - b.ts || b.dur - a.dur)
    const tasks = []
    for (const e of nested) {
      const last = tasks[tasks.length - 1]
      if (!last || e.ts >= last.ts + last.dur) tasks.push(e)
    }
    const inner = main.filter((e) => KIND[e.name]).sort((a, b) => a.ts - b.ts || b.dur - a.dur)
    const fontTop = main.filter((e) => e.cat === 'fonts' && e.name === 'FontCache::GetFontPlatformData')
    const samples = profile ? samplesOf(profile) : null

    console.log(`\nrun ${run + 1}: shown at ` + Object.entries(open.seen).map(([k, t]) => `${k} ${(t - open.t0).toFixed(1)}`).join(', '))
    console.log(`run ${run + 1}: frames over 20 ms and the tasks over 2 ms that ran in them (navigation at 0):`)
    for (const [a, b] of open.gaps) {
      if (b - a <= 20) continue
      console.log(`  frame ${(a - open.t0).toFixed(1)} → ${(b - open.t0).toFixed(1)}: ${(b - a).toFixed(1)} ms`)
      for (const task of tasks) {
        const start = at(task.ts)
        if (start + task.dur / 1000 <= a - open.t0 || start >= b - open.t0 || task.dur < 2000) continue
        const end = task.ts + task.dur
        const within = (e) => e.ts >= task.ts && e.ts < end
        const fonts = fontTop.filter(within)
        const fontMs = fonts.reduce((sum, e) => sum + e.dur / 1000, 0)
        const layouts = main.filter((e) => e.name === 'Layout' && within(e))
        console.log(
          `    task at ${start.toFixed(1)}, ${(task.dur / 1000).toFixed(1)} ms: ${top(kindsOf(task, inner), 8)}` +
            (fonts.length ? `; ${fonts.length} font lookups ${fontMs.toFixed(1)} ms` : '') +
            (layouts.length
              ? `; layouts ${layouts.map((e) => `${(e.dur / 1000).toFixed(1)} ms/${e.args?.beginData?.dirtyObjects ?? '?'} objects`).join(', ')}`
              : ''),
        )
        if (samples) {
          const files = new Map()
          const own = new Map()
          const all = new Map()
          for (const s of samples.list) {
            if (s.ts < task.ts || s.ts >= end) continue
            add(files, s.file, samples.step)
            add(own, s.own, samples.step)
            for (const f of s.all) add(all, f, samples.step)
          }
          if (files.size) {
            console.log(`      script by file: ${top(files, 8)}`)
            console.log(`      by our innermost function: ${top(own, 10)}`)
            console.log(`      by function, inclusive: ${top(all, 24)}`)
          }
        }
        if (listEvents) {
          const names = new Map()
          for (const e of main) if (within(e) && e !== task) add(names, e.cat + ':' + e.name, e.dur / 1000)
          console.log(`      events: ${top(names, 24)}`)
        }
      }
    }
  }
} finally {
  await h.close()
}
