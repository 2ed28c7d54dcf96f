import { describe, expect, it } from 'vitest'
import { word } from '../testing/wordFixture'
import { wordFamilies } from './families'
import { columnsFor, scrollIntoView, tableRows, virtualWindow } from './lexiconTable'
import { type Word, entryProblems } from './word'

describe('virtualWindow', () => {
  it.each([
    [380, 600, 1000, 5, 31],
    [0, 600, 1000, 0, 26],
    [38 * 995, 600, 1000, 990, 1000],
    [0, 600, 3, 0, 3],
  ])('scrollTop %d, height %d, %d rows → %d…%d', (top, height, total, start, end) =>
    expect(virtualWindow(top, height, total)).toEqual({ start, end }),
  )
  it('scrolls a row just into view', () => {
    expect(scrollIntoView(2, 0, 600)).toBeNull()
    expect(scrollIntoView(20, 0, 600)).toBe(21 * 38 - 600)
    expect(scrollIntoView(3, 400, 600)).toBe(114)
  })
})

describe('columnsFor', () => {
  it.each([
    [1000, 9],
    [881, 9],
    [880, 6],
    [601, 6],
    [600, 4],
  ])('%d px gives %d columns', (width, n) => expect(columnsFor(width).names).toHaveLength(n))
  it('keeps the core columns', () => expect(columnsFor(500).names).toEqual(['單字', '假名', '中文', '狀態']))
})

describe('tableRows', () => {
  const verb = word({ id: 'v', japanese: ['食べる'], kana: ['たべる'], reading: ['taberu'], partOfSpeech: ['動詞'], verbClass: 'ichidan', examples: [{ japanese: '食べる', chinese: '' }] })
  const form = word({ id: 'f', japanese: ['食べます'], kana: ['たべます'], reading: ['tabemasu'], partOfSpeech: ['變化形', 'ます形'], examples: [{ japanese: '食べます', chinese: '' }] })
  const noun = word({ id: 'n', japanese: ['猫'], kana: ['ねこ'], level: 'N4', edited: true })
  const words: Word[] = [verb, noun, form]
  const issues = new Map(words.map((w) => [w.id, entryProblems(w)]))
  const fam = wordFamilies(words)
  const byId = new Map(words.map((w) => [w.id, w]))
  const ids = (q: Partial<Parameters<typeof tableRows>[1]>) =>
    tableRows(words, { level: '全部', filter: '', search: '', expanded: new Set(), ...q }, issues, fam, byId).rows.map((r) => (r.sub ? '↳' : '') + r.word.id)

  it('folds form words under their verb and unfolds them when expanded', () => {
    const r = tableRows(words, { level: '全部', filter: '', search: '', expanded: new Set() }, issues, fam, byId)
    expect(r).toMatchObject({ grouped: true, folded: 1 })
    expect(r.rows[0].family).toBe(1)
    expect(ids({})).toEqual(['v', 'n'])
    expect(ids({ expanded: new Set(['v']) })).toEqual(['v', '↳f', 'n'])
  })
  it('a search switches grouping off', () => expect(ids({ search: 'たべ' })).toEqual(['v', 'f']))
  it.each([
    [{ level: 'N4' }, ['n']],
    [{ filter: 'issue' as const }, ['n']],
    [{ filter: 'noex' as const }, ['n']],
    [{ filter: 'verb' as const }, ['v']],
    [{ filter: 'edited' as const }, ['n']],
    [{ search: 'NE' }, []],
    [{ search: '猫' }, ['n']],
    [{ search: 'TABERU' }, ['v']],
    // the end of one field and the start of the next are not one text
    [{ search: 'るた' }, []],
  ])('%j', (q, out) => expect(ids(q)).toEqual(out))
})
