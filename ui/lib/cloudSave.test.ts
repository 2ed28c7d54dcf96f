import { describe, expect, it } from 'vitest'
import { type SaveData, mergeSave, readSave, saveOf, syncedMetaKeys } from './cloudSave'
import { emptySnapshot } from './studyData'
import type { Word } from './word'

function doc(fields: Partial<SaveData> = {}): SaveData {
  return { version: 1, days: {}, cards: {}, corrections: [], talks: [], meta: {}, words: [], tombstones: [], ...fields }
}

function word(id: string, fields: Partial<Word> = {}): Word {
  return {
    id, legacyId: null, level: 'N5', chinese: '貓', japanese: [id], kana: ['ねこ'], reading: ['neko'],
    partOfSpeech: ['名詞'], category: '', examples: [], verbClass: null, edited: true, ...fields,
  }
}

const card = (last: string, reps: number, due = '2026-01-10') => ({ due, interval: 3, ease: 2.5, reps, lapses: 0, last })

describe('saveOf', () => {
  it('takes the synced meta keys in order and only the learner’s words', () => {
    const snap = emptySnapshot()
    snap.meta = { aiReview: { at: 1 }, level: 'N4', dictSchema: 2, saveSyncedAt: 5, profile: { name: 'A' }, plan: undefined }
    snap.words = [word('own'), word('online', { legacyId: 'online', edited: false }), word('edit', { legacyId: 'edit' })]
    snap.tombstones = ['gone']
    const d = saveOf(snap)
    expect(Object.keys(d.meta)).toEqual(['level', 'profile', 'aiReview'])
    expect(d.words.map((w) => w.id)).toEqual(['own', 'edit'])
    expect(d.tombstones).toEqual(['gone'])
    expect(syncedMetaKeys).toHaveLength(11)
  })
})

