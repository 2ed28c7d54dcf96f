#!/usr/bin/env node
// The lexicon's heavy paths timed in Debian's Chromium: bundles the benchmark
// page with vite, runs it headless through playwright-core, prints the figures.
//   node bench/lexicon_web.mjs [runs]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const require = createRequire(join(ui, 'package.json'))
const { build } = await import(require.resolve('vite'))
const { chromium } = require('playwright-core')

const runs = Number(process.argv[2] ?? 30)
const out = mkdtempSync(join(tmpdir(), 'lexicon-bench-'))
try {
  await build({
    root: ui,
    configFile: false,
    logLevel: 'warn',
    // a library build keeps process.env references that a page does not have
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: true,
      lib: { entry: join(ui, 'testing/lexiconBenchPage.ts'), formats: ['iife'], name: 'lexiconBench', fileName: () => 'bench.js' },
    },
  })
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true })
  try {
    const page = await browser.newPage()
    page.on('pageerror', (e) => console.error('page error:', e.message))
    // A page of its own origin (answered here, no network): local storage needs one.
    const script = readFileSync(join(out, 'bench.js'), 'utf8')
    await page.route('http://bench.invalid/**', (route) =>
      route.request().url().endsWith('.js')
        ? route.fulfill({ contentType: 'text/javascript; charset=utf-8', body: script })
        : route.fulfill({ contentType: 'text/html; charset=utf-8', body: '<!doctype html><script src="/bench.js"></script>' }),
    )
    await page.goto('http://bench.invalid/')
    const figures = await page.evaluate((n) => window.lexiconFigures(n), runs)
    console.log(`chromium ${browser.version()}`)
    for (const f of figures) console.log(`${f.name}: median ${f.medianMs.toFixed(1)} ms, max ${f.maxMs.toFixed(1)} ms over ${f.runs} runs`)
  } finally {
    await browser.close()
  }
} finally {
  rmSync(out, { recursive: true, force: true })
}
