import { describe, expect, it } from 'vitest'
import { NO_SAYING, quickAskSystem, quickMood, readQuickAnswer } from './quickAsk'

describe('readQuickAnswer', () => {
  it('keeps up to three sayings with Japanese, trimmed, and an example with Japanese', () => {
    const a = readQuickAnswer({
      sayings: [{ ja: ' 返品したい ', kana: 'へんぴんしたい', zh: '我想退貨', note: 5 }, { ja: '' }, 'x', { ja: 'A' }, { ja: 'B' }, { ja: 'C' }],
      example: { ja: 'これを返品したいです。', zh: '我想退這個。' },
    })
    expect(a.sayings).toEqual([
      { ja: '返品したい', kana: 'へんぴんしたい', zh: '我想退貨', note: '5' },
      { ja: 'A', kana: '', zh: '', note: '' },
      { ja: 'B', kana: '', zh: '', note: '' },
    ])
    expect(a.example).toEqual({ ja: 'これを返品したいです。', zh: '我想退這個。' })
    expect(readQuickAnswer({ sayings: [{ ja: 'A' }], example: { ja: ' ', zh: '中' } }).example).toBeNull()
  })

  it.each([[{}], [{ sayings: [{ zh: '只有中文' }] }], [[]]])('fails with the retry message for %j', (v) => {
    expect(() => readQuickAnswer(v)).toThrow(NO_SAYING)
  })

  it('names the learner level in the prompt', () => {
    expect(quickAskSystem('N3')).toContain('(around JLPT N3)')
  })
})

describe('quickMood', () => {
  it.each([
    ['loading', 'x', 'think'],
    ['error', '', 'sorry'],
    ['ready', '', 'talk'],
    ['idle', ' あ ', 'listen'],
    ['idle', '  ', 'idle'],
  ] as const)('%s with %j → %s', (state, input, mood) => {
    expect(quickMood(state, input)).toBe(mood)
  })
})
