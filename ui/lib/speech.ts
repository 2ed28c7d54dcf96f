// Reading Japanese aloud: one line at a time, a newer line ends the older one.
// Narrator lines first try a pre-recorded clip; everything else is synthesised
// natively and kept in memory as a blob, since media cannot load from the
// app's own scheme. Also the voice status, the auto-read switch and the two
// speech preferences kept in local storage.
import { ref, watch } from 'vue'
import { errorText, invoke } from '../bridge'
import { useUiStore } from '../stores/ui'
import { isLoopbackOrigin } from './loopback'
import { inApp } from './platform'
import { loadConfigStatus } from './settings'

export const CLIP_SERVER = 'https://audio.oskerra.com'
export const CLIP_VOICE = 'ja-flash38-kore-1'
/** A loopback clip server named here stands in for the real one (tests, local runs). */
export const CLIP_SERVER_KEY = 'tv.clipServer'
export const CLIP_START_MS = 5000
/**
 * Synthesised audio kept for the page's life, oldest out past this many bytes
 * (about 500 ordinary lines); held audio costs the window about 1.5 times its
 * size, so this keeps the cache near 100 MB.
 */
export const CACHE_BYTES = 64 * 1024 * 1024

export const NO_VOICE = '語音尚未設定'
export const BROWSER_NO_VOICE = '瀏覽器模式沒有語音，請使用桌面 App'
export const AUTOPLAY_BLOCKED = '瀏覽器擋下了自動播放，按一下播放鍵就會有聲音'

export type VoiceErrorKind = 'offline' | 'provider'

export class VoiceError extends Error {
  readonly kind: VoiceErrorKind
  constructor(message: string, kind: VoiceErrorKind) {
    super(message)
    this.name = 'VoiceError'
    this.kind = kind
  }
}

export interface WordPair {
  written: string
  reading: string
}

export interface SpeakOptions {
  /** "narrator" unless given */
  speaker?: string
  /** for the narrator's clip of a dictionary word */
  word?: WordPair
  rate?: number
  /** the index of the character being spoken, then −1 when playback ends */
  onProgress?: (index: number) => void
}

// ---- state and preferences ------------------------------------------------------

export const voiceStatus = ref<'unknown' | 'ok' | 'down'>('unknown')
/** the sidebar's switch; memory only */
export const autoRead = ref(false)
export const lastSource = ref<{ source: 'file' | 'ai'; n: number }>({ source: 'file', n: 0 })

function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function storedSwitch(key: string, on: (stored: string | null) => boolean) {
  const value = ref(on(readKey(key)))
  watch(
    value,
    (v) => {
      try {
        localStorage.setItem(key, v ? '1' : '0')
      } catch {
        // kept for this page only
      }
    },
    { flush: 'sync' },
  )
  return value
}

export const talkAutoplay = storedSwitch('tv.talkAutoplay', (v) => v !== '0')
export const showSource = storedSwitch('tv.showSource', (v) => v === '1')

function played(source: 'file' | 'ai'): void {
  lastSource.value = { source, n: lastSource.value.n + 1 }
}

// ---- clips ----------------------------------------------------------------------

function clipServer(): string {
  const standIn = readKey(CLIP_SERVER_KEY)
  return standIn !== null && isLoopbackOrigin(standIn) ? standIn : CLIP_SERVER
}

/** First 32 hex digits of SHA-256 over the key parts joined by U+0000. */
export async function clipKey(line: string, word?: WordPair): Promise<string> {
  const parts = word ? ['v1', 'word', word.written, word.reading] : ['v1', 'sentence', line]
  const text = parts.map((p) => p.normalize('NFC').trim()).join('\u0000')
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)))
  let hex = ''
  for (const b of digest.subarray(0, 16)) hex += b.toString(16).padStart(2, '0')
  return hex
}

export async function clipAddress(line: string, word?: WordPair): Promise<string> {
  const key = await clipKey(line, word)
  return `${clipServer()}/${CLIP_VOICE}/${key.slice(0, 2)}/${key}.m4a`
}

// Clips that failed for a reason other than time: not asked for again.
const badClips = new Set<string>()

// ---- playback -------------------------------------------------------------------

let generation = 0
let current: HTMLAudioElement | null = null

function named(e: unknown, name: string): boolean {
  return typeof e === 'object' && e !== null && (e as { name?: unknown }).name === name
}

function makeAudio(src: string, line: string, opts: SpeakOptions): HTMLAudioElement {
  const audio = new Audio(src)
  audio.playbackRate = opts.rate ?? 1
  audio.preservesPitch = true
  const onProgress = opts.onProgress
  if (onProgress) {
    const length = line.length
    // a pause sends one more time update, which must not follow the end
    let ended = false
    audio.addEventListener('timeupdate', () => {
      if (ended) return
      const d = audio.duration
      onProgress(d > 0 && Number.isFinite(d) ? Math.min(length - 1, Math.floor((audio.currentTime / d) * length)) : 0)
    })
    audio.addEventListener('ended', () => {
      if (ended) return
      ended = true
      onProgress(-1)
    })
  }
  audio.addEventListener('ended', () => {
    if (current === audio) current = null
  })
  return audio
}

function discard(audio: HTMLAudioElement): void {
  audio.pause()
  audio.removeAttribute('src')
  audio.load()
  if (current === audio) current = null
}

