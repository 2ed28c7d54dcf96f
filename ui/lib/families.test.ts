import { describe, expect, it } from 'vitest'
import { FamilyIndex, familyCache, wordFamilies } from './families'
import type { Word } from './word'
import { bigLexicon } from '../testing/bigLexicon'
import { word } from '../testing/wordFixture'

const verb = (id: string, japanese: string, kana: string) =>
  word({ id, japanese: [japanese], kana: [kana], reading: [''], partOfSpeech: ['動詞'] })
const form = (id: string, japanese: string, ...labels: string[]) =>
  word({ id, japanese: [japanese], kana: [''], partOfSpeech: ['變化形', ...labels] })

describe('wordFamilies', () => {
  it('puts form words under their verb in table order', () => {
    const words = [
      form('f1', '食べさせる', '使役形'),
      verb('v', '食べる', 'たべる'),
      form('f2', '食べます', 'ます形'),
      form('f3', '食べられる', '可能形・受身形'),
      form('f4', '飲ませる', '使役形'),
    ]
    const { baseOf, family } = wordFamilies(words)
    expect(baseOf.get('f1')).toEqual({ baseId: 'v', name: '使役形', key: '食べる' })
    expect(baseOf.get('f3')?.name).toBe('可能形・受身形')
    expect(baseOf.has('f4')).toBe(false)
    expect(family.get('v')).toEqual(['f2', 'f3', 'f1'])
  })

  it('lets every owner of a key list the forms while the first is the base', () => {
    const words = [verb('a', '書く', 'かく'), verb('b', '書く', 'かく'), form('f', '書いて', 'て形')]
    const { baseOf, family } = wordFamilies(words)
    expect(baseOf.get('f')?.baseId).toBe('a')
    expect(family.get('a')).toEqual(['f'])
    expect(family.get('b')).toEqual(['f'])
  })

  it('falls back to the longest written prefix for nouns and adjectives', () => {
    const words = [
      word({ id: 'n', japanese: ['勉強'], partOfSpeech: ['名詞'] }),
      word({ id: 'n2', japanese: ['勉強'], partOfSpeech: ['名詞'] }),
      form('x1', '勉強しなかった', 'なかった形'),
      form('x2', '勉強しない', 'ない形'),
      form('x3', '勉強中', '其他'),
      form('x4', '勉強します', 'ます形'),
      form('x5', '猫だ'),
    ]
    const { baseOf, family } = wordFamilies(words)
    expect(baseOf.get('x2')).toEqual({ baseId: 'n', name: 'ない形', key: 'n:勉強' })
    expect(family.get('n')).toEqual(['x4', 'x2', 'x1', 'x3'])
    expect(family.has('n2')).toBe(false)
    expect(baseOf.has('x5')).toBe(false)
  })

  it('appends prefix matches after the table matches of a verb', () => {
    const words = [verb('v', '行く', 'いく'), form('t', '行って', 'て形'), form('p', '行くな', '命令形')]
    expect(wordFamilies(words).family.get('v')).toEqual(['t', 'p'])
  })
})

describe('wordFamilies with a cache', () => {
  it('gives what a fresh grouping gives as the list changes', () => {
    const cache = familyCache()
    const steps: Word[][] = []
    let words = [verb('v', '食べる', 'たべる'), verb('w', '書く', 'かく'), form('f1', '食べて', 'て形'), form('f2', '書かない', 'ない形')]
    steps.push(words)
    words = [...words, form('f3', '書いて', 'て形')] // a new form word changes what is looked up
    steps.push(words)
    words = words.map((w) => (w.id === 'w' ? { ...w, japanese: ['描く'] } : w)) // a verb rewritten
    steps.push(words)
    words = [verb('x', '書く', 'かく'), ...words] // a second owner, first in the list
    steps.push(words)
    for (const list of steps) expect(wordFamilies(list, cache)).toEqual(wordFamilies(list))
  })
})

const sorted = (m: Map<string, unknown>) => [...m.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))

// Replaces one entry in the index and in the list; the new list.
function edit(index: FamilyIndex, list: Word[], at: number, patch: Partial<Word>): Word[] {
  const after = { ...list[at], ...patch }
  expect(index.update(at, list[at], after)).toBe(true)
  return list.map((w, i) => (i === at ? after : w))
}

