// One microphone for a speaking game: record, transcribe with a context, and
// keep the take for playback. Results of an older attempt are dropped.
import { computed, getCurrentInstance, onMounted, onUnmounted, ref, shallowRef } from 'vue'
import { errorText } from '../../bridge'
import { isComposing } from '../keys'
import { stopSpeaking } from '../speech'
import { createRecorder, transcribeTake, type Recorder, type RecorderTake, type SegmentPair } from '../stt'
import { useUiStore } from '../../stores/ui'

export type RecState = 'idle' | 'recording' | 'transcribing' | 'ready' | 'error'

export interface RecorderOptions {
  context: () => string
  enabled?: () => boolean
  onStart?: () => void
  onCancel?: () => void
  onResult?: (segments: SegmentPair[]) => void
}

export const BAR_COUNT = 48
export const TICK_MS = 200
export const MAX_RECORDING_MS = 120_000
export const MIN_RECORDING_MS = 300
export const NOTHING_HEARD = '沒有聽到清楚的語音，再說一次看看。'

const quietBars = () => new Array<number>(BAR_COUNT).fill(3)

export function useRecorder(opts: RecorderOptions) {
  const ui = useUiStore()
  const state = ref<RecState>('idle')
  const elapsed = ref(0)
  const bars = ref<number[]>(quietBars())
  const segments = ref<SegmentPair[]>([])
  const error = ref('')
  const take = shallowRef<RecorderTake | null>(null)
  const hasTake = computed(() => take.value !== null)
  const clock = computed(() => {
    const s = Math.floor(elapsed.value / 1000)
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
  })
  const text = computed(() => segments.value.map(([, t]) => t).join(''))

  let gone = false
  let attempt = 0
  let startedAt = 0
  let timer: ReturnType<typeof setInterval> | undefined
  let rec: Recorder | null = null
  let playing: HTMLAudioElement | null = null
  let playingUrl = ''

  const stopTimer = () => {
    clearInterval(timer)
    timer = undefined
  }

  function stopPlayback() {
    playing?.pause()
    playing = null
    if (playingUrl) URL.revokeObjectURL(playingUrl)
    playingUrl = ''
  }

  function fail(message: string) {
    state.value = 'error'
    error.value = message
  }

  function start() {
    if (gone || state.value === 'recording' || (opts.enabled && !opts.enabled())) return
    stopSpeaking()
    stopPlayback()
    const mine = ++attempt
    segments.value = []
    error.value = ''
    bars.value = quietBars()
    elapsed.value = 0
    state.value = 'recording'
    startedAt = performance.now()
    timer = setInterval(() => {
      elapsed.value = performance.now() - startedAt
      if (elapsed.value >= MAX_RECORDING_MS) void stop()
    }, TICK_MS)
    opts.onStart?.()
    const r = createRecorder((level) => {
      if (state.value === 'recording' && mine === attempt) bars.value = [...bars.value.slice(1), 3 + 21 * level]
    })
    rec = r
    r.start().catch((e: unknown) => {
      if (gone || mine !== attempt || state.value !== 'recording') return
      stopTimer()
      fail('無法使用麥克風：' + errorText(e))
    })
  }

  async function transcribe(t: RecorderTake) {
    const mine = attempt
    state.value = 'transcribing'
    error.value = ''
    try {
      const got = await transcribeTake(t, opts.context())
      if (gone || mine !== attempt) return
      const kept = got.filter(([, s]) => s.trim() !== '')
      if (kept.length === 0) return fail(NOTHING_HEARD)
      segments.value = kept
      state.value = 'ready'
      opts.onResult?.(kept)
    } catch (e) {
      if (gone || mine !== attempt) return
      fail('轉寫失敗：' + errorText(e))
    }
  }

  async function stop() {
    if (state.value !== 'recording' || !rec) return
    stopTimer()
    const r = rec
    rec = null
    const mine = attempt
    if (performance.now() - startedAt < MIN_RECORDING_MS) {
      state.value = 'idle'
      opts.onCancel?.()
      await r.cancel()
      return
    }
    state.value = 'transcribing'
    let t: RecorderTake
    try {
      t = await r.stop()
    } catch (e) {
      if (!gone && mine === attempt) fail('錄音失敗：' + errorText(e))
      return
    }
    if (gone || mine !== attempt) return
    take.value = t
    await transcribe(t)
  }

  function cancel() {
    if (state.value !== 'recording') return
    attempt++
    stopTimer()
    state.value = 'idle'
    opts.onCancel?.()
    const r = rec
    rec = null
    void r?.cancel()
  }

  const toggle = () => (state.value === 'recording' ? void stop() : start())

  function retry() {
    if (take.value && state.value === 'error') void transcribe(take.value)
    else start()
  }

  function reset() {
    if (state.value === 'recording') {
      stopTimer()
      const r = rec
      rec = null
      void r?.cancel()
    }
    attempt++
    stopPlayback()
    state.value = 'idle'
    elapsed.value = 0
    bars.value = quietBars()
    segments.value = []
    error.value = ''
    take.value = null
  }

  function playTake() {
    const t = take.value
    if (!t) return
    stopSpeaking()
    stopPlayback()
    playingUrl = URL.createObjectURL(new Blob([t.audio], { type: t.mimeType }))
    playing = new Audio(playingUrl)
    playing.play().catch(() => {})
  }

  function onKey(e: KeyboardEvent) {
    if (ui.modalDepth > 0 || ui.paletteOpen || isComposing(e)) return
    if (e.key === 'Alt' && !e.repeat) {
      e.preventDefault()
      toggle()
    } else if (e.key === 'Escape' && state.value === 'recording') {
      e.preventDefault()
      e.stopImmediatePropagation()
      cancel()
    }
  }

  if (getCurrentInstance()) {
    onMounted(() => window.addEventListener('keydown', onKey, true))
    onUnmounted(() => {
      gone = true
      window.removeEventListener('keydown', onKey, true)
      stopTimer()
      const r = rec
      rec = null
      void r?.cancel()
      stopPlayback()
      stopSpeaking()
    })
  }

  return { state, elapsed, bars, segments, error, hasTake, clock, text, start, stop, cancel, toggle, retry, reset, playTake }
}
export type GameRecorder = ReturnType<typeof useRecorder>
