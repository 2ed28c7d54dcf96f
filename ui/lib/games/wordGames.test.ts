import { describe, expect, it } from 'vitest'
import { gameWords } from '../../testing/gameWords'
import { seededRandom } from '../../testing/seededRandom'
import { word } from '../../testing/wordFixture'
import { writtenOf } from '../word'
import {
  clozeBlank,
  clozeOptions,
  conjItems,
  conjRight,
  dictItems,
  dictRight,
  kanaCheck,
  kanaItems,
  kanaSlots,
  orderBank,
  orderSentences,
  quizItems,
  quizOptions,
} from './wordGames'

const rand = seededRandom(7)

describe('quiz', () => {
  it('offers only as many options as there are distinct written forms', () => {
    const same = (id: string, ja: string) => word({ id, japanese: [ja], chinese: id })
    const pool = [same('a', '猫'), same('b', '犬'), same('c', '犬'), same('d', '駅'), same('e', '猫')]
    const options = quizOptions(pool[0], pool, rand)
    expect(options.map(writtenOf).sort()).toEqual(['犬', '猫', '駅'])
    expect(options).toContain(pool[0])
  })

  it('takes 8 shuffled pool words, or up to 20 review items in order', () => {
    expect(quizItems(gameWords, null, rand)).toHaveLength(7)
    const many = Array.from({ length: 25 }, (_, i) => word({ id: 'r' + i }))
    expect(quizItems(gameWords, many, rand)).toEqual(many.slice(0, 20))
  })
})

describe('kana', () => {
  it('asks only hiragana readings that differ from the written form', () => {
    const pool = [...gameWords, word({ id: 'kana', japanese: ['ねこ'], kana: ['ねこ'], chinese: '貓' })]
    const katakana = word({ id: 'kata', japanese: ['猫'], kana: ['ネコ'], chinese: '貓' })
    const ids = kanaItems([...pool, katakana, katakana], rand).map((w) => w.id)
    expect(ids).toHaveLength(6)
    expect(ids.some((id) => id === 'kana' || id === 'kata')).toBe(false)
  })

  it.each([
    ['ねこ', 'solved'],
    ['ね', 'typing'],
    ['ねか', 'miss'],
    ['ねここ', 'miss'],
  ] as const)('typing %s for ねこ is %s', (typed, want) => {
    expect(kanaCheck(typed, 'ねこ')).toBe(want)
  })

  it('shows typed characters in their slots', () => {
    expect(kanaSlots('ねか', 'ねこや')).toEqual([
      { ch: 'ね', state: 'ok' },
      { ch: 'か', state: 'bad' },
      { ch: '・', state: 'empty' },
    ])
  })
})

describe('order', () => {
  it('has the five sentences, and never starts a bank in the answer order', () => {
    expect(orderSentences.map((s) => s.tiles.map((t) => t.text).join(''))).toEqual([
      '私は毎朝コーヒーを飲みます',
      '駅までどうやって行けばいいですか',
      '週末に友達と映画を見に行きました',
      'ここのおすすめは何ですか',
      '雨が降ったので行きませんでした',
    ])
    // this random leaves the order untouched, so the bank is reversed
    expect(orderBank(4, () => 0.999)).toEqual([3, 2, 1, 0])
  })
})

describe('cloze', () => {
  it.each([
    ['the written form', word({ japanese: ['猫'], kana: ['ねこ'], examples: [{ japanese: '猫が好き', chinese: '' }] }), ['', '猫', 'が好き', false]],
    ['the kana', word({ japanese: ['猫'], kana: ['ねこ'], examples: [{ japanese: 'ねこが好き', chinese: '' }] }), ['', 'ねこ', 'が好き', false]],
    ['a stem', word({ japanese: ['食べる'], kana: ['たべる'], examples: [{ japanese: 'パンを食べます', chinese: '' }] }), ['パンを', '食べ', 'ます', true]],
  ])('finds %s', (_, w, [before, blank, after, stem]) => {
    expect(clozeBlank(w)).toEqual({ before, blank, after, stem })
  })

  it('never blanks a lone kana', () => {
    const w = word({ japanese: ['い'], kana: ['い'], examples: [{ japanese: 'いいです', chinese: '' }] })
    expect(clozeBlank(w)).toBeNull()
    expect(clozeBlank(word({ japanese: ['猫'], kana: ['ねこ'], examples: [{ japanese: '犬です', chinese: '' }] }))).toBeNull()
  })

  it('prefers words of the same kind and falls back to others when fewer than three exist', () => {
    const item = gameWords.find((w) => w.id === 'taberu')!
    const options = clozeOptions(item, gameWords, rand)
    expect(options).toHaveLength(4)
    expect(options.map((w) => w.id)).toContain('nomu')
    const nouns = clozeOptions(gameWords[0], gameWords, rand).filter((w) => w.id !== 'neko')
    expect(nouns.every((w) => w.partOfSpeech[0] === '名詞')).toBe(true)
  })

  it('never offers the same form twice or the item meaning', () => {
    const item = word({ id: 'a', japanese: ['猫'], kana: ['ねこ'], chinese: '貓' })
    const pool = [item, word({ id: 'b', japanese: ['ネコ'], kana: ['ねこ'], chinese: '貓咪' }), word({ id: 'c', japanese: ['猫'], kana: ['びょう'], chinese: '貓2' }), word({ id: 'd', japanese: ['犬'], kana: ['いぬ'], chinese: '貓' })]
    expect(clozeOptions(item, pool, rand).map((w) => w.id)).toEqual(['a'])
  })
})

describe('dictation', () => {
  it.each([
    ['今日は、いい天気です。', '今日はいい天気です', true],
    ['ＡＢＣです', 'ABCです', true],
    ['今日 は いい 天気', '今日はいい天気', true],
    ['今日はいい天気', '今日はいい天気だ', false],
  ])('%s against %s → %s', (typed, sentence, ok) => {
    expect(dictRight(typed, sentence)).toBe(ok)
  })

  it('takes examples of 4 to 40 characters, no sentence twice', () => {
    const ex = (japanese: string) => [{ japanese, chinese: '' }]
    const pool = [
      word({ id: 'short', examples: ex('猫。') }),
      word({ id: 'a', examples: ex('猫が好きです。') }),
      word({ id: 'b', examples: ex('猫が、好きです') }),
      word({ id: 'long', examples: ex('あ'.repeat(41)) }),
    ]
    expect(dictItems(pool, rand).map((w) => w.id)).toHaveLength(1)
  })
})

describe('conjugation', () => {
  it.each([
    ['たべて', true],
    ['タベテ', true],
    ['食べて', true],
    [' た べ て ', true],
    ['たべって', false],
    ['', false],
  ])('%j for the て form of 食べる → %s', (typed, ok) => {
    expect(conjRight(typed, { kana: 'たべて', kanji: '食べて' })).toBe(ok)
  })

  it('cycles the verbs, never asking one form twice for a verb', () => {
    const items = conjItems(gameWords, rand)
    expect(items).toHaveLength(10)
    const seen = new Set(items.map((i) => i.info.kana + i.form))
    expect(seen.size).toBe(10)
    expect(new Set(items.map((i) => i.info.kana))).toEqual(new Set(['たべる', 'のむ']))
    const te = conjItems([gameWords[4]], () => 0.2).find((i) => i.form === 'te')
    expect(te && [te.kana, te.kanji]).toEqual(['たべて', '食べて'])
  })
})
