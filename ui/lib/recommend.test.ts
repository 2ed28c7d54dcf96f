import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { PracticeStats, TalkReport } from '../stores/progress'
import { modeName } from '../data/practice'
import {
  accuracy,
  dueForecast,
  modeStats,
  previousRange,
  periodRange,
  periodSummary,
  recommendPractice,
  reviewFacts,
  reviewFingerprint,
  talkStats,
  vocabByLevel,
  weeklyAccuracy,
  yearHeat,
  type StudyContext,
} from './recommend'
import type { ReviewCard } from './srs'

const TODAY = '2025-01-15' // a Wednesday
const NOW = new Date(2025, 0, 15, 12, 0, 0).getTime()
const DAY = 86_400_000

function ctx(parts: Partial<StudyContext> = {}): StudyContext {
  return { today: TODAY, days: {}, cards: {}, corrections: [], practice: {}, reports: [], words: [], ...parts }
}

const card = (interval: number, due = '2025-02-01', reps = 1, lapses = 0): ReviewCard => ({
  due, interval, ease: 2.5, reps, lapses, last: '',
})

function report(at: number, scores: Partial<TalkReport['scores']> = {}, more: Partial<TalkReport> = {}): TalkReport {
  return {
    id: String(at), at, title: 't', level: 'N5', turns: 6, zh: 0, avgSec: 5,
    scores: { task: 4, grammar: 4, vocab: 4, register: 4, ...scores }, ...more,
  }
}

/** Every playable mode practised an hour ago, so no balance candidate gets in the way. */
function allPractised(extra: Record<string, { n: number; ok: number }> = {}, lastOverride: Record<string, number> = {}): PracticeStats {
  const keys = ['quiz', 'kana', 'match', 'listen', 'order', 'cloze', 'dict', 'conj', 'shadow', 'instant', 'mini', 'redo', 'reg', 'spot', 'make', 'drama']
  const last = Object.fromEntries(keys.map((k) => [k, NOW - 3_600_000]))
  return { [TODAY]: { modes: { ...extra }, levels: {}, last: { ...last, ...lastOverride } } }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
})
afterEach(() => vi.useRealTimers())

describe('ranges and sums', () => {
  it.each([
    ['week', '2025-01-15', ['2025-01-13', '2025-01-15'], ['2025-01-06', '2025-01-12']],
    ['month', '2025-01-15', ['2025-01-01', '2025-01-15'], ['2024-12-01', '2024-12-31']],
    ['month', '2024-03-10', ['2024-03-01', '2024-03-10'], ['2024-02-01', '2024-02-29']],
    ['all', '2025-01-15', ['', '2025-01-15'], null],
  ] as const)('%s on %s', (period, today, now, prev) => {
    expect(periodRange(period, today)).toEqual(now)
    expect(previousRange(period, today)).toEqual(prev)
  })

  it('accuracy rounds and is null without answers', () => {
    expect(accuracy({ n: 0, ok: 0 })).toBeNull()
    expect(accuracy({ n: 3, ok: 2 })).toBe(67)
  })

  it('sums the period and the one before, ends included', () => {
    const days = {
      '2025-01-05': { items: 9, right: 9, talks: 0 },
      '2025-01-06': { items: 4, right: 2, talks: 1 },
      '2025-01-12': { items: 0, right: 0, talks: 0 },
      '2025-01-13': { items: 10, right: 7, talks: 0 },
      '2025-01-15': { items: 0, right: 0, talks: 2 },
      '2025-01-16': { items: 50, right: 50, talks: 0 },
    }
    const s = periodSummary(ctx({ days }), 'week')
    expect(s.now).toEqual({ items: 10, right: 7, talks: 2, active: 2, acc: 70 })
    expect(s.prev).toEqual({ items: 4, right: 2, talks: 1, active: 1, acc: 50 })
    expect(s.everActive).toBe(4)
    expect(periodSummary(ctx({ days }), 'all').prev).toBeNull()
  })
})