describe('mergeSave', () => {
  it('leaves the local document as it is without a server copy', () => {
    const l = doc({ days: { '2026-01-01': { items: 1, right: 1, talks: 0 } } })
    expect(mergeSave(l, null)).toBe(l)
    expect(mergeSave(l, undefined)).toBe(l)
  })

  it('takes the larger count per field of a shared day, never the sum', () => {
    const l = doc({ days: { d1: { items: 5, right: 1, talks: 0 }, d2: { items: 1, right: 1, talks: 1 } } })
    const r = doc({ days: { d1: { items: 3, right: 3, talks: 2 }, d3: { items: 9, right: 9, talks: 9 } } })
    expect(mergeSave(l, r).days).toEqual({
      d1: { items: 5, right: 3, talks: 2 },
      d2: { items: 1, right: 1, talks: 1 },
      d3: { items: 9, right: 9, talks: 9 },
    })
  })

  it.each([
    ['later last wins on the server', card('2026-01-03', 1), card('2026-01-04', 1), 'server'],
    ['later last wins locally', card('2026-01-05', 1), card('2026-01-04', 9), 'local'],
    ['equal last: more reps', card('2026-01-04', 2), card('2026-01-04', 3), 'server'],
    ['all equal: local', card('2026-01-04', 3, 'a'), card('2026-01-04', 3, 'b'), 'local'],
  ])('cards: %s', (_name, a, b, winner) => {
    const m = mergeSave(doc({ cards: { w: a, only: a } }), doc({ cards: { w: b, there: b } }))
    expect(m.cards.w).toEqual(winner === 'local' ? a : b)
    expect(Object.keys(m.cards).sort()).toEqual(['only', 'there', 'w'])
  })

  it('keeps corrections and talks once, newest first, within their caps', () => {
    const corr = (i: number) => ({ said: 's' + i, better: 'b' + i, at: i })
    const l = doc({ corrections: [corr(60), corr(3)], talks: Array.from({ length: 20 }, (_, i) => ({ title: 't', at: 100 + i })) })
    const r = doc({
      corrections: [corr(3), ...Array.from({ length: 55 }, (_, i) => corr(i + 4))],
      talks: Array.from({ length: 20 }, (_, i) => ({ title: 't', at: 110 + i })),
    })
    const m = mergeSave(l, r)
    expect(m.corrections).toHaveLength(50)
    expect(m.corrections[0]).toEqual(corr(60))
    expect(new Set(m.corrections.map((c) => c.at)).size).toBe(50)
    expect(m.talks).toHaveLength(30)
    expect(m.talks[0].at).toBe(129)
    expect(m.talks[29].at).toBe(100)
  })

  it('puts the local words first, then the server’s new ones, and unites tombstones', () => {
    const m = mergeSave(
      doc({ words: [word('a', { chinese: 'mine' })], tombstones: ['x', 'y'] }),
      doc({ words: [word('b'), word('a', { chinese: 'theirs' })], tombstones: ['y', 'z'] }),
    )
    expect(m.words.map((w) => [w.id, w.chinese])).toEqual([['a', 'mine'], ['b', '貓']])
    expect(m.tombstones).toEqual(['x', 'y', 'z'])
  })

  it.each([
    ['later server time', { level: 'N3', levelAt: 1 }, { level: 'N2', levelAt: 2 }, { level: 'N2', levelAt: 2 }],
    ['later local time', { level: 'N3', levelAt: 3 }, { level: 'N2', levelAt: 2 }, { level: 'N3', levelAt: 3 }],
    ['equal: local', { level: 'N3', levelAt: 2 }, { level: 'N2', levelAt: 2 }, { level: 'N3', levelAt: 2 }],
    ['equal, local N5: server', { level: 'N5' }, { level: 'N2' }, { level: 'N2' }],
    ['local winner without a time drops it', { level: 'N3' }, { level: 'N2', levelAt: 0 }, { level: 'N3' }],
    ['server winner without a time drops it', { level: 'N5', levelAt: 0 }, { level: 'N2' }, { level: 'N2' }],
  ])('level: %s', (_name, l, r, want) => {
    const m = mergeSave(doc({ meta: l }), doc({ meta: r }))
    expect({ level: m.meta.level, levelAt: m.meta.levelAt }).toEqual({ levelAt: undefined, ...want })
  })

  it('merges scenarios, reports, transcripts, memories and the review', () => {
    const sc = (id: string) => ({ id, title: id })
    const rep = (id: string, at: number) => ({ id, at })
    const m = mergeSave(
      doc({
        meta: {
          scenarios: [sc('a'), sc('b')],
          talkReports: [rep('a', 5), rep('b', 1)],
          transcripts: { a: { rows: [1] }, b: { rows: [1, 2, 3] } },
          memories: { r1: { last: 'mine' } },
          aiReview: { at: 5, data: 'local' },
          currentScenario: 'a',
        },
      }),
      doc({
        meta: {
          scenarios: [sc('b'), ...Array.from({ length: 12 }, (_, i) => sc('s' + i))],
          talkReports: [rep('a', 9), rep('c', 3)],
          transcripts: { a: { rows: [1, 2] }, b: { rows: [] }, c: { rows: [] } },
          memories: { r1: { last: 'theirs' }, r2: { last: 'r2' } },
          aiReview: { at: 6, data: 'server' },
          currentScenario: 'b',
        },
      }),
    )
    expect((m.meta.scenarios as { id: string }[]).map((s) => s.id)).toEqual(['a', 'b', ...Array.from({ length: 10 }, (_, i) => 's' + i)])
    expect(m.meta.talkReports).toEqual([rep('a', 5), rep('c', 3), rep('b', 1)])
    expect(m.meta.transcripts).toEqual({ a: { rows: [1, 2] }, b: { rows: [1, 2, 3] }, c: { rows: [] } })
    expect(m.meta.memories).toEqual({ r1: { last: 'mine' }, r2: { last: 'r2' } })
    expect(m.meta.aiReview).toEqual({ at: 6, data: 'server' })
    expect(m.meta.currentScenario).toBe('a')
    expect(Object.keys(m.meta)).toEqual(['currentScenario', 'scenarios', 'transcripts', 'memories', 'talkReports', 'aiReview'])
  })

  it('caps talk reports at 200 newest first, even from one side', () => {
    const reports = Array.from({ length: 210 }, (_, i) => ({ id: 'r' + i, at: i }))
    const m = mergeSave(doc(), doc({ meta: { talkReports: reports } }))
    expect((m.meta.talkReports as unknown[]).length).toBe(200)
    expect((m.meta.talkReports as { at: number }[])[0].at).toBe(209)
  })

  it('merges practice statistics per day, mode and level', () => {
    const l = {
      d1: { modes: { quiz: { n: 5, ok: 1 }, cloze: { n: 2, ok: 2 } }, levels: { N5: { n: 7, ok: 3 } }, last: { quiz: 10, cloze: 50 } },
      d2: { modes: { quiz: { n: 1, ok: 1 } }, levels: {}, last: {} },
    }
    const r = {
      d1: { modes: { quiz: { n: 5, ok: 5 }, cloze: { n: 3, ok: 0 }, kana: { n: 1, ok: 1 } }, levels: { N5: { n: 6, ok: 6 } }, last: { quiz: 20, cloze: 40, kana: 9 } },
      d3: { modes: {}, levels: {}, last: {} },
    }
    const m = mergeSave(doc({ meta: { practiceStats: l } }), doc({ meta: { practiceStats: r } }))
    expect(m.meta.practiceStats).toEqual({
      d1: {
        modes: { quiz: { n: 5, ok: 1 }, cloze: { n: 3, ok: 0 }, kana: { n: 1, ok: 1 } },
        levels: { N5: { n: 7, ok: 3 } },
        last: { quiz: 20, cloze: 50, kana: 9 },
      },
      d2: l.d2,
      d3: r.d3,
    })
  })

  it('merges the profile field by field', () => {
    const m = mergeSave(
      doc({ meta: { profile: { name: '新名字', avatar: null, color: '#3554d1', at: { name: 10 } } } }),
      doc({ meta: { profile: { name: '舊名字', avatar: null, color: '#2f9c95', at: { name: 5, color: 7 } } } }),
    )
    expect(m.meta.profile).toEqual({ name: '新名字', avatar: null, color: '#2f9c95', at: { name: 10, color: 7 } })
  })
})

