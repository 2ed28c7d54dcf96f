import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeNative } from '../testing/fakeNative'
import { freshPage } from '../testing/freshPage'
import type { Write } from '../lib/studyData'
import type { TalkReport } from './progress'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

async function page(seed: Write[] = []) {
  const { db } = await freshPage(native, seed)
  const progress = (await import('./progress')).useProgressStore()
  return { progress, db }
}

const report = (id: string, at: number): TalkReport => ({
  id,
  at,
  title: 'T' + id,
  level: 'N5',
  scores: { task: 3, grammar: 3, vocab: 3, register: 3 },
  turns: 4,
  zh: 10,
  avgSec: 4.5,
})

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2025, 2, 5, 10, 0))
})
afterEach(() => vi.useRealTimers())

describe('progress store', () => {
  it('loads its three documents, with empty defaults', async () => {
    const review = { at: 1, fp: 'f', data: { x: 1 } }
    const { progress } = await page([
      { kind: 'setMeta', key: 'talkReports', value: [report('a', 1)] },
      { kind: 'setMeta', key: 'aiReview', value: review },
    ])
    await progress.load()
    expect([progress.ready, progress.practice, progress.reports, progress.review]).toEqual([true, {}, [report('a', 1)], review])
  })

  it('changes and writes nothing before it has loaded', async () => {
    const { progress, db } = await page([{ kind: 'setMeta', key: 'talkReports', value: [report('a', 1)] }])
    progress.recordPractice('quiz', 'N5', true)
    progress.addReport(report('b', 2))
    progress.setReview({ at: 1, fp: 'f', data: null })
    await vi.advanceTimersByTimeAsync(1000)
    await db.writesSettled()
    expect(native.fake.batches()).toEqual([])
    expect([progress.practice, progress.reports, progress.review]).toEqual([{}, [], null])
  })

  it('saves a burst of practice answers once, 800 ms after the last', async () => {
    const { progress } = await page()
    await progress.load()
    const start = Date.now()
    for (let i = 0; i < 10; i++) {
      if (i) await vi.advanceTimersByTimeAsync(50)
      progress.recordPractice(i < 7 ? 'quiz' : 'kana', 'N4', i % 2 === 0)
    }
    await vi.advanceTimersByTimeAsync(799)
    expect(native.fake.batches()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    const day = {
      modes: { quiz: { n: 7, ok: 4 }, kana: { n: 3, ok: 1 } },
      levels: { N4: { n: 10, ok: 5 } },
      last: { quiz: start + 300, kana: start + 450 },
    }
    expect(native.fake.batches()).toEqual([[{ kind: 'setMeta', key: 'practiceStats', value: { '2025-03-05': day } }]])
  })

  it('does not lose a waiting practice save on writesSettled (update restart, reload)', async () => {
    const { progress, db } = await page()
    await progress.load()
    progress.recordPractice('quiz', 'N5', true)
    await db.writesSettled()
    expect(native.fake.batches()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(2000)
    expect(native.fake.batches()).toHaveLength(1)
  })

  it('keeps one report per scenario, newest first, at most 200', async () => {
    const { progress, db } = await page()
    await progress.load()
    for (let i = 1; i <= 200; i++) progress.addReport(report('r' + i, i))
    progress.addReport(report('r5', 500))
    expect(progress.reports[0]).toEqual(report('r5', 500))
    expect(progress.reports.filter((r) => r.id === 'r5')).toHaveLength(1)
    progress.addReport(report('new', 300))
    expect(progress.reports).toHaveLength(200)
    expect(progress.reports.map((r) => r.id).slice(0, 3)).toEqual(['r5', 'new', 'r200'])
    expect(progress.reports.some((r) => r.id === 'r1')).toBe(false)
    await db.writesSettled()
    expect((await native.fake.db.snapshot()).meta.talkReports).toEqual(progress.reports)
  })

  it('writes the AI review', async () => {
    const { progress, db } = await page()
    await progress.load()
    progress.setReview({ at: 5, fp: 'abc', data: { summary: 's' } })
    await db.writesSettled()
    expect(native.fake.batches()).toEqual([[{ kind: 'setMeta', key: 'aiReview', value: { at: 5, fp: 'abc', data: { summary: 's' } } }]])
  })
})