describe('vocabulary, forecast, weeks, heat', () => {
  it('counts words by level and card state, skipping unknown levels', () => {
    const words = [
      { id: 'a', level: 'N5' }, { id: 'b', level: 'N5' }, { id: 'c', level: 'N5' }, { id: 'd', level: 'N5' },
      { id: 'e', level: 'N3' }, { id: 'f', level: 'N9' },
    ]
    const cards = { b: card(2), c: card(3), d: card(21), e: card(20) }
    const rows = vocabByLevel(ctx({ words, cards }))
    expect(rows.map((r) => r.level)).toEqual(['N5', 'N4', 'N3', 'N2', 'N1'])
    expect(rows[0]).toEqual({ level: 'N5', total: 4, unseen: 1, learning: 1, familiar: 1, mastered: 1 })
    expect(rows[2]).toMatchObject({ total: 1, familiar: 1 })
  })

  it('puts overdue cards on today and later ones on their day', () => {
    const cards = { a: card(1, '2024-12-01'), b: card(1, TODAY), c: card(1, '2025-01-21'), d: card(1, '2025-01-22') }
    const rows = dueForecast(ctx({ cards }))
    expect(rows).toHaveLength(7)
    expect(rows[0]).toEqual({ day: TODAY, n: 2 })
    expect(rows[6]).toEqual({ day: '2025-01-21', n: 1 })
    expect(rows.reduce((s, r) => s + r.n, 0)).toBe(3)
  })

  it('weekly accuracy runs oldest first to this week, a week without answers is null', () => {
    const days = {
      '2025-01-13': { items: 4, right: 3, talks: 0 },
      '2025-01-12': { items: 10, right: 5, talks: 0 },
      '2024-10-20': { items: 10, right: 10, talks: 0 }, // thirteen weeks back: outside
    }
    const rows = weeklyAccuracy(ctx({ days }))
    expect(rows).toHaveLength(12)
    expect(rows[11]).toEqual({ week: '2025-01-13', n: 4, acc: 75 })
    expect(rows[10]).toEqual({ week: '2025-01-06', n: 10, acc: 50 })
    expect(rows[0]).toEqual({ week: '2024-10-28', n: 0, acc: null })
  })

  it('year heat has 371 cells from a Monday 52 weeks back, levels by amount', () => {
    const days = { [TODAY]: { items: 9, right: 9, talks: 0 }, '2025-01-14': { items: 5, right: 0, talks: 4 } }
    const cells = yearHeat(ctx({ days }))
    expect(cells).toHaveLength(371)
    expect(cells[0].day).toBe('2024-01-15')
    expect(cells[370].day).toBe('2025-01-19')
    const at = (d: string) => cells.find((c) => c.day === d)!
    expect(at(TODAY)).toMatchObject({ lv: 1, future: false })
    expect(at('2025-01-14').lv).toBe(3)
    expect(at('2025-01-16')).toMatchObject({ lv: 0, future: true })
  })
})

describe('modes, talks, fingerprint and facts', () => {
  const practice = {
    '2025-01-02': { modes: { listen: { n: 4, ok: 1 } }, levels: { N4: { n: 4, ok: 1 } }, last: { listen: 100 } },
    '2025-01-14': { modes: { quiz: { n: 2, ok: 2 }, listen: { n: 1, ok: 1 } }, levels: { N5: { n: 3, ok: 3 } }, last: { quiz: 300, listen: 200 } },
  }

  it('mode stats sum the period and keep the last time over all dates', () => {
    const m = modeStats(ctx({ practice }), 'week')
    expect([...m.keys()]).toEqual(['listen', 'quiz'])
    expect(m.get('listen')).toEqual({ n: 1, ok: 1, lastAt: 200 })
    expect(m.get('quiz')).toEqual({ n: 2, ok: 2, lastAt: 300 })
  })

  it('talk scores use the five newest whatever the period; count and turns follow it', () => {
    const reports = [
      report(NOW - 1000, { grammar: 2 }, { turns: 10 }),
      report(NOW - 2000, { grammar: 3 }),
      report(NOW - 3000, { grammar: 3 }),
      report(new Date(2024, 11, 1).getTime(), { grammar: 4 }),
    ]
    const t = talkStats(ctx({ reports }), 'week')
    expect(t.count).toBe(3)
    expect(t.scores.grammar).toBeCloseTo(3)
    expect(t.turns).toBeCloseTo((10 + 6 + 6) / 3)
    expect(t.trend.map((r) => r.at)).toEqual(reports.map((r) => r.at).reverse())
    expect(talkStats(ctx(), 'all')).toMatchObject({ count: 0, turns: null, zh: null, scores: { task: null } })
  })

  it('the fingerprint moves with answers, reviews, corrections and reports', () => {
    const base = ctx({ days: { [TODAY]: { items: 3, right: 1, talks: 1 } }, cards: { a: card(1, TODAY, 2, 1) } })
    expect(reviewFingerprint(base)).toBe('3|1|3|0|0|0|0')
    const more = { ...base, corrections: [{ said: 'a', better: 'b', at: 77 }], reports: [report(99)] }
    expect(reviewFingerprint(more)).toBe('3|1|3|1|77|1|99')
  })

  it('the fact sheet writes a hyphen for missing accuracies and lists what exists', () => {
    const empty = reviewFacts(ctx(), 'N5', modeName).split('\n')
    expect(empty).toEqual([
      'Practice level set in the app: N5. Days studied in total: 0. Answers in total: 0, accuracy -%. Conversations in total: 0.',
      'This week: 0 days, 0 answers, accuracy -%, 0 conversations. Last week: 0 days, 0 answers, accuracy -%.',
      'Vocabulary by JLPT level (words in the lexicon: not yet studied / learning / familiar / mastered): .',
      'No evaluated conversations yet.',
    ])
    const full = reviewFacts(
      ctx({ practice, words: [{ id: 'a', level: 'N4' }], reports: [report(NOW, { grammar: 3 }, { zh: 12.6 })] }),
      'N4',
      modeName,
    ).split('\n')
    expect(full[2]).toContain('mastered): N4 1/0/0/0.')
    expect(full[3]).toBe('Practice by mode (all time, recorded since this feature started): 聽音辨字 5 answers 40%; 四選一 2 answers 100%.')
    expect(full[4]).toBe('Practice by level: N4 4 answers 25%; N5 3 answers 100%.')
    expect(full[5]).toBe(
      "Evaluated conversations: 1. Average of the latest five, each out of 5: task 4.0, grammar 3.0, vocab 4.0, register 4.0. Chinese mixed into the learner's lines: 13%. Average seconds before answering: 5.",
    )
  })
})