/** True when the clip plays, or when a newer line took over meanwhile. */
async function tryClip(address: string, line: string, opts: SpeakOptions, gen: number): Promise<boolean> {
  if (badClips.has(address)) return false
  const audio = makeAudio(address, line, opts)
  current = audio
  let timer: ReturnType<typeof setTimeout> | undefined
  const late = new Promise<'late'>((resolve) => {
    timer = setTimeout(() => resolve('late'), CLIP_START_MS)
  })
  let failure: unknown = null
  try {
    const outcome = await Promise.race([audio.play().then(() => 'started' as const), late])
    if (outcome === 'started') {
      played('file')
      return true
    }
  } catch (e) {
    failure = e ?? new Error('clip failed')
  } finally {
    clearTimeout(timer)
  }
  if (gen !== generation) return true
  if (named(failure, 'NotAllowedError')) {
    discard(audio)
    throw new VoiceError(AUTOPLAY_BLOCKED, 'provider')
  }
  if (failure !== null) badClips.add(address)
  discard(audio)
  return false
}

// ---- synthesis cache ------------------------------------------------------------

interface Cached {
  url: Promise<string>
  /** the URL and its size, once the audio arrived */
  href: string | null
  bytes: number
}

// Insertion order is age: a hit moves its entry to the end.
const cache = new Map<string, Cached>()
let cachedBytes = 0

function dropOldest(newest: Cached): void {
  const playing = current?.src
  for (const [key, entry] of cache) {
    if (cachedBytes <= CACHE_BYTES) return
    // lines still arriving, the one on the air and the one about to be, stay
    if (entry === newest || entry.href === null || entry.href === playing) continue
    URL.revokeObjectURL(entry.href)
    cache.delete(key)
    cachedBytes -= entry.bytes
  }
}

async function synthesize(speaker: string, line: string): Promise<{ url: string; bytes: number }> {
  if (!inApp()) throw new VoiceError(BROWSER_NO_VOICE, 'offline')
  let audio: ArrayBuffer
  try {
    audio = await invoke<ArrayBuffer>('tts_speak', { text: line, speaker })
  } catch (e) {
    throw new VoiceError(errorText(e), 'provider')
  }
  return { url: URL.createObjectURL(new Blob([audio], { type: 'audio/wav' })), bytes: audio.byteLength }
}

/** The object URL of the line's audio; concurrent requests share one synthesis. */
function synthesized(speaker: string, line: string): Promise<string> {
  const key = speaker + '|' + line
  const hit = cache.get(key)
  if (hit) {
    cache.delete(key)
    cache.set(key, hit)
    return hit.url
  }
  const made = synthesize(speaker, line)
  const entry: Cached = { url: made.then((m) => m.url), href: null, bytes: 0 }
  cache.set(key, entry)
  made.then(
    (m) => {
      if (cache.get(key) !== entry) return
      entry.href = m.url
      entry.bytes = m.bytes
      cachedBytes += m.bytes
      dropOldest(entry)
    },
    () => {
      if (cache.get(key) === entry) cache.delete(key)
    },
  )
  return entry.url
}

export function clearSpeechCache(): void {
  for (const entry of cache.values()) {
    entry.url.then(
      (url) => URL.revokeObjectURL(url),
      () => {},
    )
  }
  cache.clear()
  cachedBytes = 0
}

// ---- the calls ------------------------------------------------------------------

export async function refreshVoiceStatus(): Promise<boolean> {
  let ok = false
  if (inApp()) {
    try {
      ok = (await loadConfigStatus())?.voiceReady === true
    } catch {
      ok = false
    }
  }
  voiceStatus.value = ok ? 'ok' : 'down'
  return ok
}

export function stopSpeaking(): void {
  generation++
  const audio = current
  current = null
  if (!audio) return
  audio.pause()
  // listeners hear the end: progress gets −1, waiting callers finish
  audio.dispatchEvent(new Event('ended'))
}

/** Resolves once playback has started, or when there is nothing to play. */
export async function speak(text: string, opts: SpeakOptions = {}): Promise<void> {
  stopSpeaking()
  const gen = generation
  const line = text.trim()
  if (!line) return
  const speaker = opts.speaker ?? 'narrator'

  if (speaker === 'narrator') {
    const address = await clipAddress(line, opts.word)
    if (gen !== generation) return
    if (await tryClip(address, line, opts, gen)) return
    if (gen !== generation) return
  }

  if (!inApp()) throw new VoiceError(BROWSER_NO_VOICE, 'offline')
  if (voiceStatus.value !== 'ok') {
    const ok = await refreshVoiceStatus()
    if (gen !== generation) return
    if (!ok) throw new VoiceError(NO_VOICE, 'offline')
  }

  const url = await synthesized(speaker, line)
  if (gen !== generation) return
  const audio = makeAudio(url, line, opts)
  current = audio
  await audio.play()
  played('ai')
}

/** Fills the synthesis cache for a line the page will likely read next. */
export function prefetchSpeech(text: string, speaker = 'narrator'): void {
  const line = text.trim()
  if (voiceStatus.value !== 'ok' || !line) return
  synthesized(speaker, line).catch(() => {})
}

/** `speak` for components: failures become one toast, never a rejection. */
export function useSpeak(): (text: string, opts?: SpeakOptions) => Promise<void> {
  const ui = useUiStore()
  return (text, opts) =>
    speak(text, opts).catch((e: unknown) => {
      if (e instanceof VoiceError) {
        ui.showToast(e.kind === 'offline' ? '尚未設定語音金鑰：到「設定與診斷」填入' : '語音合成失敗：' + e.message, 'alert')
      } else if (!named(e, 'AbortError')) {
        ui.showToast('無法播放語音', 'alert')
      }
    })
}
