// Recording the learner and sending a take to the native transcription. In the
// app the native recorder holds the audio and the page only listens to its
// level; in a plain browser the media recorder records, and such takes can be
// played back but not transcribed.
import { ref } from 'vue'
import { invoke, listen, type Unlisten } from '../bridge'
import { inApp } from './platform'

export interface RecorderTake {
  audio: ArrayBuffer
  /** "audio/wav" in the app */
  mimeType: string
  /** from the start call to the end of the stop, fractional */
  durationMs: number
}

export interface Recorder {
  start(): Promise<void>
  stop(): Promise<RecorderTake>
  /** never fails */
  cancel(): Promise<void>
}

export type Lang = 'ja' | 'zh'
export type SegmentPair = [Lang, string]

interface Transcript {
  segments: { lang: Lang; text: string }[]
  model: string
  backup: boolean
}

/** Model of the last successful transcription; the talk page notes a backup. */
export const lastSttModel = ref<{ model: string; backup: boolean } | null>(null)

export const MIC_PERMISSION_MESSAGE = '沒有麥克風權限：到「設定 > 隱私 > 麥克風」打開 Tavelo，再錄一次'
export const STT_APP_ONLY = '語音轉文字只在桌面 app 裡可用'
export const WRONG_TAKE = '錄音格式不對'

export async function ensureMicPermission(): Promise<void> {
  const status = await invoke<string>('mic_permission')
  if (status === 'granted') return
  if (status === 'denied') throw new Error(MIC_PERMISSION_MESSAGE)
  if ((await invoke<boolean>('request_mic')) === false) throw new Error(MIC_PERMISSION_MESSAGE)
}

function appRecorder(onLevel: (level: number) => void): Recorder {
  let starting: Promise<void> | null = null
  let unlisten: Unlisten | null = null
  let startedAt = 0

  const stopListening = () => {
    const u = unlisten
    unlisten = null
    u?.()
  }

  async function begin(): Promise<void> {
    await ensureMicPermission()
    unlisten = await listen<number>('mic-level', (e) => onLevel(Number(e.payload) || 0))
    startedAt = performance.now()
    try {
      await invoke('start_recording')
    } catch (e) {
      stopListening()
      throw e
    }
  }

  return {
    start() {
      starting = begin()
      return starting
    },
    async stop() {
      if (starting) await starting
      stopListening()
      const audio = await invoke<ArrayBuffer>('stop_recording')
      return { audio, mimeType: 'audio/wav', durationMs: performance.now() - startedAt }
    },
    async cancel() {
      if (starting) await starting.catch(() => {})
      stopListening()
      await invoke('cancel_recording').catch(() => {})
    },
  }
}

function browserRecorder(onLevel: (level: number) => void): Recorder {
  let stream: MediaStream | null = null
  let context: AudioContext | null = null
  let recorder: MediaRecorder | null = null
  let frame = 0
  let chunks: Blob[] = []
  let startedAt = 0

  const release = () => {
    cancelAnimationFrame(frame)
    stream?.getTracks().forEach((t) => t.stop())
    void context?.close().catch(() => {})
    stream = null
    context = null
    recorder = null
  }

  return {
    async start() {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true })
      context = new AudioContext()
      const analyser = context.createAnalyser()
      context.createMediaStreamSource(stream).connect(analyser)
      const bytes = new Uint8Array(analyser.fftSize)
      const meter = () => {
        analyser.getByteTimeDomainData(bytes)
        let peak = 0
        for (const b of bytes) peak = Math.max(peak, Math.abs(b - 128))
        onLevel(Math.min(1, peak / 64))
        frame = requestAnimationFrame(meter)
      }
      frame = requestAnimationFrame(meter)
      chunks = []
      recorder = new MediaRecorder(stream)
      recorder.ondataavailable = (e) => chunks.push(e.data)
      recorder.start()
      startedAt = performance.now()
    },
    stop() {
      const r = recorder
      if (!r) return Promise.reject(new Error('not recording'))
      return new Promise<RecorderTake>((resolve, reject) => {
        r.onstop = () => {
          const blob = new Blob(chunks, { type: r.mimeType || 'audio/webm' })
          release()
          blob.arrayBuffer().then(
            (audio) => resolve({ audio, mimeType: blob.type, durationMs: performance.now() - startedAt }),
            reject,
          )
        }
        r.stop()
      })
    },
    async cancel() {
      if (recorder && recorder.state !== 'inactive') {
        recorder.onstop = null
        recorder.stop()
      }
      release()
    },
  }
}

/** The app's native recorder inside the app, the browser's media recorder outside it. */
export function createRecorder(onLevel: (level: number) => void): Recorder {
  return inApp() ? appRecorder(onLevel) : browserRecorder(onLevel)
}

/** The take's segments in order; `context` helps the spelling of what was heard. */
export async function transcribeTake(take: RecorderTake, context = ''): Promise<SegmentPair[]> {
  if (!inApp()) throw new Error(STT_APP_ONLY)
  if (take.mimeType !== 'audio/wav') throw new Error(WRONG_TAKE)
  // A lone surrogate (text cut in the middle of a character) cannot be encoded.
  const wellFormed = context.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD')
  const reply = await invoke<Transcript>('stt_transcribe', new Uint8Array(take.audio), {
    headers: { 'x-stt-context': encodeURIComponent(wellFormed) },
  })
  lastSttModel.value = { model: reply.model, backup: reply.backup }
  return reply.segments.map((s): SegmentPair => [s.lang, s.text])
}