describe('a damaged server copy', () => {
  it('never lowers a local count, crashes or brings wrong-shaped records', () => {
    const l = doc({
      days: { d1: { items: 4, right: 2, talks: 1 } },
      cards: { w: card('2026-01-04', 2) },
      words: [word('mine')],
    })
    const r = {
      days: { d1: { items: 'many', right: 2.5, talks: null }, d2: 'x', d3: { items: 3 } },
      cards: { w: { due: '2026-02-01', reps: 'x' }, v: 7, u: { due: 5 }, t: { due: '2026-01-01', reps: 2 } },
      corrections: [{ said: 's', better: 'b', at: 1 }, { said: 1 }, null],
      talks: 'no',
      meta: { level: 'N9', scenarios: 'no', profile: 'x', practiceStats: { d: { modes: { quiz: { n: 'x' } } } } },
      words: [word('ok'), { id: 'bad' }, null, word('ok')],
      tombstones: ['t', 3],
    }
    const m = mergeSave(l, r)
    expect(m.days).toEqual({ d1: { items: 4, right: 2, talks: 1 }, d3: { items: 3, right: 0, talks: 0 } })
    // A card without `last` reads as never answered: the local card stays.
    expect(m.cards.w).toEqual(l.cards.w)
    expect(m.cards.t).toEqual({ due: '2026-01-01', interval: 0, ease: 2.5, reps: 2, lapses: 0, last: '' })
    expect(Object.keys(m.cards).sort()).toEqual(['t', 'w'])
    expect(m.corrections).toEqual([{ said: 's', better: 'b', at: 1 }])
    expect(m.talks).toEqual([])
    expect(m.words.map((w) => w.id)).toEqual(['mine', 'ok'])
    expect(m.tombstones).toEqual(['t'])
    expect(m.meta.level).toBeUndefined()
    expect(m.meta.scenarios).toBeUndefined()
    expect(m.meta.practiceStats).toEqual({ d: { modes: { quiz: { n: 0, ok: 0 } }, levels: {}, last: {} } })
  })

  it.each([[null], ['text'], [[1, 2]], [7]])('%j is no document', (v) => {
    expect(readSave(v)).toBeNull()
  })
})