function expectFresh(index: FamilyIndex, list: Word[]): void {
  const fresh = wordFamilies(list)
  expect(sorted(index.result.baseOf)).toEqual(sorted(fresh.baseOf))
  expect(sorted(index.result.family)).toEqual(sorted(fresh.family))
}

describe('FamilyIndex', () => {
  const start = (): Word[] => [
    verb('v', '食べる', 'たべる'),
    verb('w', '書く', 'かく'),
    verb('w2', '書く', 'かく'),
    word({ id: 'n', japanese: ['勉強'], partOfSpeech: ['名詞'] }),
    form('f1', '食べて', 'て形'),
    form('f2', '書かない', 'ない形'),
    form('f3', '書いて', 'て形'),
    form('x1', '勉強しない', 'ない形'),
    form('x2', '勉強します', 'ます形'),
    form('x3', '読んで', 'て形'),
    word({ id: 'm', japanese: ['猫'], partOfSpeech: ['名詞'], chinese: '貓' }),
  ]
  const edits: [string, Partial<Word>][] = [
    ['m', { chinese: '小貓' }], // a meaning
    ['w', { japanese: ['描く'] }], // a verb rewritten: the second owner becomes the base
    ['w2', { japanese: ['読む'], kana: ['よむ'] }], // a verb takes over a form word that had none
    ['x3', { japanese: ['食べない'] }], // a form word looks up a new text
    ['f1', { japanese: ['読んだ'] }], // and one it shares with nobody
    ['n', { japanese: ['勉強する'], partOfSpeech: ['動詞'] }], // a noun turns verb: its prefix forms move to the table
    ['m', { japanese: ['勉強'] }], // a new prefix owner
    ['v', { partOfSpeech: ['變化形', 'て形'] }], // a verb turns form word
    ['v', { partOfSpeech: ['動詞'] }], // and back
    ['f2', { partOfSpeech: ['名詞'] }], // a form word turns noun
    ['w', { japanese: ['書く'] }], // back to the first owner
    ['x2', { japanese: ['勉強しません'], partOfSpeech: ['變化形', 'ません形'] }],
  ]

  it('gives what a fresh grouping gives after each in-place edit', () => {
    let list = start()
    const index = new FamilyIndex()
    index.build(list)
    for (const [id, patch] of edits) {
      list = edit(index, list, list.findIndex((w) => w.id === id), patch)
      expectFresh(index, list)
    }
  })

  it('follows a long run of edits, new first entries and removals on a generated lexicon', () => {
    let list = bigLexicon(240)
    const index = new FamilyIndex()
    index.build(list)
    const texts = list.map((w) => w.japanese[0])
    const labels = [['變化形', 'て形'], ['五段動詞'], ['名詞'], ['下一段動詞']]
    let s = 11
    const next = (n: number) => (s = (s * 16807) % 2147483647) % n
    for (let step = 0; step < 200; step++) {
      const at = next(list.length)
      const kind = next(5)
      if (kind === 3) {
        const w = { ...list[at], id: 'new' + step }
        expect(index.insertFirst(w)).toBe(true)
        list = [w, ...list]
      } else if (kind === 4) {
        expect(index.remove(list[at])).toBe(true)
        list = list.filter((_, i) => i !== at)
      } else {
        const patch: Partial<Word> =
          kind === 0 ? { japanese: [texts[next(texts.length)]] } : kind === 1 ? { partOfSpeech: labels[next(labels.length)] } : { chinese: 'x' + step }
        list = edit(index, list, at, patch)
      }
      if (step % 20 === 0) expectFresh(index, list)
    }
    expectFresh(index, list)
  })

  it('builds what a fresh grouping gives, and declines lists with repeated ids', () => {
    const list = start()
    const index = new FamilyIndex()
    index.build(list)
    expect(sorted(index.result.family)).toEqual(sorted(wordFamilies(list).family))
    const twice = [...list, verb('v', '飲む', 'のむ')]
    index.build(twice)
    expect(index.result).toEqual(wordFamilies(twice))
    expect(index.update(0, twice[0], { ...twice[0], chinese: 'x' })).toBe(false)
    expect(index.insertFirst(verb('x', '飲む', 'のむ'))).toBe(false)
    expect(index.remove(twice[0])).toBe(false)
  })
})
