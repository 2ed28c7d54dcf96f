import { describe, expect, it } from 'vitest'
import { writeProblem } from './studyData'

const card = { due: '2025-03-01', interval: 0, ease: 2.5, reps: 0, lapses: 0, last: '' }

describe('writeProblem', () => {
  it.each([
    [{ kind: 'putWords', words: [{ id: 'a', level: 'N5', x: 1 }] }],
    [{ kind: 'putWords', words: [], reorder: true }],
    [{ kind: 'setDeleted', ids: ['a'], deleted: false }],
    [{ kind: 'putHistory', entry: { id: 'h' } }],
    [{ kind: 'putDay', day: '2025-03-01', items: 1, right: 0, talks: 0 }],
    [{ kind: 'putCard', wordId: 'a', card }],
    [{ kind: 'addCorrection', said: 's', better: 'b', at: 1 }],
    [{ kind: 'addTalk', title: 't', at: 1 }],
    [{ kind: 'setMeta', key: 'k', value: null }],
    [{ kind: 'replaceLexicon', words: [], tombstones: ['t'], cards: { a: card }, clearHistory: false }],
    [{ kind: 'replaceStudy', days: { d: { items: 2.5 } }, cards: {}, corrections: [{ said: 's', better: 'b' }], talks: [{ title: 't' }] }],
  ])('accepts %j', (op) => {
    expect(writeProblem(op)).toBeNull()
  })

  it.each([
    [null, '資料欄位格式不對 kind'],
    [{ words: [] }, '資料缺少欄位 kind'],
    [{ kind: 'putWord', words: [] }, '不明的寫入種類 putWord'],
    [{ kind: 'putWords', words: [{ level: 'N5' }] }, '資料缺少欄位 id'],
    [{ kind: 'putWords', words: [{ id: 'a', level: null }] }, '資料欄位格式不對 level'],
    [{ kind: 'putWords', words: [], reorder: 'yes' }, '資料欄位格式不對 reorder'],
    [{ kind: 'setDeleted', ids: [1], deleted: true }, '資料欄位格式不對 ids'],
    [{ kind: 'setDeleted', ids: [] }, '資料缺少欄位 deleted'],
    [{ kind: 'putHistory', entry: { at: 1 } }, '資料缺少欄位 id'],
    [{ kind: 'putDay', day: '2025-03-01', items: 1, right: 0 }, '資料缺少欄位 talks'],
    [{ kind: 'putDay', day: '2025-03-01', items: 1, right: Number.NaN, talks: 0 }, '資料欄位格式不對 right'],
    [{ kind: 'putCard', wordId: 'a', card: { interval: 1 } }, '資料缺少欄位 due'],
    [{ kind: 'putCard', card }, '資料缺少欄位 wordId'],
    [{ kind: 'addCorrection', said: 's', better: 'b', at: 1.5 }, '資料欄位格式不對 at'],
    [{ kind: 'addTalk', title: 't' }, '資料缺少欄位 at'],
    [{ kind: 'setMeta', key: 'k' }, '資料缺少欄位 value'],
    [{ kind: 'setMeta', value: 1 }, '資料缺少欄位 key'],
    [{ kind: 'replaceLexicon', words: [], tombstones: [], cards: [] }, '資料欄位格式不對 cards'],
    [{ kind: 'replaceLexicon', words: [], tombstones: [], cards: { a: { ease: 2 } } }, '資料缺少欄位 due'],
    [{ kind: 'replaceStudy', days: {}, cards: {}, corrections: [{ said: 's' }], talks: [] }, '資料缺少欄位 better'],
    [{ kind: 'replaceStudy', days: {}, cards: {}, corrections: [], talks: [{ at: 1 }] }, '資料缺少欄位 title'],
  ])('refuses %j', (op, problem) => {
    expect(writeProblem(op)).toBe(problem)
  })
})
