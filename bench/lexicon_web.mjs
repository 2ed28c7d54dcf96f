#!/usr/bin/env node
// The lexicon's heavy paths timed in Debian's Chromium: bundles the benchmark
// page with vite, runs it headless through playwright-core, prints the figures.
//   node bench/lexicon_web.mjs [runs] [entries...]   (entries: 1000 20000 100000)
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const { bundle, launch } = await import(pathToFileURL(join(ui, 'browser-tests/harness.mjs')).href)

const runs = Number(process.argv[2] ?? 30)
const sizes = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [1_000, 20_000, 100_000]
const script = await bundle('testing/lexiconBenchPage.ts', 'lexiconBench')
const browser = await launch()
try {
  const page = await browser.newPage()
  page.on('pageerror', (e) => console.error('page error:', e.message))
  // A page of its own origin (answered here, no network): local storage needs one.
  await page.route('http://bench.invalid/**', (route) =>
    route.request().url().endsWith('.js')
      ? route.fulfill({ contentType: 'text/javascript; charset=utf-8', body: script })
      : route.fulfill({ contentType: 'text/html; charset=utf-8', body: '<!doctype html><script src="/bench.js"></script>' }),
  )
  await page.goto('http://bench.invalid/')
  console.log(`chromium ${browser.version()}`)
  for (const total of sizes) {
    const figures = await page.evaluate(([n, total]) => window.lexiconFigures(n, total), [runs, total])
    for (const f of figures) console.log(`${f.name}: median ${f.medianMs.toFixed(1)} ms, max ${f.maxMs.toFixed(1)} ms over ${f.runs} runs`)
  }
} finally {
  await browser.close()
}