describe('recommendPractice', () => {
  const modes = (r: { mode: string }[]) => r.map((x) => x.mode)

  it('with nothing recorded, suggests the first untried modes of three groups', () => {
    const r = recommendPractice(ctx(), { due: 0, level: 'N5' })
    expect(modes(r)).toEqual(['quiz', 'listen', 'order'])
    expect(r[0]).toEqual({ mode: 'quiz', score: 8, tag: '平衡', reason: '還沒試過這個練習', to: '/practice/quiz' })
    // redo has no balance candidate without corrections
    expect(modes(recommendPractice(ctx(), { due: 0, level: 'N5', count: 16 }))).not.toContain('redo')
  })

  it('with all words unseen at the level, cloze leads; today excludes quiz', () => {
    const c = ctx({ words: [{ id: 'a', level: 'N5' }, { id: 'b', level: 'N5' }] })
    const r = recommendPractice(c, { due: 0, level: 'N5' })
    expect(modes(r)).toEqual(['cloze', 'listen', 'order'])
    expect(r[0]).toMatchObject({ score: 57, tag: '弱點', reason: 'N5 單字熟悉以上的只有 0%' })
    expect(modes(recommendPractice(c, { due: 0, level: 'N5', count: 16, exclude: ['quiz'] })).slice(0, 2)).toEqual(['cloze', 'listen'])
  })

  it.each([
    [60, 100],
    [3, 53],
  ])('%i due words score %i on the review quiz', (due, score) => {
    const [top] = recommendPractice(ctx(), { due, level: 'N5' })
    expect(top).toEqual({ mode: 'quiz', score, tag: '到期', reason: `${due} 個字今天到期，趁還記得先複習`, to: '/practice/quiz?review=1' })
    expect(modes(recommendPractice(ctx(), { due, level: 'N5', exclude: ['quiz'] }))).not.toContain('quiz')
  })

  it.each([
    [24, 33],
    [25, null],
  ])('a level %i %% familiar gives %s', (p, score) => {
    const words = Array.from({ length: 100 }, (_, i) => ({ id: 'w' + i, level: 'N4' }))
    const cards = Object.fromEntries(words.slice(0, p).map((w) => [w.id, card(5)]))
    // cloze played after kana: the kana game is the one suggested
    const practice = allPractised({}, { cloze: NOW - 1000 })
    const r = recommendPractice(ctx({ words, cards, practice }), { due: 0, level: 'N4', count: 16 })
    const kana = r.find((x) => x.mode === 'kana')
    expect(kana?.score ?? null).toBe(score)
    expect(r.find((x) => x.mode === 'cloze')).toBeUndefined()
  })

  it.each([
    [[3, 4], null],
    [[3, 3.8], 37],
  ])('grammar scores %j give %s for order', (grammar, score) => {
    const reports = grammar.map((g, i) => report(NOW - i * 1000, { grammar: g }))
    const r = recommendPractice(ctx({ reports, practice: allPractised() }), { due: 0, level: 'N5', count: 16 })
    const hit = r.find((x) => x.mode === 'order' || x.mode === 'spot')
    if (score === null) expect(hit).toBeUndefined()
    else {
      // order was practised no later than spot
      expect(hit?.mode).toBe('order')
      expect(hit!.score).toBeCloseTo(score, 9)
      expect(hit!.reason).toBe('最近對話的文法分數平均 3.4 / 5')
    }
  })

  it('talk habits: Chinese share and slow answers', () => {
    const reports = [report(NOW, {}, { zh: 30, avgSec: 50 }), report(NOW - 1, {}, { zh: 20, avgSec: 30 })]
    const r = recommendPractice(ctx({ reports, practice: allPractised() }), { due: 0, level: 'N5', count: 16 })
    expect(r.find((x) => x.mode === 'instant')).toMatchObject({ score: 42.5, reason: '最近對話裡中文佔 25%，練習直接用日文說' })
    expect(r.find((x) => x.mode === 'mini')).toMatchObject({ score: 50, reason: '最近對話平均 40 秒才回應' })
  })

  it('listening, conjugation and weak modes use the rounded recent accuracy', () => {
    const practice = allPractised({
      listen: { n: 6, ok: 3 },
      dict: { n: 3, ok: 2 },
      conj: { n: 9, ok: 5 },
      match: { n: 12, ok: 7 },
    })
    // old answers fall outside the two weeks
    practice['2024-12-31'] = { modes: { match: { n: 100, ok: 0 } }, levels: {}, last: {} }
    const r = recommendPractice(ctx({ practice }), { due: 0, level: 'N5', count: 16 })
    expect(r.find((x) => x.mode === 'listen')).toMatchObject({ score: 40 + 14, reason: '聽力題最近兩週正確率 56%' })
    expect(r.find((x) => x.mode === 'conj')).toMatchObject({ score: 40 + 14, reason: '動詞變化最近兩週正確率 56%' })
    expect(r.find((x) => x.mode === 'match')).toMatchObject({ score: 30 + 7, reason: '這個練習最近兩週正確率 58%' })
  })

  it('corrections newer than the last redo count; older ones do not', () => {
    const corrections = [1, 2, 3].map((i) => ({ said: 's' + i, better: 'b' + i, at: NOW - i * DAY }))
    const fresh = recommendPractice(ctx({ corrections, practice: allPractised({}, { redo: NOW - 10 * DAY }) }), {
      due: 0, level: 'N5', count: 16,
    })
    expect(fresh.find((x) => x.mode === 'redo')).toMatchObject({ score: 33, reason: '有 3 句說錯的句子還沒重練' })
    const done = recommendPractice(ctx({ corrections, practice: allPractised() }), { due: 0, level: 'N5', count: 16 })
    expect(done.find((x) => x.mode === 'redo')).toBeUndefined()
  })

  it.each([
    [6, null],
    [7, 8 + 7 / 3],
    [40, 18],
  ])('a mode last practised %i days ago scores %s', (days, score) => {
    const practice = allPractised({}, { shadow: NOW - days * DAY })
    const hit = recommendPractice(ctx({ practice }), { due: 0, level: 'N5', count: 16 }).find((x) => x.mode === 'shadow')
    if (score === null) expect(hit).toBeUndefined()
    else {
      expect(hit!.score).toBeCloseTo(score, 9)
      expect(hit!.reason).toBe(`${days} 天沒練了`)
    }
  })

  it('keeps one pick per group, then fills from the rest; nothing left gives nothing', () => {
    const practice = allPractised({}, { kana: NOW - 40 * DAY, match: NOW - 30 * DAY, listen: NOW - 8 * DAY })
    const r = recommendPractice(ctx({ practice }), { due: 5, level: 'N5' })
    // quiz (due) and kana share a group: listen is the second pick, kana fills in
    expect(modes(r)).toEqual(['quiz', 'listen', 'kana'])
    expect(recommendPractice(ctx({ practice: allPractised() }), { due: 0, level: 'N5' })).toEqual([])
  })
})
