import { describe, expect, it } from 'vitest'
import { seededRandom } from '../../testing/seededRandom'
import {
  dramaVoices,
  parseDrama,
  parseRegItems,
  parseRegVerdict,
  parseSentenceMark,
  parseSpotItems,
  readSpotItem,
  recognizeRegister,
  registerThemes,
  spotThemes,
  dramaSettings,
} from './drills'

describe('registers', () => {
  it.each([
    ['plain', 'plain'],
    ['Casual', 'plain'],
    ['普通形', 'plain'],
    ['常体', 'plain'],
    ['polite', 'polite'],
    ['です・ます', 'polite'],
    ['丁寧語', 'polite'],
    ['sonkei', 'sonkei'],
    ['Honorific', 'sonkei'],
    ['尊敬語', 'sonkei'],
    ['kenjougo', 'kenjo'],
    ['humble', 'kenjo'],
    ['謙譲語', 'kenjo'],
    ['formal', null],
    ['', null],
  ])('%j is %s', (text, key) => {
    expect(recognizeRegister(text)).toBe(key)
  })

  const reg = (from: string, to: string, source = 's') => ({ source, zh: 'z', from, to, answer: 'a', context: 'c', point: 'p' })
  it('drops items with one register on both sides, and refuses fewer than three', () => {
    expect(parseRegItems({ items: [reg('plain', 'polite'), reg('polite', 'polite'), reg('casual', 'sonkei'), reg('humble', 'plain')] })).toHaveLength(3)
    expect(() => parseRegItems({ items: [reg('plain', 'polite'), reg('polite', 'です'), reg('casual', 'sonkei')] })).toThrow('AI 出的題目格式不完整')
    expect(parseRegItems({ items: Array.from({ length: 7 }, () => reg('plain', 'polite')) })).toHaveLength(5)
  })

  it('reads a verdict case-blind and refuses one without a model', () => {
    expect(parseRegVerdict({ verdict: 'Acceptable', model: 'm', note: 'n' })).toEqual({ verdict: 'acceptable', model: 'm', note: 'n' })
    expect(() => parseRegVerdict({ verdict: 'ok', model: 'm' })).toThrow('AI 的評分格式不完整')
    expect(() => parseRegVerdict({ verdict: 'wrong', model: '' })).toThrow('AI 的評分格式不完整')
  })

  it('has the theme and setting lists', () => {
    expect([registerThemes.length, spotThemes.length, dramaSettings.length]).toEqual([14, 18, 18])
  })
})

describe('spotting', () => {
  const spot = (over: Record<string, unknown>) => ({
    tokens: ['私', 'は', '学校', 'に', '勉強します。'], wrong: 3, wrong_token: 'に', fix: 'で',
    zh: '我在學校讀書。', why: '動作的場所用で', kind: 'particle', reading: 'わたしはがっこうでべんきょうします。', ...over,
  })
  it.each([
    ['a right index', {}, 3],
    ['a 1-based index', { wrong: 4 }, 3],
    ['a far index with a unique token', { wrong: 0 }, 3],
    ['an index given as text', { wrong: '3' }, 3],
  ])('repairs %s', (_, over, want) => {
    expect(readSpotItem(spot(over))?.wrong).toBe(want)
  })

  it('rebuilds the corrected sentence and drops unusable items', () => {
    expect(readSpotItem(spot({ corrected: 'ignored', kind: 'grammar' }))).toMatchObject({ corrected: '私は学校で勉強します。', kind: 'word' })
    expect(readSpotItem(spot({ fix: 'に' }))).toBeNull()
    expect(readSpotItem(spot({ wrong: 9, wrong_token: '' }))).toBeNull()
    expect(readSpotItem(spot({ tokens: ['a', ' ', 'b'] }))).toBeNull()
    expect(readSpotItem(spot({ why: '' }))).toBeNull()
    expect(() => parseSpotItems({ items: [spot({}), spot({ fix: 'に' })] })).toThrow('AI 出的題目格式不完整')
  })
})

describe('making sentences', () => {
  it.each([
    [{ score: '4', used: 'true', corrected: 'c' }, { score: 4, used: true, natural: 'c' }],
    [{ score: 9, used: false, corrected: 'c', natural: 'n' }, { score: 5, used: false, natural: 'n' }],
    [{ score: 'x', corrected: 'c' }, { score: 1, used: false }],
  ])('reads %j', (reply, want) => {
    expect(parseSentenceMark(reply)).toMatchObject(want)
  })

  it.each([[{ corrected: 'c' }], [{ score: 3, corrected: '' }]])('refuses %j', (reply) => {
    expect(() => parseSentenceMark(reply)).toThrow('AI 的評分格式不完整')
  })
})

describe('drama', () => {
  const line = (who: string, ja = 'こんにちは') => ({ who, ja, zh: '你好' })
  const question = (answer: number, answer_text?: string) => ({ q: '幾點？', options: ['一點', '兩點', '三點', '四點'], answer, answer_text, why: 'w' })
  const reply = (over: Record<string, unknown> = {}) => ({
    title: 't', setting: 's', a: { name: '田中', gender: 'female' }, b: { name: '佐藤' },
    lines: [line('a'), line('B'), line('C'), line('A'), line('b'), line('A', '')],
    questions: [question(0), question(1, '三點'), question(3), question(7)],
    ...over,
  })

  it('follows answer_text over the index, shuffles options and keeps the answer with them', () => {
    const d = parseDrama(reply(), seededRandom(5))
    expect(d.lines.map((l) => l.who)).toEqual(['A', 'B', 'A', 'B'])
    expect(d.questions).toHaveLength(3)
    expect(d.questions.map((q) => q.options[q.answer])).toEqual(['一點', '三點', '四點'])
    expect(d.a.gender).toBe('f')
    expect(d.b.gender).toBe('m')
    expect(dramaVoices(d)).toEqual({ A: 'role-f-std', B: 'role-m-std' })
    expect(dramaVoices({ a: { name: 'x', gender: 'm' } })).toEqual({ A: 'role-m-std', B: 'role-f-std' })
  })

  it.each([
    ['too few lines', { lines: [line('A'), line('B')] }, 'AI 寫的短劇格式不完整'],
    ['a missing name', { b: { gender: 'm' } }, 'AI 寫的短劇格式不完整'],
    ['too few questions', { questions: [question(0), question(9)] }, 'AI 出的題目格式不完整'],
  ])('refuses %s', (_, over, message) => {
    expect(() => parseDrama(reply(over))).toThrow(message)
  })
})
