import { describe, expect, it } from 'vitest'
import { familyCache, wordFamilies } from './families'
import type { Word } from './word'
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
