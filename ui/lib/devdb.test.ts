import { beforeEach, describe, expect, it } from 'vitest'
import { browserStudyDb, DEV_DB_KEY } from './devdb'
import type { Write } from './studyData'

const w = (id: string, extra: Record<string, unknown> = {}) => ({ id, level: 'N5', ...extra })
const card = (due: string) => ({ due, interval: 1, ease: 2.5, reps: 0, lapses: 0, last: '' })

beforeEach(() => localStorage.clear())

describe('browserStudyDb', () => {
  it('puts new words in front, newest first, and keeps old places', async () => {
    const db = browserStudyDb()
    await db.write([{ kind: 'putWords', words: [w('old')] }])
    await db.write([{ kind: 'putWords', words: [w('A'), w('B'), w('old', { x: 2 })] }])
    const snap = await db.snapshot()
    expect(snap.words.map((x) => x.id)).toEqual(['B', 'A', 'old'])
    expect(snap.words[2]).toEqual(w('old', { x: 2 }))
  })

  it('revives a deleted word at its old place, or at its list place with reorder', async () => {
    const db = browserStudyDb()
    await db.write([{ kind: 'putWords', words: [w('a'), w('b'), w('c')], reorder: true }])
    await db.write([{ kind: 'setDeleted', ids: ['b', 'nothing'], deleted: true }])
    expect((await db.snapshot()).words.map((x) => x.id)).toEqual(['a', 'c'])
    await db.write([{ kind: 'putWords', words: [w('b')] }])
    expect((await db.snapshot()).words.map((x) => x.id)).toEqual(['a', 'b', 'c'])
    await db.write([{ kind: 'putWords', words: [w('c'), w('a')], reorder: true }])
    expect((await db.snapshot()).words.map((x) => x.id)).toEqual(['c', 'a', 'b'])
  })

  it('lists tombstones of deleted words that came from the online list', async () => {
    const db = browserStudyDb()
    await db.write([
      { kind: 'putWords', words: [w('a', { legacyId: 'L1' }), w('b', { legacyId: '' }), w('c', { legacyId: null })] },
      { kind: 'setDeleted', ids: ['a', 'b', 'c'], deleted: true },
    ])
    expect((await db.snapshot()).tombstones).toEqual(['L1'])
  })

  it('keeps the newest 50 history entries, 50 corrections and 30 talks, newest first', async () => {
    const db = browserStudyDb()
    const ops: Write[] = []
    for (let i = 0; i < 60; i++) {
      ops.push({ kind: 'putHistory', entry: { id: 'h' + i, at: i } })
      ops.push({ kind: 'addCorrection', said: 's' + i, better: 'b', at: i })
      ops.push({ kind: 'addTalk', title: 't' + i, at: i })
    }
    await db.write(ops)
    const snap = await db.snapshot()
    expect([snap.history.length, snap.corrections.length, snap.talks.length]).toEqual([50, 50, 30])
    expect([snap.history[0].id, snap.corrections[0].said, snap.talks[29].title]).toEqual(['h59', 's59', 't30'])
  })

  it('replaces the lexicon with its tombstones and cards', async () => {
    const db = browserStudyDb()
    await db.write([
      { kind: 'putWords', words: [w('gone')] },
      { kind: 'putCard', wordId: 'gone', card: card('2025-01-01') },
      { kind: 'putHistory', entry: { id: 'h', at: 1 } },
    ])
    await db.write([
      {
        kind: 'replaceLexicon',
        words: [w('a'), w('b'), w('a', { v: 2 })],
        tombstones: ['t', 'b'],
        cards: { a: card('2025-02-02') },
        clearHistory: true,
      },
    ])
    const snap = await db.snapshot()
    expect(snap.words).toEqual([w('b'), w('a', { v: 2 })]) // a repeated id: the last one, at its place
    expect(snap.tombstones).toEqual(['t'])
    expect(snap.cards).toEqual({ a: card('2025-02-02') })
    expect(snap.history).toEqual([])
  })

  it('leaves the old state when an operation fails, and survives a reload', async () => {
    const db = browserStudyDb()
    await db.write([{ kind: 'putDay', day: '2025-03-01', items: 1, right: 1, talks: 0 }])
    const bad = [{ kind: 'setMeta', key: 'k', value: 1 }, { kind: 'putWords', words: null }] as unknown as Write[]
    await expect(db.write(bad)).rejects.toThrow()
    const again = browserStudyDb()
    expect(await again.snapshot()).toEqual({
      words: [],
      tombstones: [],
      history: [],
      days: { '2025-03-01': { items: 1, right: 1, talks: 0 } },
      cards: {},
      corrections: [],
      talks: [],
      meta: {},
    })
  })

  it('ignores unreadable stored text', async () => {
    localStorage.setItem(DEV_DB_KEY, '{oops')
    expect((await browserStudyDb().snapshot()).words).toEqual([])
  })
})
