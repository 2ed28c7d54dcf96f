import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import type { Write } from './studyData'
import type { FakeNative } from '../testing/fakeNative'
import { freshPage } from '../testing/freshPage'
import { word } from '../testing/wordFixture'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('./native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2025, 2, 5, 10, 0))
})
afterEach(() => vi.useRealTimers())

it("counts the level's words of a long lexicon in slices to the same row, and later ones at once", async () => {
  // Long enough for the first count after the load to run in slices.
  const words = Array.from({ length: 12_000 }, (_, i) => word({ id: 'w' + i, japanese: ['w' + i], level: i % 2 ? 'N5' : 'N4' }))
  const card = (interval: number) => ({ due: '2025-04-01', interval, ease: 2.5, reps: 1, lapses: 0, last: '2025-03-01' })
  const cards = words.slice(0, 900).map((w, i): Write => ({ kind: 'putCard', wordId: w.id, card: card(i % 3 ? 30 : 1) }))
  await freshPage(native, [{ kind: 'setMeta', key: 'dictSchema', value: 2 }, { kind: 'putWords', words, reorder: true }, ...cards])
  const study = (await import('../stores/study')).useStudyStore()
  const lexicon = (await import('../stores/lexicon')).useLexiconStore()
  const { useLevelVocab } = await import('./studyContext')
  const { vocabByLevel } = await import('./recommend')
  await Promise.all([study.load(), lexicon.load()])
  const vocab = useLevelVocab()
  const whole = () => vocabByLevel({ words: lexicon.words, cards: study.cards }, study.level)[0]
  expect(vocab.value).toBeNull()
  await vi.waitFor(() => expect(vocab.value).not.toBeNull(), { timeout: 20_000 })
  expect(vocab.value).toEqual(whole())
  expect(vocab.value).toMatchObject({ level: 'N5', total: 6_000, learning: 150, mastered: 300 })
  study.level = 'N4'
  expect(vocab.value).toEqual(whole())
  study.recordAnswer('w0', false)
  expect(vocab.value).toEqual(whole())
})
