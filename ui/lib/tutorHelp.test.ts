import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { scriptChat, type ChatScript } from '../testing/fakeChat'
import { FakeFw } from '../testing/fakeFw'
import { expectGoldenCall } from '../testing/golden'
import askHintsGolden from '../testing/golden/tutor/askHints.txt?raw'
import askTutorGolden from '../testing/golden/tutor/askTutor.txt?raw'
import breakDownGolden from '../testing/golden/tutor/breakDown.txt?raw'
import reviewSessionGolden from '../testing/golden/tutor/reviewSession.txt?raw'
import sayItGolden from '../testing/golden/tutor/sayIt.txt?raw'
import { freeJudgements, freeLines, freeScene, townScene } from '../testing/tutorFixtures'
import type { Scenario } from './tutor'
import { askHints, askTutor, breakDown, hintsPrompt, measuresLine, reviewPrompt, reviewSession, sayIt } from './tutorHelp'

let chat: ChatScript

beforeEach(() => {
  chat = scriptChat(new FakeFw().install())
})
afterEach(() => {
  delete window.__fw
})

// Replies for the next calls, one each; a { fail } rejects with a plain text, as the native side does.
const reply = (...r: (string | object)[]) => chat.queue.push(...r.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))))
const temps = () => chat.sent.map((a) => a.temperature)
const history = [1, 2, 3, 4, 5].map((n) => ({ q: 'q' + n, a: 'a' + n }))
const measures = {
  targetsUsed: ['生ビール'],
  targetsUnused: ['応援する', 'おすすめ'],
  avgSec: 4.25,
  zhShare: 12,
  modes: 'quiz（單字測驗）、cloze（克漏字）',
}

describe('help and review prompts as sent', () => {
  it.each([
    ['askHints', askHintsGolden, { model: 'はい' }, { temperature: 0.5, maxTokens: 700, careful: false },
      () => askHints(freeScene, freeLines, [0])],
    ['sayIt', sayItGolden, { options: [{ ja: 'ビール' }] }, { temperature: 0.4, maxTokens: 700, careful: false },
      () => sayIt(townScene, '', '我想要一杯啤酒')],
    ['breakDown', breakDownGolden, { parts: [{ ja: 'はい' }] }, { temperature: 0.3, maxTokens: 1200, careful: true },
      () => breakDown(freeScene, 'はいよ、生一丁！どこから来たん？', 'ai')],
    ['askTutor, about a line, with more history than is sent', askTutorGolden, { answer: '因為…' },
      { temperature: 0.5, maxTokens: 1100, careful: true },
      () =>
        askTutor(freeScene, freeLines, 'はい、〔阪神虎〕が好きです', '修正：はい、阪神タイガースが好きです', history, '為什麼用「が」？', {
          done: [0],
          used: ['生ビール'],
        })],
    ['reviewSession', reviewSessionGolden, '{}', { temperature: 0.3, maxTokens: 2600, careful: true },
      () => reviewSession(freeScene, freeLines, freeJudgements, [0, 1], measures)],
  ])('%s', async (_name, golden, answer, options, call) => {
    reply(answer)
    await call()
    expectGoldenCall(chat.sent, golden, options)
  })

  it('hints aim at the last task once all are done', () => {
    expect(hintsPrompt(freeScene, freeLines, [0, 1, 2])[0].content).toContain('moving toward this task: お会計をする.')
  })

  it('a breakdown of a learner line says the learner said it', async () => {
    reply({ parts: [{ ja: 'はい' }] })
    await breakDown(freeScene, 'はい', 'me')
    expect((chat.sent[0].messages as { content: string }[])[0].content).toContain('The line below was said by the learner. Take')
  })

  it('ask-the-tutor without a focus, a shown text, history or targets', async () => {
    reply({ answer: 'ok' })
    await askTutor({ ...townScene, targets: [] }, [], '', '', [], '接下來可以聊什麼？', { done: [], used: [] })
    const messages = chat.sent[0].messages as { role: string; content: string }[]
    expect(messages.map((m) => m.role)).toEqual(['system', 'user'])
    expect(messages[0].content).toContain(
      '任務: 1. 挨拶する 2. おすすめを聞く\nTarget words, shown as 目標字: none\nConversation so far:\n(nothing yet)\nThe learner may type',
    )
  })

  it('a review without measures or judgements', () => {
    const [system, user] = reviewPrompt(townScene, [], [], [])
    expect(system.content).toContain('{ "mode": one of: , "why": at most 30 characters }')
    expect(system.content).toContain('Tasks: 1. 挨拶する (not done) 2. おすすめを聞く (not done). Score')
    expect(user.content).toBe('Conversation:\n(nothing yet)\n\nTeacher notes per learner line:\n(none)')
  })

  it.each([
    [{ ...measures, targetsUsed: [], targetsUnused: [], avgSec: 3, zhShare: 0 },
      'Measured: target words used: none; not used: none; average seconds before answering: 3.0; Chinese share of what the learner said: 0%.'],
    [{ ...measures, avgSec: 12.349 },
      'Measured: target words used: 生ビール; not used: 応援する、おすすめ; average seconds before answering: 12.3; Chinese share of what the learner said: 12%.'],
  ])('measures line %#', (m, text) => {
    expect(measuresLine(m)).toBe(text)
  })
})

