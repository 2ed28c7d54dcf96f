import { createHash } from 'node:crypto'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred, FakeFw } from '../testing/fakeFw'
import { FakeAudio } from '../testing/fakeAudio'
import { statusFixture } from '../testing/configStatus'

const CLIP = 'https://audio.oskerra.com/'

/** A fresh page: the speech module and its state, the fake bridge, the ui store. */
async function page(opts: { voiceReady?: boolean; bridge?: boolean } = {}) {
  const fw = new FakeFw()
  if (opts.bridge !== false) fw.install()
  fw.on('config_status', () => statusFixture({ voiceReady: opts.voiceReady ?? true }))
  fw.on('tts_speak', () => new Uint8Array([0x52, 0x49, 0x46, 0x46]).buffer)
  vi.resetModules()
  const pinia = await import('pinia')
  pinia.setActivePinia(pinia.createPinia())
  const speech = await import('./speech')
  const { useUiStore } = await import('../stores/ui')
  return { fw, speech, ui: useUiStore() }
}

// Hashing runs off the page's thread, so waiting takes real turns of the loop.
async function until(cond: () => boolean): Promise<void> {
  for (let i = 0; i < 2000 && !cond(); i++) await new Promise((r) => setImmediate(r))
  expect(cond()).toBe(true)
}

const clips = () => FakeAudio.made(CLIP)
const blobs = () => FakeAudio.made('blob:')
const missingClips = (src: string) => (src.startsWith(CLIP) ? { reject: 'NotSupportedError' } : ('start' as const))

