// The recorder and the speech layer in Chromium, as a page outside the app
// uses them: the browser's own microphone (Chromium's fake capture device),
// the media recorder, and narrator clips from a loopback clip server.
import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { createServer } from 'node:http'
import { after, before, describe, it } from 'node:test'
import { bundle, launch } from './harness.mjs'

/** A 16-bit mono WAV of a tone. */
function wav(seconds, rate = 16000) {
  const n = Math.floor(seconds * rate)
  const out = Buffer.alloc(44 + n * 2)
  out.write('RIFF', 0)
  out.writeUInt32LE(36 + n * 2, 4)
  out.write('WAVEfmt ', 8)
  out.writeUInt32LE(16, 16)
  out.writeUInt16LE(1, 20)
  out.writeUInt16LE(1, 22)
  out.writeUInt32LE(rate, 24)
  out.writeUInt32LE(rate * 2, 28)
  out.writeUInt16LE(2, 32)
  out.writeUInt16LE(16, 34)
  out.write('data', 36)
  out.writeUInt32LE(n * 2, 40)
  for (let i = 0; i < n; i++) out.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2)
  return out
}

const clipPath = (line) => {
  const key = createHash('sha256').update(`v1\0sentence\0${line}`).digest('hex').slice(0, 32)
  return `/ja-flash38-kore-1/${key.slice(0, 2)}/${key}.m4a`
}

let server
let origin
let browser
const asked = []
const clips = new Map([[clipPath('こんにちは'), wav(0.6)]])

before(async () => {
  const script = await bundle('testing/speechPage.ts', 'speechPage')
  server = createServer((req, res) => {
    asked.push(req.url)
    if (req.url === '/page.js') return res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' }).end(script)
    if (req.url === '/') {
      return res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end('<!doctype html><script src="/page.js"></script>')
    }
    const clip = clips.get(req.url)
    if (clip) return res.writeHead(200, { 'content-type': 'audio/wav' }).end(clip)
    res.writeHead(404).end()
  })
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
  origin = `http://127.0.0.1:${server.address().port}`
  browser = await launch([
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
  ])
})
after(async () => {
  await browser?.close().catch(() => {})
  await new Promise((ok) => (server ? server.close(ok) : ok()))
})

async function page() {
  const context = await browser.newContext()
  await context.grantPermissions(['microphone'], { origin })
  await context.addInitScript((o) => localStorage.setItem('tv.clipServer', o), origin)
  const p = await context.newPage()
  p.setDefaultTimeout(20_000)
  await p.goto(origin + '/')
  await p.waitForFunction(() => window.speechPage)
  return p
}

describe('browser recorder', () => {
  it('meters the microphone, gives a take that plays, and leaves transcription to the app', async () => {
    const p = await page()
    const got = await p.evaluate(async () => {
      const { stt } = window.speechPage
      const levels = []
      const rec = stt.createRecorder((v) => levels.push(v))
      await rec.start()
      await new Promise((ok) => setTimeout(ok, 1200))
      const take = await rec.stop()
      const audio = new Audio(URL.createObjectURL(new Blob([take.audio], { type: take.mimeType })))
      const played = await audio.play().then(() => 'played', (e) => e.name)
      audio.pause()
      const refused = await stt.transcribeTake(take).then(() => 'transcribed', (e) => e.message)
      const again = await rec.stop().then(() => 'stopped', (e) => e.message)
      return {
        levels: levels.length,
        loud: Math.max(...levels),
        inRange: levels.every((v) => v >= 0 && v <= 1),
        type: take.mimeType,
        bytes: take.audio.byteLength,
        durationMs: take.durationMs,
        played,
        refused,
        again,
      }
    })
    assert.ok(got.levels > 5 && got.inRange && got.loud > 0, JSON.stringify(got))
    assert.match(got.type, /^audio\/webm/)
    assert.ok(got.bytes > 1000 && got.durationMs >= 1200, JSON.stringify(got))
    assert.equal(got.played, 'played')
    assert.equal(got.refused, '語音轉文字只在桌面 app 裡可用')
    assert.equal(got.again, 'not recording')
    await p.context().close()
  })
})

describe('speech layer', () => {
  it('plays a narrator clip from the clip server and names the browser when a line needs synthesis', async () => {
    const p = await page()
    const got = await p.evaluate(async () => {
      const { speech } = window.speechPage
      const progress = []
      await speech.speak(' こんにちは ', { onProgress: (i) => progress.push(i) })
      const source = { ...speech.lastSource.value }
      speech.stopSpeaking()
      const missing = await speech.speak('さようなら').then(() => 'played', (e) => [e.message, e.kind])
      const twice = await speech.speak('さようなら').then(() => 'played', (e) => e.message)
      return { source, ended: progress[progress.length - 1], missing, twice }
    })
    assert.deepEqual(got.source, { source: 'file', n: 1 })
    assert.equal(got.ended, -1)
    assert.deepEqual(got.missing, ['瀏覽器模式沒有語音，請使用桌面 App', 'offline'])
    assert.equal(got.twice, '瀏覽器模式沒有語音，請使用桌面 App')
    assert.ok(asked.includes(clipPath('こんにちは')))
    // a clip that failed is not asked for again while the page lives
    assert.equal(asked.filter((u) => u === clipPath('さようなら')).length, 1)
    await p.context().close()
  })
})
