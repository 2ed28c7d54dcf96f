// Serves a fresh build of the UI on loopback and drives Debian's Chromium.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve } from 'node:path'
import { chromium } from 'playwright-core'

const UI = resolve(import.meta.dirname, '..')
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
}

function build(env = {}, extra = []) {
  const out = mkdtempSync(join(tmpdir(), 'tavelo-ui-'))
  // Test files run side by side, each building into a folder of its own, so
  // vite's guard against a second build of the project does not apply.
  const args = ['build', '--outDir', out, '--emptyOutDir', '--bypass-lock', '--logLevel', 'error', ...extra]
  try {
    execFileSync(process.execPath, [join(UI, 'node_modules/vite/bin/vite.js'), ...args], {
      cwd: UI,
      stdio: 'inherit',
      env: { ...process.env, ...env },
    })
  } catch (e) {
    rmSync(out, { recursive: true, force: true })
    throw e
  }
  return out
}

function serve(root) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
    let file = normalize(join(root, path))
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, 'index.html')
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)))
}

// The TownScene of the lobby's map, found through the app's component tree;
// runs in the page (pass its source to evaluate).
export function sceneOfPage() {
  const seen = new Set()
  const walk = (v) => {
    if (!v || typeof v !== 'object' || seen.has(v)) return null
    seen.add(v)
    const c = v.component
    if (c) {
      const s = c.exposed?.scene?.value ?? c.exposed?.scene
      if (s && s.renderer) return s
      return walk(c.subTree)
    }
    for (const k of ['children', 'dynamicChildren']) {
      const ch = v[k]
      if (Array.isArray(ch)) for (const x of ch) { const r = walk(x); if (r) return r }
    }
    return v.suspense ? walk(v.suspense.activeBranch) : null
  }
  return walk(document.querySelector('#app')._vnode)
}

/**
 * One module of ui/testing bundled as a script for a blank page: its exports
 * and globals, without the app around it. Answers the script's text.
 */
export async function bundle(entry, name) {
  const { build: viteBuild } = await import('vite')
  const out = mkdtempSync(join(tmpdir(), 'tavelo-bundle-'))
  try {
    await viteBuild({
      root: UI,
      configFile: false,
      logLevel: 'error',
      // a library build keeps process.env references that a page does not have
      define: { 'process.env.NODE_ENV': '"production"' },
      build: {
        outDir: out,
        emptyOutDir: true,
        lib: { entry: join(UI, entry), formats: ['iife'], name, fileName: () => 'page.js' },
      },
    })
    return readFileSync(join(out, 'page.js'), 'utf8')
  } finally {
    rmSync(out, { recursive: true, force: true })
  }
}

/** Debian's Chromium, headless, with extra switches. */
export function launch(args = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', ...args],
    timeout: 60_000,
  })
}

/**
 * Builds, serves and launches; `close` undoes all three. `devRoutes` builds in
 * the development pages (the town scene alone at "#/dev/town"); `sourcemap`
 * writes source maps beside the scripts (profiles name the source files).
 */
export async function startHarness({ devRoutes = false, sourcemap = false } = {}) {
  const dist = build(devRoutes ? { VITE_DEV_ROUTES: '1' } : {}, sourcemap ? ['--sourcemap'] : [])
  const server = await serve(dist)
  const base = `http://127.0.0.1:${server.address().port}/`
  const browser = await launch()
  return {
    base,
    browser,
    dist,
    /** a fresh page with the given local storage and colour scheme, opened at hash */
    async open({ hash = '#/', storage = {}, colorScheme = 'light', reducedMotion = 'no-preference', width = 1280, height = 800 } = {}) {
      const context = await browser.newContext({ viewport: { width, height }, colorScheme, reducedMotion })
      await context.addInitScript((s) => {
        for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v)
      }, storage)
      const page = await context.newPage()
      // every page file runs at once, each with its own WebGL under SwiftShader:
      // on a loaded machine the app alone can take longer than twenty seconds to start
      page.setDefaultTimeout(60_000)
      await page.goto(base + hash)
      await page.waitForSelector('#app > svg symbol#i-gear', { state: 'attached' })
      return page
    },
    async close() {
      await browser.close().catch(() => {})
      await new Promise((ok) => server.close(ok))
      rmSync(dist, { recursive: true, force: true })
    },
  }
}
