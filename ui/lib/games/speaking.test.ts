import { describe, expect, it } from 'vitest'
import { seededRandom } from '../../testing/seededRandom'
import { word } from '../../testing/wordFixture'
import { pickSentences, readMark, similarity, speechScore, useSpeakSettings } from './speaking'

describe('speechScore', () => {
  it.each([
    [[2, 5, 5], 4, 49, false],
    [[0, 5, 5], 4, 0, false],
    [[4, 5, 5], 4, 90, true],
    [[4, 4, 4], 4, 80, true],
    [[3, 5, 5], 4, 80, false],
    [[3, 3, 3], 3, 60, true],
    [[1, 0, 0], 1, 10, false],
  ])('marks %j with pass mark %i score %i, passed %s', ([meaning, grammar, wording], pass, score, passed) => {
    expect(speechScore({ meaning, grammar, wording }, pass)).toMatchObject({ score, passed })
  })

  it.each([
    ['4.5', 5],
    ['-1', 0],
    ['7', 5],
    [3.2, 3],
  ])('reads the mark %j as %i', (v, n) => {
    expect(readMark(v)).toBe(n)
  })

  it.each(['abc', '', null, undefined, {}])('refuses the mark %j as a malformed reply', (v) => {
    expect(() => readMark(v)).toThrow('AI 回覆格式不對')
  })
})

describe('similarity', () => {
  it.each([
    ['きょうはいいてんき', '今日はいい天気', 38],
    ['今日は、いい天気です。', '今日はいい天気です', 100],
    ['コーヒーをのみます', 'こーひーを飲みます', 89],
    ['', '', 100],
    ['', '猫', 0],
    ['ABC', 'ａｂｃ', 100],
  ])('%j against %j scores %i', (said, target, score) => {
    expect(similarity(said, target).score).toBe(score)
  })

  it('diffs what was said against the target, said first', () => {
    expect(similarity('ねこがすき', 'ねこが好き').parts.map((r) => r.kind)).toContain('del')
    expect(similarity('猫', '猫だ').parts).toEqual([{ kind: 'same', text: '猫' }, { kind: 'ins', text: 'だ' }])
  })
})

describe('pickSentences', () => {
  const ex = (japanese: string, chinese = '中文') => ({ japanese, chinese })
  const medium = (i: number) => word({ id: 'm' + i, japanese: ['語' + i], examples: [ex('あいうえおかきくけこさしす' + i)] })
  const short = (i: number) => word({ id: 's' + i, japanese: ['短' + i], examples: [ex('あいうえお' + i)] })

  it('tops a thin bucket up from the others and says so', () => {
    const pool = [medium(1), medium(2), medium(3), short(1), short(2), short(3)]
    const { items, toppedUp } = pickSentences(pool, 'medium', false, seededRandom(3))
    expect(items).toHaveLength(5)
    expect(items.filter((i) => i.word.startsWith('語'))).toHaveLength(3)
    expect(toppedUp).toBe(true)
  })

  it('takes one sentence per word and, when asked, only sentences with Chinese', () => {
    const pool = [word({ id: 'a', japanese: ['a'], examples: [ex('あいうえお', ''), ex('かきくけこ')] })]
    expect(pickSentences(pool, 'short', true, seededRandom(1)).items.map((i) => i.ja)).toEqual(['かきくけこ'])
    expect(pickSentences([short(1)], 'short', false, seededRandom(1)).toppedUp).toBe(true)
    expect(pickSentences([], 'short', false, seededRandom(1))).toEqual({ items: [], toppedUp: false })
  })
})

describe('speaking settings', () => {
  it('reads stored values, ignores invalid ones and writes changes back', async () => {
    localStorage.setItem('tv.speak.length', 'long')
    localStorage.setItem('tv.instant.seconds', '7')
    localStorage.setItem('tv.shadow.slow', 'yes')
    const s = useSpeakSettings()
    expect([s.length.value, s.seconds.value, s.slow.value]).toEqual(['long', 8, false])
    s.seconds.value = 0
    await Promise.resolve()
    expect(localStorage.getItem('tv.instant.seconds')).toBe('0')
    localStorage.clear()
  })
})
