#!/usr/bin/env node
// Where the first open of a 200-turn talk spends its main thread, from a
// Chromium trace with a sampled JS profile: each long task and each frame of
// the open, split into script compile, script run (by source file), style,
// layout and paint. The build carries source maps so that samples name files.
//   node bench/talk_open_profile.mjs [runs] [--idle | --again] [--js] [--turns=N]
// By default the open is cold: the idle warm-up is kept from running.
// --idle: profile the open after the warm-up had its idle time;
// --again: open the talk a first time, go back, and profile the second open;
// --js: sample the scripts (every 0.1 ms, which slows them) to name their files.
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
const turns = Number(args.find((a) => a.startsWith('--turns='))?.slice(8) ?? 200)

const CATEGORIES = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-devtools.timeline.frame',
  'blink.user_timing',
  'toplevel',
  'v8',
  'blink',
  'fonts',
  'loading',
].join(',')

// In the page, as the bench's open: navigate, wait for every row, two frames more.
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
  // when each part of the page first shows (checked after each change)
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

// the fixture ends on the resident's line
const rowsOf = (n) => (n % 2 ? n : n + 1)

const h = await startHarness({ sourcemap: true })
const maps = new Map()
function sourceOf(url, line, col, named = false) {
  const m = /\/assets\/[^/?#]+\.js$/.exec(url ?? '')
  if (!m) return url ? '(other script)' : '(native)'
  const file = join(h.dist, m[0])
  let c = maps.get(file)
  if (c === undefined) {
    c = existsSync(file + '.map') ? new SourceMapConsumer(JSON.parse(readFileSync(file + '.map', 'utf8'))) : null
    maps.set(file, c)
  }
  if (!c) return m[0]
  const pos = c.originalPositionFor({ line: line + 1, column: col })
  if (!pos.source) return m[0]
  if (named) return `${pos.name ?? '?'}@${pos.source.replace(/^.*\//, '')}:${pos.line}`
  return pos.source.replace(/^.*?(node_modules\/[^/]+|ui\/)/, '$1').replace(/^ui\//, '')
}

const add = (map, k, v) => map.set(k, (map.get(k) ?? 0) + v)
const top = (map, n, total) =>
  [...map]
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([k, v]) => `${k} ${v.toFixed(1)}`)
    .join(', ') + (total ? ` (of ${total.toFixed(1)})` : '')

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
      await page.evaluate(openTalk, rowsOf(turns))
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
    const open = await page.evaluate(openTalk, rowsOf(turns))
    const profile = sampled ? (await cdp.send('Profiler.stop')).profile : { nodes: [], samples: [], timeDeltas: [], startTime: 0, endTime: 0 }
    await cdp.send('Tracing.end')
    await done
    await context.close()

    // the renderer's main thread is the one that saw the navigation mark
    const mark = events.find((e) => e.name === 'talk-open')
    const main = events.filter((e) => e.pid === mark.pid && e.tid === mark.tid)
    const t0 = mark.ts
    const ms = (us) => (us - t0) / 1000

    // sampled stacks: the time of each sample, by the source file of its top frame
    const nodes = new Map(profile.nodes.map((n) => [n.id, n]))
    const parent = new Map()
    for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id)
    // the innermost frame of our own code (not a library) on the sample's stack
    const ownCache = new Map()
    const ownOf = (id) => {
      if (ownCache.has(id)) return ownCache.get(id)
      let out = '(library only)'
      for (let at = id; at !== undefined; at = parent.get(at)) {
        const f = nodes.get(at).callFrame
        if (!f.url) continue
        const src = sourceOf(f.url, f.lineNumber, f.columnNumber)
        if (!src.startsWith('node_modules') && !src.startsWith('/assets')) {
          out = `${src} ${f.functionName || '(anonymous)'}`
          break
        }
      }
      ownCache.set(id, out)
      return out
    }
    const owned = []
    const selfs = []
    const incl = []
    const samples = []
    let ts = profile.startTime
    for (let i = 0; i < profile.samples.length; i++) {
      ts += profile.timeDeltas[i]
      const n = nodes.get(profile.samples[i])
      const f = n.callFrame
      if (f.functionName === '(idle)' || f.functionName === '(program)' || f.functionName === '(garbage collector)') {
        samples.push([ts, f.functionName])
        continue
      }
      samples.push([ts, sourceOf(f.url, f.lineNumber, f.columnNumber)])
      owned.push([ts, ownOf(n.id)])
      if (process.env.INCL) {
        const seen = new Set()
        for (let at = n.id; at !== undefined; at = parent.get(at)) {
          const c = nodes.get(at).callFrame
          if (c.url) seen.add(sourceOf(c.url, c.lineNumber, c.columnNumber, true))
        }
        incl.push([ts, seen])
      }
      selfs.push([ts, f.url ? sourceOf(f.url, f.lineNumber, f.columnNumber, true) : f.functionName])
    }
    const step = profile.samples.length ? (profile.endTime - profile.startTime) / profile.samples.length : 0

    // Tasks of the main thread, with the time of each kind of work inside
    // them, by the innermost event of the kinds below (the rest is "other").
    const KIND = {
      'v8.compile': 'compile',
      'v8.compileModule': 'compile',
      'V8.CompileCode': 'compile',
      'v8.parseOnBackground': 'compile',
      EvaluateScript: 'script',
      'v8.evaluateModule': 'script',
      FunctionCall: 'script',
      TimerFire: 'script',
      FireAnimationFrame: 'script',
      EventDispatch: 'script',
      'v8.run': 'script',
      RunMicrotasks: 'script',
      UpdateLayoutTree: 'style',
      Layout: 'layout',
      PrePaint: 'paint',
      Paint: 'paint',
      Layerize: 'paint',
      UpdateLayer: 'paint',
      MinorGC: 'gc',
      MajorGC: 'gc',
      ParseHTML: 'parse',
      ParseAuthorStyleSheet: 'css parse',
      ResourceReceivedData: 'net',
    }
      const nested = main
      .filter((e) => e.ph === 'X' && (e.name === 'ThreadControllerImpl::RunTask' || e.name === 'RunTask') && e.dur > 0)
      .sort((a, b) => a.ts - b.ts || b.dur - a.dur)
    // the outermost of nested task events
    const tasks = []
    for (const e of nested) {
      const last = tasks[tasks.length - 1]
      if (!last || e.ts >= last.ts + last.dur) tasks.push(e)
    }
    const inner = main.filter((e) => e.ph === 'X' && e.dur > 0 && KIND[e.name]).sort((a, b) => a.ts - b.ts || b.dur - a.dur)
    console.log(`\nrun ${run + 1}: frames over 20 ms (navigation at 0):`)
    for (const [a, b] of open.gaps) {
      if (b - a > 20) console.log(`  frame ${(a - open.t0).toFixed(1)} → ${(b - open.t0).toFixed(1)}: ${(b - a).toFixed(1)} ms`)
    }
    console.log(`run ${run + 1}: shown at ` + Object.entries(open.seen).map(([k, t]) => `${k} ${(t - open.t0).toFixed(1)}`).join(', '))
    console.log(`run ${run + 1}: tasks over 4 ms:`)
    for (const task of tasks) {
      if (task.dur < 4000 || task.ts + task.dur < t0) continue
      const end = task.ts + task.dur
      const kinds = new Map()
      // exclusive time per kind: walk the nested events with a stack
      const stack = []
      let lastT = task.ts
      const credit = (to) => {
        const k = stack.length ? KIND[stack[stack.length - 1].name] : 'other'
        add(kinds, k, (to - lastT) / 1000)
        lastT = to
      }
      const close = (until) => {
        while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= until) {
          const s = stack[stack.length - 1]
          credit(s.ts + s.dur)
          stack.pop()
        }
      }
      for (const e of inner) {
        if (e.ts < task.ts || e.ts >= end) continue
        close(e.ts)
        credit(e.ts)
        stack.push(e)
      }
      close(Infinity)
      credit(end)
      const files = new Map()
      for (const [t, f] of samples) if (t >= task.ts && t < end && !f.startsWith('(')) add(files, f, step / 1000)
      const layouts = main.filter((e) => e.name === 'Layout' && e.ts >= task.ts && e.ts < end)
      const styles = main.filter((e) => e.name === 'UpdateLayoutTree' && e.ts >= task.ts && e.ts < end)
      const layoutNote = layouts
        .map((e) => `${(e.dur / 1000).toFixed(1)} ms/${e.args?.beginData?.dirtyObjects ?? '?'} of ${e.args?.beginData?.totalObjects ?? '?'} objects`)
        .join('; ')
      const styleNote = styles.map((e) => `${(e.dur / 1000).toFixed(1)} ms/${e.args?.elementCount ?? '?'} el`).join('; ')
      console.log(`  task ${ms(task.ts).toFixed(1)} (${(task.dur / 1000).toFixed(1)} ms): ${top(kinds, 8)}`)
      if (files.size) console.log(`    script by file: ${top(files, 10)}`)
      const own = new Map()
      for (const [t, f] of owned) if (t >= task.ts && t < end) add(own, f, step / 1000)
      if (own.size) console.log(`    by our innermost function: ${top(own, 14)}`)
      const self = new Map()
      for (const [t, f] of selfs) if (t >= task.ts && t < end) add(self, f, step / 1000)
      if (self.size) console.log(`    by function (self): ${top(self, 16)}`)
      if (incl.length) {
        const inc = new Map()
        for (const [t, set] of incl) if (t >= task.ts && t < end) for (const f of set) add(inc, f, step / 1000)
        console.log(`    by function (inclusive): ${top(inc, 40)}`)
      }
      if (layouts.length) console.log(`    layouts: ${layoutNote}`)
      if (styles.length) console.log(`    style recalcs: ${styleNote}`)
      if (process.env.INNER) {
        const names = new Map()
        for (const e of main) if (e.ph === 'X' && e.ts >= task.ts && e.ts < end && e !== task) add(names, e.cat + ':' + e.name, e.dur / 1000)
        console.log(`    events: ${top(names, 25)}`)
        if (process.env.INNER === 'fonts')
          for (const e of main)
            if (e.ph === 'X' && e.ts >= task.ts && e.ts < end && e.cat === 'fonts' && e.dur > 300)
              console.log(`      ${e.name} ${(e.dur / 1000).toFixed(1)} ${JSON.stringify(e.args)}`)
      }
    }
  }
} finally {
  await h.close()
}
