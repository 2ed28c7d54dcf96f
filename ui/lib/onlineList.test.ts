import { describe, expect, it } from 'vitest'
import { type ServerWord, fieldDiff, firstImport, mergeOnlineList, serverToWords } from './onlineList'
import type { ReviewCard } from './srs'
import type { Word } from './word'
import { word } from '../testing/wordFixture'

function server(id: string, fields: Partial<ServerWord> = {}): ServerWord {
  return {
    _id: id, revision: 1, level: 'N5', levels: ['N5'], meanings: ['意思'], readings: ['よみ'], romaji: ['yomi'],
    pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['日常'], related: [], suruVerb: null, suruNoun: null,
    examples: [{ ja: id + 'です', zh: '是' }], ...fields,
  }
}

const card = (last: string): ReviewCard => ({ due: '2025-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last })
const online = (id: string, fields: Partial<Word> = {}) =>
  word({ id, legacyId: id, japanese: [id], kana: ['よみ'], chinese: '意思', ...fields })

describe('serverToWords', () => {
  it('turns an entry and its forms into lexicon entries', () => {
    const [main, ...forms] = serverToWords(
      server('食べる', {
        meanings: ['吃', '吃飯'], readings: ['たべる'], romaji: ['taberu'], posRaw: ['下一段動詞'], verbClass: 'ichidan',
        forms: [
          { written: '食べられる', kana: 'たべられる', romaji: 'taberareru', types: ['potential', 'passive'], zh: '能吃', level: 'N4', legacyIds: [], examples: [] },
          { written: '食べよ', kana: 'たべよ', romaji: 'tabeyo', types: ['old'], zh: '', level: 'N1', legacyIds: [], examples: [{ ja: '食べよ', zh: '吃吧' }] },
        ],
      }),
    )
    expect(main).toEqual({
      id: '食べる', legacyId: '食べる', level: 'N5', chinese: '吃／吃飯', japanese: ['食べる'], kana: ['たべる'],
      reading: ['taberu'], partOfSpeech: ['下一段動詞'], category: '日常',
      examples: [{ japanese: '食べるです', chinese: '是' }], verbClass: 'ichidan', edited: false,
    })
    expect(forms.map((f) => [f.id, f.level, f.partOfSpeech, f.category, f.verbClass])).toEqual([
      ['食べる|食べられる|たべられる', 'N4', ['變化形', '可能形・受身形'], '日常', null],
      ['食べる|食べよ|たべよ', 'N1', ['變化形', 'old'], '日常', null],
    ])
    expect(forms[1].examples).toEqual([{ japanese: '食べよ', chinese: '吃吧' }])
  })

  it('yields one entry without forms and none without an id', () => {
    expect(serverToWords(server('猫'))).toHaveLength(1)
    expect(serverToWords({ ...server(''), categories: undefined } as unknown as ServerWord)).toEqual([])
    expect(serverToWords({ _id: '犬' } as ServerWord)[0]).toMatchObject({ kana: [], category: '', examples: [], level: '' })
  })
})

describe('fieldDiff', () => {
  it('ignores key order inside examples but not list order', () => {
    const a = online('猫', { examples: [{ japanese: '猫', chinese: '貓' }] })
    const sorted = { ...a, examples: [JSON.parse('{"chinese":"貓","japanese":"猫"}')] }
    expect(fieldDiff(a, sorted)).toEqual([])
    expect(fieldDiff(a, { ...a, kana: ['ねこ', 'にゃん'] })).toEqual(['假名'])
    expect(fieldDiff(a, { ...a, level: 'N1', japanese: ['貓'], examples: [] })).toEqual(['單字', '等級', '例句'])
  })
})

describe('mergeOnlineList', () => {
  it('counts what happened to each entry', () => {
    const local = [
      word({ id: 'u_1', japanese: ['自分'], edited: true }),
      online('同じ'),
      online('古い', { chinese: '舊' }),
      online('直した', { chinese: '我的', edited: true }),
      online('戻った', { edited: true }),
      online('消えた'),
      online('残す', { edited: true }),
    ]
    const list = [online('同じ'), online('古い'), online('直した'), online('戻った'), online('新しい'), online('削除済み')]
    const r = mergeOnlineList(local, ['削除済み'], list, { 消えた: card('2025-01-01'), 同じ: card('2025-01-02') })

    expect(r.words.map((w) => w.id)).toEqual(['u_1', '残す', '同じ', '古い', '直した', '戻った', '新しい'])
    expect(r).toMatchObject({ added: 1, updated: 1, kept: 1, removed: 1, deduped: 0, duplicates: 0, cardsMoved: true })
    const by = new Map(r.words.map((w) => [w.id, w]))
    expect(by.get('古い')?.chinese).toBe('意思')
    expect(by.get('直した')).toMatchObject({ chinese: '我的', edited: true })
    expect(by.get('戻った')?.edited).toBe(false)
    expect(by.get('残す')).toMatchObject({ legacyId: null, edited: true })
    expect(Object.keys(r.cards)).toEqual(['同じ'])
  })

  it('keeps the first of repeated online ids', () => {
    const r = mergeOnlineList([], [], [online('猫', { chinese: '一' }), online('犬'), online('猫', { chinese: '二' })], {})
    expect(r.words.map((w) => `${w.id}:${w.chinese}`)).toEqual(['猫:一', '犬:意思'])
    expect(r).toMatchObject({ added: 2, duplicates: 1 })
  })

  it('folds duplicates into the online entry and keeps the later card', () => {
    const local = [
      word({ id: 'u_mine', japanese: ['猫'], kana: ['ねこ'], chinese: '貓／喵星人', examples: [{ japanese: '猫が好き', chinese: '' }], edited: true }),
      word({ id: 'gone', legacyId: 'gone', japanese: ['猫'], kana: ['ねこ'], chinese: '貓咪', edited: true }),
      word({ id: 'u_a', japanese: ['犬'], kana: ['いぬ'], chinese: '狗', edited: true }),
      word({ id: 'u_b', japanese: ['犬'], kana: ['いぬ'], chinese: '狗／犬', edited: true }),
      word({ id: 'u_c', chinese: '空的', edited: true }),
      word({ id: 'u_d', chinese: '也空的', edited: true }),
    ]
    const list = [online('ネコ', { japanese: ['猫'], kana: ['ねこ'], chinese: '貓', examples: [{ japanese: '猫です', chinese: '' }] })]
    const cards = { u_mine: card('2025-03-01'), gone: card('2025-05-01'), ネコ: card('2025-04-01'), u_b: card('2025-02-01') }
    const r = mergeOnlineList(local, [], list, cards)

    expect(r.words.map((w) => w.id)).toEqual(['u_a', 'u_c', 'u_d', 'ネコ'])
    expect(r.words[3]).toMatchObject({
      chinese: '貓／喵星人／貓咪', edited: true,
      examples: [{ japanese: '猫です', chinese: '' }, { japanese: '猫が好き', chinese: '' }],
    })
    expect(r.words[0].chinese).toBe('狗／犬')
    expect(r.cards).toEqual({ ネコ: card('2025-05-01'), u_a: card('2025-02-01') })
    expect(r).toMatchObject({ deduped: 3, cardsMoved: true })
  })
})

describe('firstImport', () => {
  it('maps old ids, carries cards and deletions, and keeps the learner’s versions', () => {
    const list = [
      server('猫', { legacyIds: ['neko', 'cat'], forms: [{ written: '猫だ', kana: 'ねこだ', romaji: '', types: [], zh: '', level: 'N5', legacyIds: ['neko-da'], examples: [] }] }),
      server('犬', { legacyIds: ['inu'] }),
      server('鳥', { legacyIds: ['tori'] }),
      server('魚', { legacyIds: ['sakana'] }),
    ]
    const local = [
      word({ id: 'neko', legacyId: 'neko', japanese: ['猫'], chinese: '舊的' }),
      word({ id: 'x1', legacyId: 'inu', japanese: ['犬'], chinese: '我的狗', edited: true }),
      word({ id: 'mine', japanese: ['自分'] }),
    ]
    const cards = { neko: card('2025-01-01'), cat: card('2025-02-01'), 'neko-da': card('2025-01-05'), x1: card('2025-01-03') }
    const r = firstImport(local, list, cards, ['tori'])

    expect(r.words.map((w) => w.id)).toEqual(['mine', '猫', '猫|猫だ|ねこだ', '犬', '魚'])
    expect(r.words[0]).toMatchObject({ legacyId: null, edited: true })
    expect(r.words[3]).toMatchObject({ legacyId: '犬', chinese: '我的狗', edited: true })
    expect(r.cards).toEqual({ 猫: card('2025-02-01'), '猫|猫だ|ねこだ': card('2025-01-05'), 犬: card('2025-01-03') })
    expect(r).toMatchObject({ unmapped: 1, added: 4, kept: 1, tombstones: ['鳥'], cardsMoved: true })
  })

  it('leaves nothing unmapped when every old id is listed', () => {
    const r = firstImport([word({ id: 'a', legacyId: 'a' }), word({ id: 'b' })], [server('A', { legacyIds: ['a', 'b'] })], { b: card('2025-01-01') })
    expect(r).toMatchObject({ unmapped: 0, added: 1, cards: { A: card('2025-01-01') } })
  })
})
