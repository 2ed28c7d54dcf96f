import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { GameApi } from './shell'

vi.mock('../stt', () => ({
  createRecorder: () => ({
    start: async () => {},
    stop: async () => ({ audio: new ArrayBuffer(4), mimeType: 'audio/wav', durationMs: 1000 }),
    cancel: async () => {},
  }),
  transcribeTake: async () => [['ja', 'ねこ']],
}))

const { useSpokenRound } = await import('./useSpokenRound')

const fakeApi = () => ({ progress: vi.fn(), right: vi.fn(), wrong: vi.fn(), finish: vi.fn() }) satisfies GameApi
const prompts = [
  { ja: '猫です', zh: '是貓' },
  { ja: '犬です', zh: '是狗' },
]

beforeEach(() => setActivePinia(createPinia()))

describe('useSpokenRound', () => {
  it('counts only the first decision of a prompt, skips as wrong, and finishes with the recap', () => {
    const api = fakeApi()
    const onShow = vi.fn()
    const onEnd = vi.fn()
    const round = useSpokenRound({ api, context: () => '', recap: (p: (typeof prompts)[number]) => p, onShow, onEnd })
    round.begin(prompts)
    expect(api.progress).toHaveBeenLastCalledWith(0, 2)
    expect(onShow).toHaveBeenLastCalledWith(prompts[0])
    round.decide(true, 90, 'ねこです')
    round.decide(false, 10, 'いぬ')
    round.next()
    expect(api.progress).toHaveBeenLastCalledWith(1, 2)
    expect(round.decided.value).toBe(false)
    round.next()
    expect([api.right.mock.calls.length, api.wrong.mock.calls.length]).toEqual([1, 1])
    expect(onEnd).toHaveBeenCalledOnce()
    expect(api.finish).toHaveBeenCalledWith(1, 2, [
      { ja: '猫です', zh: '是貓', said: 'ねこです', score: 90, best: 0 },
      { ja: '犬です', zh: '是狗', said: '', score: null, best: 0 },
    ])
  })

  it('finishes a round without a recap on the count alone', () => {
    const api = fakeApi()
    const round = useSpokenRound<string>({ api, context: () => '' })
    round.begin(['一'])
    round.decide(true)
    round.next()
    expect(api.finish.mock.calls).toEqual([[1, 1]])
  })

  it('stays on the prompt while recording, and ends at once with nothing to ask', () => {
    const api = fakeApi()
    const onEnd = vi.fn()
    const round = useSpokenRound<string>({ api, context: () => '', onEnd })
    round.begin(['一'])
    round.rec.start()
    round.next()
    expect(api.wrong).not.toHaveBeenCalled()
    expect(api.finish).not.toHaveBeenCalled()
    round.begin([])
    expect(onEnd).toHaveBeenCalledOnce()
    expect(round.item.value).toBeUndefined()
    round.next()
    expect(api.finish).not.toHaveBeenCalled()
  })
})
