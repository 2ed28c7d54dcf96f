import { describe, expect, it } from 'vitest'
import { word } from '../testing/wordFixture'
import { type PaletteItem, duplicateItems, editsToReview, paletteCommands, paletteItems, stepHighlight } from './palette'

const kinds = (items: PaletteItem[]) => items.map((i) => (i.type === 'cmd' ? 'cmd:' + i.c.q : i.type === 'word' ? 'word:' + i.w.id : i.type))

const neko = word({ id: 'neko', japanese: ['猫'], kana: ['ねこ'], chinese: '貓' })

describe('paletteItems', () => {
  it('lists the six commands alone for an empty query', () => {
    const items = paletteItems('  ', '/', [neko])
    expect(kinds(items)).toEqual(paletteCommands.map((c) => 'cmd:' + c.q))
  })

  it.each([
    ['讓 AI ', '/', ['add', 'ai', 'free', 'cmd:讓 AI 修正有資料問題的項目', 'cmd:讓 AI 整理動詞']],
    ['隨機情境聊天', '/', ['cmd:隨機情境聊天']],
    // the first five characters of a title found inside a longer text
    ['隨機情境聊天吧', '/', ['add', 'ai', 'free', 'cmd:隨機情境聊天']],
    ['猫、犬', '/', ['add', 'ai', 'free']],
    ['猫、犬', '/talk', ['free', 'add', 'ai']],
    ['猫、犬', '/talk/session', ['free', 'add', 'ai']],
    ['ab、'.repeat(26) + 'ab', '/', ['add', 'ai', 'free']],
    ['ab、'.repeat(26) + 'abc', '/', ['ai', 'add', 'free']],
    ['猫、' + 'あ'.repeat(12), '/', ['add', 'ai', 'free']],
    ['猫、' + 'あ'.repeat(13), '/', ['ai', 'add', 'free']],
    // a character outside the BMP counts as two units
    ['😀'.repeat(7), '/', ['ai', 'add', 'free']],
    ['😀'.repeat(6), '/', ['add', 'ai', 'free']],
  ])('%s on %s', (query, path, expected) => {
    expect(kinds(paletteItems(query, path, [neko]))).toEqual(expected)
  })

  it('finds at most six words in lexicon order by written form, first kana or meaning only', () => {
    const words = [
      ...Array.from({ length: 9 }, (_, i) => word({ id: 'w' + i, japanese: ['語' + i], kana: ['ご'], chinese: '字' })),
      word({ id: 'second-kana', japanese: ['日'], kana: ['ひ', 'にち'], chinese: '太陽' }),
      word({ id: 'second-spelling', japanese: ['日', '陽'], kana: ['ひ'], chinese: '太陽' }),
    ]
    expect(kinds(paletteItems('字', '/', words)).filter((k) => k.startsWith('word'))).toEqual(
      ['w0', 'w1', 'w2', 'w3', 'w4', 'w5'].map((id) => 'word:' + id),
    )
    expect(kinds(paletteItems('にち', '/', words)).filter((k) => k.startsWith('word'))).toEqual([])
    expect(kinds(paletteItems('陽', '/', words)).filter((k) => k.startsWith('word'))).toEqual([
      'word:second-kana',
      'word:second-spelling',
    ])
    // no kana/romaji folding
    expect(kinds(paletteItems('ネコ', '/', [neko])).filter((k) => k.startsWith('word'))).toEqual([])
  })
})

describe('stepHighlight', () => {
  it.each([
    [0, 3, -1, 2],
    [2, 3, 1, 0],
    [1, 3, 1, 2],
    [0, 0, 1, 0],
    [0, 0, -1, 0],
  ] as const)('from %i of %i by %i → %i', (h, n, step, expected) => {
    expect(stepHighlight(h, n, step)).toBe(expected)
  })
})

describe('review items', () => {
  it('proposes every later copy of a written form and meaning for deletion, keeping the first', () => {
    const words = [
      word({ id: 'a', japanese: ['猫'], chinese: '貓' }),
      word({ id: 'x', japanese: ['猫'], chinese: '貓咪' }),
      word({ id: 'b', japanese: ['猫'], chinese: '貓' }),
      word({ id: 'c', japanese: ['猫', 'ネコ'], chinese: '貓' }),
    ]
    const items = duplicateItems(words)
    expect(items.map((i) => [i.op, i.why, i.rows])).toEqual([
      [{ kind: 'delete', id: 'b' }, '與 a 重複', [{ label: '刪除', before: '猫・貓', after: '' }]],
      [{ kind: 'delete', id: 'c' }, '與 a 重複', [{ label: '刪除', before: '猫・貓', after: '' }]],
    ])
    expect(duplicateItems([words[0], words[1]])).toEqual([])
  })

  it('turns edits into rows per patched field, sorted by lexicon position, skipping unknown ids', () => {
    const words = [
      word({ id: 'first', japanese: ['ねこ'], chinese: '貓', examples: [] }),
      word({ id: 'second', japanese: ['犬'], kana: ['いぬ'], chinese: '狗' }),
    ]
    const byId = new Map(words.map((w) => [w.id, w]))
    const items = editsToReview(
      [
        { id: 'second', patch: { kana: ['いぬ', 'けん'] }, remove: false, why: '補上讀音' },
        { id: 'gone', patch: { chinese: '?' }, remove: false, why: '' },
        {
          id: 'first',
          patch: { japanese: ['猫'], examples: [{ japanese: '猫がいる。', chinese: '有貓。' }] },
          remove: false,
          why: '',
        },
      ],
      words,
      byId,
    )
    expect(items.map((i) => i.word.id)).toEqual(['first', 'second'])
    expect(items[0].rows).toEqual([
      { label: '單字', before: 'ねこ', after: '猫' },
      { label: '例句', before: '—', after: '猫がいる。（有貓。）' },
    ])
    expect(items[1]).toMatchObject({
      op: { kind: 'update', id: 'second', patch: { kana: ['いぬ', 'けん'] } },
      rows: [{ label: '假名', before: 'いぬ', after: 'いぬ・けん' }],
      why: '補上讀音',
    })
  })
})
