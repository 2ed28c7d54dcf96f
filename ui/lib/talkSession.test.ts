import { describe, expect, it } from 'vitest'
import { word } from '../testing/wordFixture'
import type { TalkReport } from '../stores/progress'
import {
  averageSeconds,
  changedTasks,
  chineseShare,
  chunkAt,
  compareScore,
  conversationWords,
  earlierAverages,
  harderLevel,
  knownWords,
} from './talkSession'
import { rubyChunks } from './tutor'

describe('figures of a talk', () => {
  it('averages response times to one decimal', () => {
    expect(averageSeconds([1200, 3400])).toBe(2.3)
    expect(averageSeconds([])).toBe(0)
  })

  it('counts the Chinese share in code points', () => {
    expect(chineseShare([[['ja', 'はい、'], ['zh', '阪神虎']], [['ja', '好きです']]])).toBe(30)
    expect(chineseShare([[['zh', '𠮷野家']]])).toBe(100)
    expect(chineseShare([])).toBe(0)
  })

  it.each([
    [3, 3.2, '持平'],
    [4, 3.4, '▲ 0.6'],
    [2, 2.5, '▼ 0.5'],
    [3, 2.75, '▲ 0.3'],
  ])('%d against %d reads %s', (score, avg, text) => {
    expect(compareScore(score, avg).text).toBe(text)
  })

  it('compares with the newest 5 reports of other scenarios only', () => {
    const rep = (id: string, task: number): TalkReport => ({
      id, at: 0, title: '', level: 'N5', turns: 1, zh: 0, avgSec: 0, scores: { task, grammar: 2, vocab: 3, register: 4 },
    })
    const reports = [rep('me', 1), rep('a', 5), rep('b', 4), rep('c', 3), rep('d', 2), rep('e', 1), rep('f', 1)]
    expect(earlierAverages(reports, 'me')).toEqual({ avg: { task: 3, grammar: 2, vocab: 3, register: 4 }, count: 5 })
    expect(earlierAverages([rep('me', 1)], 'me')).toBeNull()
  })

  it('raises the level up to N1', () => {
    expect(harderLevel('N5')).toBe('N4')
    expect(harderLevel('N1')).toBeNull()
  })
})

describe('words of the conversation', () => {
  it('lists targets, then read words once; a lone kanji with okurigana is not listed alone', () => {
    const lines = [
      rubyChunks('{生|なま}ビールを{飲|の}みますか。{駅|えき}の{前|まえ}です。'),
      rubyChunks('{駅|えき}は{近|ちか}い{場所|ばしょ}です。'),
    ]
    expect(conversationWords(['生ビール'], lines)).toEqual([
      { w: '生ビール', r: '' },
      { w: '駅', r: 'えき' },
      { w: '前', r: 'まえ' },
      { w: '場所', r: 'ばしょ' },
    ])
  })

  it('knows a word written in its kana', () => {
    const known = knownWords([word({ japanese: ['麦酒'], kana: ['びーる'] })])
    expect(known.has('びーる')).toBe(true)
    expect(known.has('ビール')).toBe(false)
  })
})

describe('task changes', () => {
  const before = { goals: ['a', 'b', 'c'], targets: ['x'], done: [0, 2] }
  it.each([
    ['only targets', { targets: ['y'] }, { goals: ['a', 'b', 'c'], targets: ['y'], done: [0, 2] }],
    ['new goals keep ticks by text', { goals: ['c', 'd'] }, { goals: ['c', 'd'], targets: ['x'], done: [0] }],
    ['an explicit done wins', { goals: ['c', 'd'], done: [1] }, { goals: ['c', 'd'], targets: ['x'], done: [1] }],
  ])('%s', (_, change, after) => {
    expect(changedTasks(before, change)).toEqual(after)
  })
})

it('highlights the last chunk starting at or before the spoken position', () => {
  const chunks = rubyChunks('はい、{少々|しょうしょう}お{待|ま}ちください。')
  expect([0, 2, 3, 5, 20].map((p) => chunkAt(chunks, p))).toEqual([0, 0, 1, 1, 1])
})
