// Runs a benchmark module in headless Debian Chromium: bundles `source` (the
// text of an ES module exporting `run`) with vite, installs a stand-in bridge
// on a page of its own origin, and answers what `run()` resolved to.
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

export const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const { build } = await import(pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href)
const { chromium } = await import(pathToFileURL(join(ui, 'node_modules/playwright-core/index.mjs')).href)

/** A path inside ui/ as an import specifier for `source`. */
export const uiModule = (path) => JSON.stringify(join(ui, path))

/** mean, median, p95 and max of the figures, in milliseconds */
export const formatTimes = (r) =>
  `mean ${r.mean.toFixed(3)} ms, median ${r.median.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms, max ${r.max.toFixed(2)} ms`

/** `plugins`: extra vite plugins for the bundle (the Vue plugin for a page's components). */
export async function runInChromium(source, installBridge, { plugins = [] } = {}) {
  const out = await build({
    root: ui,
    configFile: false,
    logLevel: 'error',
    // Library builds leave this to the host; the page has no process object.
    define: { 'process.env.NODE_ENV': '"production"' },
    plugins: [
      ...plugins,
      {
        name: 'bench-entry',
        enforce: 'pre',
        resolveId: (id) => (id.endsWith('virtual:bench') ? '\0bench' : null),
        load: (id) => (id === '\0bench' ? source : null),
      },
    ],
    build: {
      write: false,
      minify: true,
      lib: { entry: 'virtual:bench', formats: ['iife'], name: 'Bench', fileName: 'bench' },
    },
  })
  const code = (Array.isArray(out) ? out[0] : out).output[0].code
  if (process.env.DUMP) (await import('node:fs')).writeFileSync(process.env.DUMP, code)

  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] })
  try {
    const page = await browser.newPage()
    page.on('pageerror', (e) => console.error('page error:', e.message))
    // A real origin: blank pages have no local storage, which the libraries probe.
    await page.route('http://bench.localhost/', (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><html><body></body></html>' }),
    )
    await page.goto('http://bench.localhost/')
    // The bridge must exist before the modules load: the stores then take the app's path.
    await page.evaluate(installBridge)
    await page.addScriptTag({ content: code })
    return { version: browser.version(), result: await page.evaluate(() => window.Bench.run()) }
  } finally {
    await browser.close()
  }
}