let revoked: string[] = []
beforeEach(() => {
  FakeAudio.reset()
  vi.stubGlobal('Audio', FakeAudio)
  let n = 0
  revoked = []
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:app/${++n}`)
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void revoked.push(u))
  localStorage.clear()
})
afterEach(() => {
  delete window.__fw
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('clip addresses', () => {
  const hex = (parts: string[]) => createHash('sha256').update(parts.join('\0'), 'utf8').digest('hex').slice(0, 32)
  const at = (key: string) => `${CLIP}ja-flash38-kore-1/${key.slice(0, 2)}/${key}.m4a`

  it.each<[string, string, { written: string; reading: string } | undefined, string[]]>([
    ['a word', '食べる', { written: '食べる', reading: 'たべる' }, ['v1', 'word', '食べる', 'たべる']],
    ['a sentence', '食べる', undefined, ['v1', 'sentence', '食べる']],
    ['a greeting', 'こんにちは', undefined, ['v1', 'sentence', 'こんにちは']],
    ['decomposed kana', 'か\u3099っこう', undefined, ['v1', 'sentence', 'がっこう']],
    ['padded parts', '\u3000がっこう ', { written: ' 学校', reading: 'か\u3099っこう\u3000' }, ['v1', 'word', '学校', 'がっこう']],
  ])('%s', async (_, line, word, parts) => {
    const { speech } = await page()
    expect(await speech.clipAddress(line, word)).toBe(at(hex(parts)))
  })

  it('a word and a sentence of the same text differ', async () => {
    const { speech } = await page()
    const word = await speech.clipAddress('食べる', { written: '食べる', reading: 'たべる' })
    expect(word).not.toBe(await speech.clipAddress('食べる'))
  })

  it.each([
    ['http://127.0.0.1:8123', 'http://127.0.0.1:8123/'],
    ['http://[::1]:8123', 'http://[::1]:8123/'],
    ['https://clips.example', CLIP],
    ['http://127.0.0.1:8123/x', CLIP],
    ['http://localhost:8123', CLIP],
    ['http://127.0.0.1:0', CLIP],
    ['http://127.0.0.1:8123@evil.example', CLIP],
  ])('a stand-in server %s gives %s', async (stored, base) => {
    const { speech } = await page()
    localStorage.setItem('tv.clipServer', stored)
    expect((await speech.clipAddress('こんにちは')).startsWith(base + 'ja-flash38-kore-1/')).toBe(true)
  })
})

describe('speak', () => {
  it('a blank line plays nothing but stops the line on the air', async () => {
    const { speech, fw } = await page()
    await speech.speak('お元気ですか', { speaker: 'slow' })
    const playing = blobs()[0]
    const ended = vi.fn()
    playing.addEventListener('ended', ended)
    await speech.speak(' \u3000\n')
    expect([playing.paused, ended.mock.calls.length, FakeAudio.created.length, fw.count('tts_speak')]).toEqual([
      true, 1, 1, 1,
    ])
  })

  it('a narrator clip plays from the clip server without synthesis', async () => {
    const { speech, fw } = await page({ voiceReady: false })
    await speech.speak('こんにちは')
    expect([clips().length, clips()[0].paused, fw.count('tts_speak'), fw.count('config_status')]).toEqual([1, false, 0, 0])
    expect(speech.lastSource.value).toEqual({ source: 'file', n: 1 })
  })

  it('a missing clip falls back to synthesis and is not asked for again', async () => {
    const { speech, fw } = await page()
    FakeAudio.script = missingClips
    await speech.speak('こんにちは')
    expect([clips().length, clips()[0].src, blobs().length, fw.count('tts_speak')]).toEqual([1, '', 1, 1])
    // the failed clip lets go of its source
    expect([clips()[0].paused, clips()[0].loads]).toEqual([true, 1])
    expect(fw.calls.find((c) => c.command === 'tts_speak')!.args).toEqual({ text: 'こんにちは', speaker: 'narrator' })
    expect(speech.lastSource.value).toEqual({ source: 'ai', n: 1 })
    await speech.speak('こんにちは')
    // straight to the cached synthesis
    expect([FakeAudio.created.length, blobs().length, fw.count('tts_speak')]).toEqual([3, 2, 1])
    expect(blobs()[1].src).toBe(blobs()[0].src)
  })

  it('a clip that does not start within 5 s gives way to synthesis and is tried again next time', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const { speech, fw } = await page()
    FakeAudio.script = (src) => (src.startsWith(CLIP) ? 'hang' : 'start')
    const speaking = speech.speak('駅はどこですか')
    await until(() => clips().length === 1)
    vi.advanceTimersByTime(4999)
    expect(fw.count('tts_speak')).toBe(0)
    vi.advanceTimersByTime(1)
    await speaking
    expect([clips()[0].paused, blobs().length, fw.count('tts_speak')]).toEqual([true, 1, 1])
    const again = speech.speak('駅はどこですか')
    await until(() => clips().length === 2)
    vi.advanceTimersByTime(5000)
    await again
  })

  it('a clip the browser will not autoplay is reported and may be tried again', async () => {
    const { speech, fw } = await page()
    FakeAudio.script = () => ({ reject: 'NotAllowedError' })
    const e = await speech.speak('こんにちは').catch((x: unknown) => x)
    expect(e).toBeInstanceOf(speech.VoiceError)
    expect([(e as Error).message, (e as InstanceType<typeof speech.VoiceError>).kind]).toEqual([
      '瀏覽器擋下了自動播放，按一下播放鍵就會有聲音', 'provider',
    ])
    FakeAudio.script = () => 'start'
    await speech.speak('こんにちは')
    expect([clips().length, fw.count('tts_speak')]).toEqual([2, 0])
  })

  it('a stop during the clip attempt ends the line quietly', async () => {
    const { speech, fw } = await page()
    FakeAudio.script = () => 'hang'
    const speaking = speech.speak('こんにちは')
    await until(() => clips().length === 1)
    speech.stopSpeaking()
    await expect(speaking).resolves.toBeUndefined()
    expect(fw.count('tts_speak')).toBe(0)
  })

  it('of two lines in a row only the second plays', async () => {
    const { speech, fw } = await page()
    const first = deferred<ArrayBuffer>()
    fw.on('tts_speak', (a) => (a.text === '一つ目' ? first.promise : new ArrayBuffer(8)))
    const one = speech.speak('一つ目', { speaker: 'role-f-std' })
    await until(() => fw.count('tts_speak') === 1)
    await speech.speak('二つ目', { speaker: 'role-f-std' })
    first.resolve(new ArrayBuffer(8))
    await one
    // the second line's audio arrived first; the first line's was made but never played
    expect([blobs().map((a) => a.src), vi.mocked(URL.createObjectURL).mock.calls.length]).toEqual([['blob:app/1'], 2])
    expect(speech.lastSource.value).toEqual({ source: 'ai', n: 1 })
  })

  it('concurrent requests for one line share one synthesis', async () => {
    const { speech, fw } = await page()
    speech.voiceStatus.value = 'ok'
    speech.prefetchSpeech('またね', 'slow')
    await speech.speak('またね', { speaker: 'slow' })
    expect(fw.count('tts_speak')).toBe(1)
  })

  it('without a voice the narrator still plays clips, other speakers fail offline', async () => {
    const { speech, ui } = await page({ voiceReady: false })
    await speech.speak('こんにちは')
    const e = await speech.speak('こんにちは', { speaker: 'role-m-kansai' }).catch((x: unknown) => x)
    expect([(e as Error).message, (e as { kind?: string }).kind, speech.voiceStatus.value]).toEqual([
      '語音尚未設定', 'offline', 'down',
    ])
    await speech.useSpeak()('こんにちは', { speaker: 'role-m-kansai' })
    expect([ui.toast.msg, ui.toast.icon]).toEqual(['尚未設定語音金鑰：到「設定與診斷」填入', 'alert'])
  })

  it('outside the app a line that needs synthesis names the browser', async () => {
    const { speech, fw } = await page({ bridge: false })
    FakeAudio.script = missingClips
    for (const speaker of ['narrator', 'slow']) {
      const e = await speech.speak('こんにちは', { speaker }).catch((x: unknown) => x)
      expect([(e as Error).message, (e as { kind?: string }).kind]).toEqual(['瀏覽器模式沒有語音，請使用桌面 App', 'offline'])
    }
    expect(fw.calls).toEqual([])
  })

  it('a failed synthesis is a provider error and is tried afresh next time', async () => {
    const { speech, fw } = await page()
    fw.on('tts_speak', () => {
      throw 'AI Studio 語音合成失敗（HTTP 429）：quota'
    })
    const e = await speech.speak('はい', { speaker: 'slow' }).catch((x: unknown) => x)
    expect([(e as Error).message, (e as { kind?: string }).kind]).toEqual(['AI Studio 語音合成失敗（HTTP 429）：quota', 'provider'])
    fw.on('tts_speak', () => new ArrayBuffer(8))
    await speech.speak('はい', { speaker: 'slow' })
    expect([fw.count('tts_speak'), blobs().length]).toEqual([2, 1])
  })

  it('reports the character being spoken, then −1 once', async () => {
    const { speech } = await page()
    const seen: number[] = []
    const line = 'あいうえおかきくけこ'
    await speech.speak(line, { speaker: 'slow', onProgress: (i) => seen.push(i) })
    const audio = blobs()[0]
    audio.tick(0.5)
    for (let t = 0; t < 10; t++) audio.tick(t + 0.5, 10)
    audio.tick(10, 10)
    audio.end()
    speech.stopSpeaking()
    audio.tick(10, 10)
    expect(seen).toEqual([0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, -1])
  })

  it('a stop delivers −1 and the rate slows the line at the same pitch', async () => {
    const { speech } = await page()
    const seen: number[] = []
    await speech.speak('ゆっくり', { speaker: 'slow', rate: 0.8, onProgress: (i) => seen.push(i) })
    const audio = blobs()[0]
    expect([audio.playbackRate, audio.preservesPitch]).toEqual([0.8, true])
    speech.stopSpeaking()
    expect([seen, audio.paused]).toEqual([[-1], true])
  })
})

describe('synthesis cache', () => {
  it('prefetches only with a working voice and a line to say', async () => {
    const { speech, fw } = await page()
    speech.prefetchSpeech('こんにちは')
    speech.voiceStatus.value = 'ok'
    speech.prefetchSpeech('  ')
    expect(fw.count('tts_speak')).toBe(0)
    speech.prefetchSpeech(' こんにちは ')
    expect(fw.calls.filter((c) => c.command === 'tts_speak').map((c) => c.args)).toEqual([
      { text: 'こんにちは', speaker: 'narrator' },
    ])
  })

  it('clearing revokes every URL and the next line is synthesised again', async () => {
    const { speech, fw } = await page()
    await speech.speak('一', { speaker: 'slow' })
    await speech.speak('二', { speaker: 'slow' })
    speech.clearSpeechCache()
    await until(() => revoked.length === 2)
    await speech.speak('一', { speaker: 'slow' })
    expect([revoked, fw.count('tts_speak')]).toEqual([['blob:app/1', 'blob:app/2'], 3])
  })

  it('past its bound the oldest line goes out, but not the one on the air', async () => {
    const { speech, fw } = await page()
    vi.stubGlobal('Blob', class {})
    const big = speech.CACHE_BYTES / 2.5
    fw.on('tts_speak', () => new ArrayBuffer(big))
    await speech.speak('一', { speaker: 'slow' })
    await speech.speak('二', { speaker: 'slow' })
    await speech.speak('一', { speaker: 'slow' }) // a hit makes it the newest
    await speech.speak('三', { speaker: 'slow' })
    await until(() => revoked.length === 1)
    expect(revoked).toEqual(['blob:app/2'])
    // 一 and 三 fill the bound; 四 would push out 一, and 三 is playing
    await speech.speak('三', { speaker: 'slow' })
    await speech.speak('四', { speaker: 'slow' })
    await until(() => revoked.length === 2)
    expect(revoked).toEqual(['blob:app/2', 'blob:app/1'])
    expect(fw.count('tts_speak')).toBe(4)
  })
})

describe('voice status', () => {
  it.each([
    ['voice ready', { voiceReady: true }, true, 'ok'],
    ['voice not set', { voiceReady: false }, false, 'down'],
    ['outside the app', { bridge: false }, false, 'down'],
  ])('%s', async (_, opts, ok, status) => {
    const { speech } = await page(opts)
    expect(speech.voiceStatus.value).toBe('unknown')
    expect(await speech.refreshVoiceStatus()).toBe(ok)
    expect(speech.voiceStatus.value).toBe(status)
  })

  it('a failing status read counts as down and never rejects', async () => {
    const { speech, fw } = await page()
    speech.voiceStatus.value = 'ok'
    fw.on('config_status', () => {
      throw 'secrets.json 讀取失敗'
    })
    expect(await speech.refreshVoiceStatus()).toBe(false)
    expect(speech.voiceStatus.value).toBe('down')
  })
})

describe('useSpeak', () => {
  it.each([
    ['a provider failure', () => {
      throw 'AI Studio 沒有回傳語音'
    }, '語音合成失敗：AI Studio 沒有回傳語音'],
    ['a refused playback', () => new ArrayBuffer(8), '無法播放語音'],
  ])('%s shows one alert', async (_, answer, toast) => {
    const { speech, fw, ui } = await page()
    fw.on('tts_speak', answer)
    FakeAudio.script = () => ({ reject: 'NotSupportedError' })
    await expect(speech.useSpeak()('はい', { speaker: 'slow' })).resolves.toBeUndefined()
    expect([ui.toast.msg, ui.toast.icon, ui.toast.n]).toEqual([toast, 'alert', 1])
  })

  it('an interrupted playback shows nothing', async () => {
    const { speech, ui } = await page()
    FakeAudio.script = () => ({ reject: 'AbortError' })
    await speech.useSpeak()('はい', { speaker: 'slow' })
    expect(ui.toast.n).toBe(0)
  })
})

describe('preferences', () => {
  it.each([
    [null, true, false],
    ['1', true, true],
    ['0', false, false],
    ['yes', true, false],
  ])('stored %j reads as autoplay %s and source toast %s', async (stored, autoplay, source) => {
    if (stored !== null) {
      localStorage.setItem('tv.talkAutoplay', stored)
      localStorage.setItem('tv.showSource', stored)
    }
    const { speech } = await page()
    expect([speech.talkAutoplay.value, speech.showSource.value, speech.autoRead.value]).toEqual([autoplay, source, false])
  })

  it('each change is written as 1 or 0', async () => {
    const { speech } = await page()
    speech.talkAutoplay.value = false
    speech.showSource.value = true
    expect([localStorage.getItem('tv.talkAutoplay'), localStorage.getItem('tv.showSource')]).toEqual(['0', '1'])
    speech.talkAutoplay.value = true
    expect(localStorage.getItem('tv.talkAutoplay')).toBe('1')
  })

  it('storage failures fall back to the defaults and are ignored on write', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied')
    })
    const { speech } = await page()
    expect([speech.talkAutoplay.value, speech.showSource.value]).toEqual([true, false])
    speech.showSource.value = true
    expect(speech.showSource.value).toBe(true)
  })
})