describe('help readers', () => {
  it('a hint reply without a model answer is asked again at 0.3, then 提示格式不完整', async () => {
    reply({ keywords: 'a・b', pattern: '〜です' }, { keywords: 'a' })
    await expect(askHints(freeScene, freeLines, [])).rejects.toThrow('提示格式不完整')
    expect(temps()).toEqual([0.5, 0.3])
  })

  it('say-it: labels from the register, ruby removed, empty and unreadable options dropped, at most two', async () => {
    reply({
      options: [
        'ビールをください',
        { register: 'polite', ja: '{生|なま}ビールをください' },
        { register: 'very polite', ja: 'ビールを一杯' },
        { register: 'casual', ja: ' ' },
        { register: 'formal', ja: 'ビールをいただけますか' },
      ],
    })
    expect(await sayIt(freeScene, 'x', '啤酒')).toEqual([
      { label: 'です・ます', ja: '生ビールをください' },
      { label: '', ja: 'ビールを一杯' },
    ])
  })

  it.each([
    ['no options', {}],
    ['only empty ones', { options: [{ register: 'casual', ja: '' }, 'text'] }],
  ])('say-it with %s: asked again, then 沒有產生說法', async (_name, r) => {
    reply(r, r)
    await expect(sayIt(freeScene, '', '啤酒')).rejects.toThrow('沒有產生說法')
    expect(temps()).toEqual([0.4, 0.3])
  })

  it('a breakdown keeps the first 30 parts with text and the points that have both halves', async () => {
    const parts = Array.from({ length: 40 }, (_, i) => ({ ja: 'p' + i, kana: 'k', role: '名詞', zh: '字' }))
    reply({
      parts: [{ ja: '' }, 'text', ...parts],
      points: [{ k: '〜てみる', v: '試著做' }, { k: '〜たい' }, { v: 'only' }, { k: 'a', v: 'b' }, { k: 'c', v: 'd' }],
    })
    const b = await breakDown(freeScene, 'x', 'ai')
    expect(b.parts).toEqual(parts.slice(0, 30))
    expect(b.points).toEqual([{ k: '〜てみる', v: '試著做' }, { k: 'a', v: 'b' }, { k: 'c', v: 'd' }])
  })

  it('a breakdown without parts: 沒有產生拆解 after one more try at 0.3', async () => {
    reply({ parts: [] }, { points: [] })
    await expect(breakDown(freeScene, 'x', 'ai')).rejects.toThrow('沒有產生拆解')
    expect(temps()).toEqual([0.3, 0.3])
  })

  it('ask-the-tutor: an empty answer is asked again, then AI 回覆是空的; examples need Japanese, three at most', async () => {
    reply({ answer: ' ' }, { answer: '' })
    await expect(askTutor(freeScene, [], '', '', [], 'q', { done: [], used: [] })).rejects.toThrow('AI 回覆是空的')
    reply({ answer: '好', examples: [{ ja: 'a', zh: '1' }, { zh: 'no ja' }, 'text', { ja: 'b' }, { ja: 'c' }, { ja: 'd' }] })
    const a = await askTutor(freeScene, [], '', '', [], 'q', { done: [], used: [] })
    expect(a).toEqual({
      answer: '好',
      examples: [{ ja: 'a', zh: '1' }, { ja: 'b', zh: '' }, { ja: 'c', zh: '' }],
      tasks: null,
    })
  })

  it.each([
    ['absent', undefined, null],
    ['an array', [{ goals: ['a', 'b'] }], null],
    ['a text', 'change the tasks', null],
    ['empty', {}, null],
    ['only an empty targets list: the targets are cleared', { targets: [] }, { targets: [] }],
    ['one goal is not enough', { goals: ['a', ' '] }, null],
    ['new goals, cut to 3, and done counted in them', { goals: ['a', 'b', 'c', 'd'], done: [1, '2', 3, 4, true] },
      { goals: ['a', 'b', 'c'], done: [0, 1, 2] }],
    ['done of 3 with a new list of 2 drops that number', { goals: ['a', 'b'], done: [1, 3] }, { goals: ['a', 'b'], done: [0] }],
    ['done without goals counts up to 3', { done: [3, 4, 0, [1]] }, { done: [2] }],
    ['targets cut to 3, empty ones dropped', { targets: ['x', '', 'y', 'z', 'w'] }, { targets: ['x', 'y', 'z'] }],
  ])('a task change that is %s', async (_name, tasks, change) => {
    reply({ answer: 'ok', tasks })
    expect((await askTutor(freeScene, [], '', '', [], 'q', { done: [], used: [] })).tasks).toEqual(change)
  })
})

