import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Write } from './studyData'
import type { FakeNative } from '../testing/fakeNative'
import { freshPage } from '../testing/freshPage'
import { word } from '../testing/wordFixture'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('./native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

const card = (due: string) => ({ due, interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '' })
const entry = (id: string, level = 'N5') => word({ id, legacyId: id, japanese: [id], chinese: id, level })
const imported: Write = { kind: 'setMeta', key: 'dictSchema', value: 2 }

/** Both stores loaded over `words` and `cards`, and the page's due count. */
async function page(words: ReturnType<typeof entry>[], cards: Record<string, string>) {
  await freshPage(native, [
    imported,
    { kind: 'putWords', words, reorder: true },
    ...Object.entries(cards).map(([wordId, due]): Write => ({ kind: 'putCard', wordId, card: card(due) })),
  ])
  const study = (await import('../stores/study')).useStudyStore()
  const lexicon = (await import('../stores/lexicon')).useLexiconStore()
  const due = await import('./due')
  await Promise.all([study.load(), lexicon.load()])
  const recount = () => due.countDue(study.dueIds, lexicon.byId)
  return { study, lexicon, due: due.useDueCount(), recount }
}

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers({ toFake: ['Date', 'setInterval'] })
  vi.setSystemTime(new Date(2025, 2, 5, 10, 0))
})
afterEach(() => vi.useRealTimers())

describe('the due count', () => {
  it('moves with each edit as a whole count would', async () => {
    const { study, lexicon, due, recount } = await page(
      ['猫', '犬', '鳥', '魚', '馬'].map((id) => entry(id)),
      { 猫: '2025-03-01', 犬: '2025-03-05', 鳥: '2025-03-06', 馬: '2025-03-09', gone: '2025-03-02' },
    )
    expect(due.count.value).toBe(2)
    let added: { id: string }[] = []
    const edits: [string, () => unknown][] = [
      ['a right answer takes a due word off', () => study.recordAnswer('猫', true)],
      ['a wrong answer to a word due later', () => study.recordAnswer('馬', false)],
      ['an answer to a word without a card', () => study.recordAnswer('魚', true)],
      ['an answer without a word', () => study.recordAnswer('', false)],
      ['an answer to the card of a deleted word', () => study.recordAnswer('gone', true)],
      ['a due word deleted', () => lexicon.deleteWord('犬')],
      ['the delete reverted', () => lexicon.revert(lexicon.history[0].id)],
      ['a word not due deleted, then a due one, in one go', () =>
        lexicon.applyOps('兩筆', [{ kind: 'delete', id: '鳥' }, { kind: 'delete', id: '犬' }])],
      ['words added', async () => (added = await lexicon.addWords('新字', [{ japanese: ['牛'] }, { japanese: ['羊'] }]))],
      ['a due word edited', () => lexicon.saveWord('馬', { chinese: '馬的意思' })],
      ['midnight', () => {
        vi.setSystemTime(new Date(2025, 2, 6, 0, 1))
        vi.advanceTimersByTime(60_000)
      }],
      ['an answer and a delete before the count is read', async () => {
        study.recordAnswer('馬', true)
        await lexicon.deleteWord('猫')
      }],
      ['the cards replaced', () => study.adoptCards({ [added[0].id]: card('2025-03-01'), [added[1].id]: card('2025-03-07') })],
    ]
    for (const [what, edit] of edits) {
      await edit()
      expect([what, due.count.value]).toEqual([what, recount()])
    }
    expect(due.count.value).toBe(1)
  })

  // Long enough to be counted in slices after the load.
  const many = Array.from({ length: 12_000 }, (_, i) => entry('w' + i, i % 3 ? 'N5' : 'N4'))
  const manyCards: Record<string, string> = {}
  many.forEach((w, i) => (manyCards[w.id] = i % 4 ? '2025-03-01' : '2025-04-01'))
  for (let i = 0; i < 50; i++) manyCards['gone' + i] = '2025-03-01'

  it('of a long list, asked for before its slices are done, is the whole count', async () => {
    const { due, recount } = await page(many, manyCards)
    expect(due.count.value).toBeNull()
    expect(due.countNow()).toBe(recount())
    expect(due.count.value).toBe(9_000)
  })

  it('of a long list, counted in slices, is the whole count, an edit in the middle included', async () => {
    const { study, lexicon, due, recount } = await page(many, manyCards)
    expect(due.count.value).toBeNull()
    await lexicon.deleteWord('w1')
    await vi.waitFor(() => expect(due.count.value).not.toBeNull(), { timeout: 20_000 })
    expect(due.count.value).toBe(recount())
    expect(due.count.value).toBe(8_999)
    // Once counted, an answer and a delete move the count at once, without a new whole count.
    study.recordAnswer('w2', true)
    await lexicon.deleteWord('w3')
    expect(due.count.value).toBe(8_997)
    expect(due.count.value).toBe(recount())
  })
})
