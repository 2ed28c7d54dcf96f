import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../../testing/fakeFw'
import type { SegmentPair } from '../stt'

const stt = vi.hoisted(() => ({
  started: 0,
  cancelled: 0,
  stopped: 0,
  startFails: null as string | null,
  transcribe: null as null | ((context: string) => Promise<SegmentPair[]>),
  level: (_: number) => {},
}))
vi.mock('../stt', () => ({
  createRecorder: (onLevel: (n: number) => void) => {
    stt.level = onLevel
    return {
      start: async () => {
        stt.started++
        if (stt.startFails) throw new Error(stt.startFails)
      },
      stop: async () => {
        stt.stopped++
        return { audio: new ArrayBuffer(4), mimeType: 'audio/wav', durationMs: 1000 }
      },
      cancel: async () => {
        stt.cancelled++
      },
    }
  },
  transcribeTake: (_take: unknown, context: string) => stt.transcribe!(context),
}))

const { useRecorder, NOTHING_HEARD } = await import('./useRecorder')

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  Object.assign(stt, { started: 0, cancelled: 0, stopped: 0, startFails: null })
  stt.transcribe = async () => [['ja', 'ねこ']]
})
afterEach(() => vi.useRealTimers())

const flush = () => vi.advanceTimersByTimeAsync(0)

describe('useRecorder', () => {
  it('cancels a press shorter than 300 ms instead of transcribing it', async () => {
    const onCancel = vi.fn()
    const rec = useRecorder({ context: () => '', onCancel })
    rec.start()
    await vi.advanceTimersByTimeAsync(200)
    await rec.stop()
    expect(rec.state.value).toBe('idle')
    expect(onCancel).toHaveBeenCalledOnce()
    expect([stt.cancelled, stt.stopped]).toEqual([1, 0])
  })

  it('records, ticks the clock, moves the bars and hands over the segments without blanks', async () => {
    const onResult = vi.fn()
    stt.transcribe = async (context) => {
      expect(context).toBe('ctx')
      return [['ja', 'ねこ'], ['zh', '  '], ['zh', '貓']]
    }
    const rec = useRecorder({ context: () => 'ctx', onResult })
    rec.start()
    await flush()
    stt.level(1)
    expect(rec.bars.value).toHaveLength(48)
    expect(rec.bars.value.at(-1)).toBe(24)
    await vi.advanceTimersByTimeAsync(61_000)
    expect(rec.clock.value).toBe('1:01')
    await rec.stop()
    expect(rec.state.value).toBe('ready')
    expect(onResult).toHaveBeenCalledWith([['ja', 'ねこ'], ['zh', '貓']])
    expect(rec.text.value).toBe('ねこ貓')
    expect(rec.hasTake.value).toBe(true)
  })

  it('stops by itself after two minutes', async () => {
    const rec = useRecorder({ context: () => '' })
    rec.start()
    await vi.advanceTimersByTimeAsync(120_200)
    expect(stt.stopped).toBe(1)
    expect(rec.state.value).toBe('ready')
  })

  it.each([
    ['nothing heard', async () => [['ja', ' ']] as SegmentPair[], NOTHING_HEARD],
    ['a failed transcription', async () => Promise.reject(new Error('斷線')), '轉寫失敗：斷線'],
  ])('shows %s as an error and retries the same take', async (_, transcribe, message) => {
    stt.transcribe = transcribe
    const rec = useRecorder({ context: () => '' })
    rec.start()
    await vi.advanceTimersByTimeAsync(1000)
    await rec.stop()
    expect([rec.state.value, rec.error.value]).toEqual(['error', message])
    stt.transcribe = async () => [['ja', 'いぬ']]
    rec.retry()
    await flush()
    expect([rec.state.value, rec.text.value, stt.started]).toEqual(['ready', 'いぬ', 1])
  })

  it('names a microphone that cannot start', async () => {
    stt.startFails = '沒有裝置'
    const rec = useRecorder({ context: () => '' })
    rec.start()
    await flush()
    expect([rec.state.value, rec.error.value]).toEqual(['error', '無法使用麥克風：沒有裝置'])
  })

  it('drops a transcription that arrives after a newer attempt', async () => {
    const late = deferred<SegmentPair[]>()
    stt.transcribe = () => late.promise
    const onResult = vi.fn()
    const rec = useRecorder({ context: () => '', onResult })
    rec.start()
    await vi.advanceTimersByTimeAsync(1000)
    void rec.stop()
    await flush()
    rec.reset()
    late.resolve([['ja', '古い']])
    await flush()
    expect(onResult).not.toHaveBeenCalled()
    expect(rec.state.value).toBe('idle')
  })
})
