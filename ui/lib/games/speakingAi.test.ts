import { describe, expect, it, vi } from 'vitest'
import { createCountdown } from './countdown'
import { redoItems } from './speaking'
import { parseInstant, parseReply, parseSituations } from './speakingAi'

describe('instant marking', () => {
  it('caps the meaning of an attempt with Chinese, so it scores at most 80 and never passes', () => {
    const r = parseInstant({ meaning: 5, grammar: 5, wording: 5, natural: '', note: 'n' }, '私は〔咖啡〕を飲みます', '私はコーヒーを飲みます')
    expect(r.result).toMatchObject({ meaning: 3, score: 80, passed: false })
    expect(r.better).toBe('私はコーヒーを飲みます')
    expect(parseInstant({ meaning: '5', grammar: 5, wording: 5 }, '私はコーヒー', 'x').result.passed).toBe(true)
  })

  it('refuses a reply without marks, so it is asked again', () => {
    expect(() => parseReply({ meaning: 'good' })).toThrow('AI 回覆格式不對')
    expect(parseReply({ meaning: 3, grammar: 3, wording: 3, better: 'b' }).result.passed).toBe(true)
  })
})

describe('situations', () => {
  const s = (situation: string, line: string, gender?: string) => ({ situation, line, gender, zh: 'z', replies: [{ ja: 'a' }, { ja: '' }, { ja: 'b' }, { ja: 'c' }] })
  it('keeps items with a situation and a line, at most five, and reads the gender strictly', () => {
    const items = parseSituations({ items: [s('a', '1', 'f'), s('b', '2', 'female'), s('', '3'), s('c', '4'), s('d', '5'), s('e', '6'), s('f', '7')] })
    expect(items.map((i) => i.line)).toEqual(['1', '2', '4', '5', '6'])
    expect(items.map((i) => i.gender).slice(0, 2)).toEqual(['f', 'm'])
    expect(items[0].replies.map((r) => r.ja)).toEqual(['a', 'b'])
    expect(() => parseSituations({ items: [s('a', '1'), s('b', '2')] })).toThrow('AI 回覆格式不對')
  })
})

describe('redo items', () => {
  it('keeps one item per corrected line, newest first, without blanks, at most five', () => {
    const c = (said: string, better: string) => ({ said, better, at: 0 })
    const items = redoItems([c('a', 'A'), c('b', 'A'), c(' ', 'B'), c('c', ''), ...'defghij'.split('').map((x) => c(x, x.toUpperCase()))])
    expect(items.map((i) => i.said)).toEqual(['a', 'd', 'e', 'f', 'g'])
  })
})

describe('countdown', () => {
  it('runs out once, pauses and resumes with the time left', () => {
    vi.useFakeTimers()
    let now = 0
    const out = vi.fn()
    const c = createCountdown(5000, out, () => now)
    now = 2000
    vi.advanceTimersByTime(2000)
    c.pause()
    expect(c.left()).toBe(3000)
    now = 10_000
    vi.advanceTimersByTime(8000)
    expect(out).not.toHaveBeenCalled()
    c.resume()
    now = 13_000
    vi.advanceTimersByTime(3000)
    expect(out).toHaveBeenCalledOnce()
    expect(c.left()).toBe(0)
    vi.useRealTimers()
  })
})