describe('review reader', () => {
  const review = async (r: object) => {
    reply(r)
    return reviewSession(freeScene as Scenario, freeLines, freeJudgements, [0], measures)
  }

  it('scores are rounded and held to 1..5; anything that is not a number counts 1', async () => {
    const got = await review({ scores: { task: 0, grammar: '4.6', vocab: null, extra: 9 } })
    expect(got.scores).toEqual({ task: 1, grammar: 5, vocab: 1, register: 1 })
    const more = await review({ scores: { task: 7, grammar: 2.4, vocab: true, register: [3] } })
    expect(more.scores).toEqual({ task: 5, grammar: 2, vocab: 1, register: 1 })
  })

  it('an empty object reads as a review with nothing in it', async () => {
    expect(await review({})).toEqual({
      scores: { task: 1, grammar: 1, vocab: 1, register: 1 },
      reasons: {},
      level: '',
      levelWhy: '',
      summary: '',
      strengths: [],
      fixes: [],
      best: null,
      grammarUsed: [],
      grammarNext: [],
      tryNext: [],
      practice: [],
    })
  })

  it('keeps only complete entries, cut to their limits', async () => {
    const many = (n: number, make: (i: number) => object) => Array.from({ length: n }, (_, i) => make(i))
    const got = await review({
      reasons: { task: ' 完成了 ', grammar: '', vocab: 3 },
      strengths: ['text', { quote: 'no point' }, ...many(4, (i) => ({ point: 'p' + i, quote: 'q' }))],
      fixes: [{ said: 'only said' }, ...many(5, (i) => ({ said: 's' + i, better: 'b' + i, why: 'w', kind: '文法' }))],
      best: { said: 'own', better: 'best' },
      grammarUsed: ['a', '', 'b', 'c', 'd', 'e'],
      grammarNext: [{ zh: 'no ja' }, ...many(4, (i) => ({ ja: 'g' + i }))],
      tryNext: many(4, (i) => ({ ja: 't' + i, zh: 'z' })),
      practice: [{ why: 'no mode' }, { mode: 'quiz', why: 'w' }, { mode: 'cloze' }, { mode: 'dict' }],
    })
    expect(got.reasons).toEqual({ task: '完成了' })
    expect(got.strengths.map((s) => s.point)).toEqual(['p0', 'p1', 'p2'])
    expect(got.fixes.map((f) => f.said)).toEqual(['s0', 's1', 's2', 's3'])
    expect(got.best).toEqual({ said: 's0', better: 'b0', why: 'w' })
    expect(got.grammarUsed).toEqual(['a', 'b', 'c', 'd'])
    expect(got.grammarNext).toEqual([
      { ja: 'g0', zh: '', example: '' },
      { ja: 'g1', zh: '', example: '' },
      { ja: 'g2', zh: '', example: '' },
    ])
    expect(got.tryNext).toHaveLength(3)
    expect(got.practice).toEqual([{ mode: 'quiz', why: 'w' }, { mode: 'cloze', why: '' }])
  })

  it.each([
    ['with said and better, shows that one fix', { said: '我', better: 'わたし', why: '用日文' }, { said: '我', better: 'わたし', why: '用日文' }],
    ['without better, none', { said: '我' }, null],
  ])('a reply without fixes but with its own best %s', async (_name, best, expected) => {
    expect((await review({ best })).best).toEqual(expected)
  })

  it('only unreadable JSON fails a review, after one more try', async () => {
    reply('not json', 'still not')
    await expect(reviewSession(freeScene, [], [], [], null)).rejects.toThrow('AI 回覆不是有效的 JSON')
    expect(temps()).toEqual([0.3, 0.3])
  })
})
