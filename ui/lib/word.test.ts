import { describe, expect, it } from 'vitest'
import { word } from '../testing/wordFixture'
import {
  entryProblems, guessVerbClass, hasKanji, isFormWord, isVerb, isVerbLabel, verbClassLabel, wordPair,
} from './word'

const ex = (...japanese: string[]) => japanese.map((j) => ({ japanese: j, chinese: '' }))

describe('entryProblems', () => {
  it.each([
    ['two readings of one form', word({ japanese: ['毎年', '毎年'], kana: ['まいとし', 'まいねん'], reading: ['maitoshi', 'mainen'], examples: ex('毎年行きます') }), []],
    ['counts disagree', word({ japanese: ['猫'], kana: ['ねこ'], reading: [], examples: ex('猫がいる') }), ['mismatch']],
    ['no examples', word({ japanese: ['猫'], kana: ['ねこ'], reading: ['neko'] }), ['noex']],
    ['only empty example text', word({ japanese: ['猫'], kana: ['ねこ'], reading: ['neko'], examples: ex('', '') }), ['noex']],
    ['example without the word', word({ japanese: ['猫'], kana: ['ねこ'], reading: ['neko'], examples: ex('犬がいる') }), ['exmiss']],
    ['stem of a verb', word({ japanese: ['食べる'], kana: ['たべる'], reading: ['taberu'], examples: ex('昨日は魚を食べた。') }), []],
    ['stem of a suru verb', word({ japanese: ['勉強する'], kana: ['べんきょうする'], reading: ['benkyousuru'], examples: ex('勉強しました') }), []],
    ['kana written in kana', word({ japanese: ['猫'], kana: ['ねこ'], reading: ['ねこ'], examples: ex('ねこ') }), ['kanaRomaji']],
    ['katakana reading is let be', word({ japanese: ['テレビ'], kana: ['テレビ'], reading: ['テレビ'], examples: ex('テレビを見る') }), []],
    ['examples but no forms', word({ examples: ex('何か') }), ['exmiss']],
    ['all three at once', word({ japanese: ['食べる'], kana: [], reading: ['たべる'], examples: ex('飲む') }), ['mismatch', 'exmiss', 'kanaRomaji']],
  ])('%s', (_, w, codes) => {
    expect(entryProblems(w)).toEqual(codes)
  })
})

describe('verb tests', () => {
  it.each([
    ['五段動詞', true], ['自動詞', true], ['名詞＋する／自他動詞', true], ['形容動詞', false], ['名詞', false],
  ])('isVerbLabel(%s)', (label, yes) => expect(isVerbLabel(label)).toBe(yes))

  it('reads labels, category and the form-word tag', () => {
    expect(isVerb(word({ partOfSpeech: ['形容動詞'] }))).toBe(false)
    expect(isVerb(word({ category: '動詞' }))).toBe(true)
    expect(isVerb(word({ partOfSpeech: ['變化形', '五段動詞'] }))).toBe(false)
    expect(isFormWord(word({ partOfSpeech: ['變化形'] }))).toBe(true)
    expect(isFormWord(word({ partOfSpeech: ['變化形的'] }))).toBe(false)
  })
})

describe('guessVerbClass', () => {
  it.each([
    ['かえる', true, 'godan'],
    ['かえる', false, 'ichidan'],
    ['ふたをきる', true, 'godan'],
    ['ひをきる', true, 'ichidan'], // too short a phrase for the lookalike rule
    ['おきる', true, 'ichidan'],
    ['たべる', true, 'ichidan'],
    ['わかる', true, 'godan'],
    ['くる', true, 'kuru'],
    ['もってくる', true, 'godan'],
    ['べんきょうする', true, 'suru'],
    ['かく', true, 'godan'],
    ['たべます', true, null],
    ['おいしい', true, null],
    ['', true, null],
  ] as const)('%s (strict %s) → %s', (kana, strict, cls) => {
    expect(guessVerbClass(kana, strict)).toBe(cls)
  })

  it.each([
    ['みる', '上一段動詞'], ['たべる', '下一段動詞'], ['きる', '五段動詞'], ['する', 'サ変動詞'], ['くる', 'カ変動詞'], ['ねこ', null],
  ])('verbClassLabel(%s) = %s', (kana, label) => expect(verbClassLabel(kana)).toBe(label))
})

describe('accessors', () => {
  it('pairs need both parts', () => {
    expect(wordPair(word({ japanese: ['猫'], kana: ['ねこ'] }))).toEqual({ written: '猫', reading: 'ねこ' })
    expect(wordPair(word({ japanese: ['猫'] }))).toBeUndefined()
  })

  it.each([['猫', true], ['々', true], ['㐂', true], ['ねこ', false], ['ネコ', false], ['', false]])('hasKanji(%s)', (t, yes) =>
    expect(hasKanji(t)).toBe(yes),
  )
})
