import { describe, expect, it } from 'vitest'
import { word } from '../../testing/wordFixture'
import { followUpLine, gameMascotContext, passed, rateText } from './shell'

describe('result lines', () => {
  it.each([
    [{ correct: 6, total: 9 }, '正確率 67%', false],
    [{ correct: 4, total: 5 }, '正確率 80%', true],
    [{ correct: 0, total: 0 }, '—', false],
  ])('%j reads %s, passed %s', (r, rate, ok) => {
    expect(rateText(r)).toBe(rate)
    expect(passed(r)).toBe(ok)
  })

  it('speaks of reviews only when words were practised', () => {
    expect(followUpLine(2, 5)).toBe('・答錯的 2 個字明天會再出現')
    expect(followUpLine(0, 5)).toBe('・答對的字之後會隔幾天再複習')
    expect(followUpLine(0, 0)).toBe('')
  })

  it('passes a speaking round on the mean of its rows, a missing score counting 0', () => {
    const row = (score: number | null) => ({ ja: 'a', zh: 'b', said: '', score, best: score ?? 0 })
    expect(passed({ correct: 2, total: 2, rows: [row(100), row(60)] })).toBe(true)
    expect(passed({ correct: 1, total: 2, rows: [row(100), row(null)] })).toBe(false)
  })
})

describe('mascot context', () => {
  it('tells the round apart from its result, with wrong words and recap rows', () => {
    expect(gameMascotContext('配對', null, []).seeing).toBe('練習・配對')
    const neko = word({ id: 'neko', japanese: ['猫'], kana: ['ねこ'], chinese: '貓' })
    const after = gameMascotContext('配對', { correct: 5, total: 6 }, [neko])
    expect(after).toEqual({
      seeing: '配對的結果',
      facts: 'The round is over: 5 of 6 right.\nWords answered wrong: 猫（ねこ・貓）',
      asks: ['答錯的字怎麼記？', '用答錯的字造句給我看'],
    })
    const spoken = gameMascotContext('影子跟讀', { correct: 0, total: 1, rows: [{ ja: '猫', zh: '貓', said: '', score: null, best: 0 }] }, [])
    expect(spoken.facts).toBe('The round is over: 0 of 1 right, average score 0.\nAsked: 猫（貓）. Said: nothing. Score: skipped.')
    expect(spoken.asks).toEqual(['我哪裡說得不好？', '接下來練什麼？'])
  })
})
