// Builds the mascot sheet page (mascotSheetPage.ts) and opens it in a browser
// page of its own origin; shared by the page test and the frame benchmark.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..')
const require = createRequire(join(ui, 'package.json'))

export async function buildSheet() {
  const { build } = await import(require.resolve('vite'))
  const vue = (await import(require.resolve('@vitejs/plugin-vue'))).default
  const out = mkdtempSync(join(tmpdir(), 'mascot-sheet-'))
  try {
    await build({
      root: ui,
      configFile: false,
      logLevel: 'warn',
      plugins: [vue()],
      define: { 'process.env.NODE_ENV': '"production"' },
      build: {
        outDir: out,
        emptyOutDir: true,
        minify: true,
        lib: { entry: join(ui, 'testing/mascotSheetPage.ts'), formats: ['iife'], name: 'mascotSheet', fileName: () => 'sheet.js' },
      },
    })
    const files = readdirSync(out)
    return {
      js: readFileSync(join(out, 'sheet.js'), 'utf8'),
      css: files.filter((f) => f.endsWith('.css')).map((f) => readFileSync(join(out, f), 'utf8')).join('\n'),
    }
  } finally {
    rmSync(out, { recursive: true, force: true })
  }
}

/** A page showing the sheet; `part` is "full" or "others". */
export async function openSheet(browser, sheet, { part = 'full', theme = 'light', width = 1320, height = 840, reducedMotion = 'no-preference', scale = 1 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion, deviceScaleFactor: scale })
  const page = await context.newPage()
  page.setDefaultTimeout(20_000)
  await page.route('http://sheet.invalid/**', (route) => {
    const url = route.request().url()
    if (url.endsWith('.js')) return route.fulfill({ contentType: 'text/javascript; charset=utf-8', body: sheet.js })
    if (url.endsWith('.css')) return route.fulfill({ contentType: 'text/css; charset=utf-8', body: sheet.css })
    return route.fulfill({
      contentType: 'text/html; charset=utf-8',
      body: '<!doctype html><html lang="zh-Hant"><head><link rel="stylesheet" href="/sheet.css"></head><body><script src="/sheet.js"></script></body></html>',
    })
  })
  await page.goto('http://sheet.invalid/')
  await page.evaluate(([p, t]) => window.showSheet(p, t), [part, theme])
  await page.waitForSelector('svg.mascot')
  return page
}
