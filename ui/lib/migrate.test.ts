import { describe, expect, it } from 'vitest'
import { browserStudyDb, DEV_DB_KEY } from './devdb'
import { legacyWrites } from './migrate'
import { writeProblem } from './studyData'

const card = { due: '2025-03-03', interval: 2, ease: 2.55, reps: 1, lapses: 0, last: '2025-03-01' }

describe('legacyWrites', () => {
  it('builds the operations in order', () => {
    const lexicon = {
      words: [{ id: 'w1', level: 'N5' }],
      deleted: ['x', 'y'],
      history: [{ id: 'h1', at: 2 }, { id: 'h2', at: 1 }],
      normalizedFields: ['kana'],
      importedAt: null,
    }
    const study = {
      days: { '2025-03-01': { items: 4, right: 3, talks: 1 } },
      cards: { w1: card },
      corrections: [{ said: 'new', better: 'N', at: 20 }, { said: 'old', better: 'O', at: 10 }],
      talks: [{ title: 'b', at: 9 }, { title: 'a', at: 8 }],
      plan: { day: '2025-03-01', done: ['talk'] },
      level: 'N3',
    }
    const ops = legacyWrites(JSON.stringify(lexicon), JSON.stringify(study))
    expect(ops).toEqual([
      { kind: 'putWords', words: [{ id: 'w1', level: 'N5' }], reorder: true },
      {
        kind: 'putWords',
        words: [
          { id: 'x', legacyId: 'x', level: 'N5', tombstone: true },
          { id: 'y', legacyId: 'y', level: 'N5', tombstone: true },
        ],
      },
      { kind: 'setDeleted', ids: ['x', 'y'], deleted: true },
      { kind: 'putHistory', entry: { id: 'h1', at: 2 } },
      { kind: 'putHistory', entry: { id: 'h2', at: 1 } },
      { kind: 'setMeta', key: 'normalizedFields', value: ['kana'] },
      { kind: 'setMeta', key: 'importedAt', value: null },
      { kind: 'putDay', day: '2025-03-01', items: 4, right: 3, talks: 1 },
      { kind: 'putCard', wordId: 'w1', card },
      { kind: 'addCorrection', said: 'old', better: 'O', at: 10 },
      { kind: 'addCorrection', said: 'new', better: 'N', at: 20 },
      { kind: 'addTalk', title: 'a', at: 8 },
      { kind: 'addTalk', title: 'b', at: 9 },
      { kind: 'setMeta', key: 'plan', value: { day: '2025-03-01', done: ['talk'] } },
      { kind: 'setMeta', key: 'level', value: 'N3' },
    ])
  })

  it('writes nothing for a key the record lacks, and only one record when there is one', () => {
    expect(legacyWrites(JSON.stringify({ words: [] }), null)).toEqual([{ kind: 'putWords', words: [], reorder: true }])
    expect(legacyWrites(null, JSON.stringify({}))).toEqual([])
  })

  it('keeps at most 50 history entries', () => {
    const history = Array.from({ length: 60 }, (_, i) => ({ id: 'h' + i, at: 60 - i }))
    const ops = legacyWrites(JSON.stringify({ words: [], history }), null)
    const put = ops.filter((o) => o.kind === 'putHistory')
    expect(put).toHaveLength(50)
    expect(put[49]).toEqual({ kind: 'putHistory', entry: { id: 'h49', at: 11 } })
  })

  it('never turns a live word into a tombstone', () => {
    const ops = legacyWrites(JSON.stringify({ words: [{ id: 'a', level: 'N5' }], deleted: ['a', 'b', 'b'] }), null)
    expect(ops.slice(1)).toEqual([
      { kind: 'putWords', words: [{ id: 'b', legacyId: 'b', level: 'N5', tombstone: true }] },
      { kind: 'setDeleted', ids: ['b'], deleted: true },
    ])
  })

  it('cleans a malformed record so every operation can be written', () => {
    const lexicon = {
      words: [{ id: 'ok', level: 'N5' }, { level: 'N5' }, { id: 'nolevel' }, 'junk', null],
      deleted: [3, 'gone'],
      history: [{ at: 1 }, { id: 'h' }],
    }
    const study = {
      days: { '2025-03-01': { items: 2.5, right: '3', talks: -1 }, '2025-03-02': null },
      cards: { a: { interval: 3 }, b: card },
      corrections: [{ said: 's', better: 'b', at: 'soon' }, { said: 1, better: 'b', at: 1 }, { said: 't', better: 'c', at: 1.6 }],
      talks: [{ at: 5 }, { title: 'ok' }],
    }
    const ops = legacyWrites(JSON.stringify(lexicon), JSON.stringify(study))
    expect(ops.map(writeProblem).filter(Boolean)).toEqual([])
    expect(ops).toEqual([
      { kind: 'putWords', words: [{ id: 'ok', level: 'N5' }], reorder: true },
      { kind: 'putWords', words: [{ id: 'gone', legacyId: 'gone', level: 'N5', tombstone: true }] },
      { kind: 'setDeleted', ids: ['gone'], deleted: true },
      { kind: 'putHistory', entry: { id: 'h' } },
      { kind: 'putDay', day: '2025-03-01', items: 0, right: 0, talks: 0 },
      { kind: 'putDay', day: '2025-03-02', items: 0, right: 0, talks: 0 },
      { kind: 'putCard', wordId: 'b', card },
      { kind: 'addCorrection', said: 't', better: 'c', at: 2 },
      { kind: 'addCorrection', said: 's', better: 'b', at: 0 },
      { kind: 'addTalk', title: 'ok', at: 0 },
    ])
  })

  it.each([['not json'], ['[1,2]'], ['"text"'], ['{"words": {"id": "a"}}']])('reads %s as an empty record', (text) => {
    expect(legacyWrites(text, null)).toEqual([{ kind: 'putWords', words: [], reorder: true }])
  })

  it('gives back, through the database, what the old record showed', async () => {
    localStorage.removeItem(DEV_DB_KEY)
    const db = browserStudyDb()
    const lexicon = { words: [{ id: 'b', level: 'N5' }, { id: 'a', level: 'N4' }], deleted: ['t'] }
    const study = { corrections: [{ said: 'new', better: 'N', at: 2 }, { said: 'old', better: 'O', at: 1 }] }
    await db.write(legacyWrites(JSON.stringify(lexicon), JSON.stringify(study)))
    const snap = await db.snapshot()
    expect(snap.words.map((w) => w.id)).toEqual(['b', 'a'])
    expect(snap.tombstones).toEqual(['t'])
    expect(snap.corrections.map((c) => c.said)).toEqual(['new', 'old'])
  })
})
