// The numbers of the practice hub, the today page and the report, and the
// practice suggestions: pure functions of one record of the learner's data.
import { practiceModes, playableModes } from '../data/practice'
import type { PracticeStats, TalkReport, TalkScores, Tally } from '../stores/progress'
import { addDays, localDate, weekStart } from './dates'
import { levels } from './levels'
import type { ReviewCard } from './srs'
import type { Correction, StudyDay } from './studyData'

export interface StudyContext {
  today: string
  days: Record<string, StudyDay>
  cards: Record<string, ReviewCard>
  /** newest first */
  corrections: Correction[]
  practice: PracticeStats
  /** newest first */
  reports: TalkReport[]
  words: { id: string; level: string }[]
}

export type Period = 'week' | 'month' | 'all'
export type Range = [string, string]

export const periodLabels: Record<Period, string> = { week: '本週', month: '本月', all: '全部' }

export const cardStates = ['unseen', 'learning', 'familiar', 'mastered'] as const
export type CardState = (typeof cardStates)[number]
export const cardStateLabels: Record<CardState, string> = {
  unseen: '沒學過',
  learning: '學習中',
  familiar: '熟悉',
  mastered: '已掌握',
}

export const scoreKeys = ['task', 'grammar', 'vocab', 'register'] as const satisfies readonly (keyof TalkScores)[]
export type ScoreKey = (typeof scoreKeys)[number]
export const scoreLabels: Record<ScoreKey, string> = {
  task: '任務完成',
  grammar: '文法正確',
  vocab: '詞彙',
  register: '語氣得體',
}

export interface Recommendation {
  mode: string
  score: number
  tag: '到期' | '弱點' | '平衡'
  reason: string
  to: string
}

// The balance rules walk the modes in this order, not the catalogue's.
const balanceOrder = [
  'quiz', 'kana', 'match', 'listen', 'order', 'cloze', 'dict', 'conj',
  'shadow', 'instant', 'mini', 'redo', 'reg', 'spot', 'make', 'drama',
]

const groupOf = new Map<string, string>(practiceModes.flatMap(([group, modes]) => modes.map((m) => [m.key, group])))

const DAY_MS = 86_400_000

export function periodRange(period: Period, today: string): Range {
  if (period === 'week') return [weekStart(today), today]
  if (period === 'month') return [today.slice(0, 8) + '01', today]
  return ['', today]
}

export function previousRange(period: Period, today: string): Range | null {
  if (period === 'week') {
    const first = addDays(weekStart(today), -7)
    return [first, addDays(first, 6)]
  }
  if (period === 'month') {
    const firstOfMonth = today.slice(0, 8) + '01'
    const last = addDays(firstOfMonth, -1)
    return [last.slice(0, 8) + '01', last]
  }
  return null
}

export function accuracy(t: Tally): number | null {
  return t.n > 0 ? Math.round((t.ok / t.n) * 100) : null
}

export interface DaySums {
  items: number
  right: number
  talks: number
  active: number
  acc: number | null
}

const inRange = (d: string, [a, b]: Range) => d >= a && d <= b

export function sumDays(days: Record<string, StudyDay>, range: Range): DaySums {
  let items = 0
  let right = 0
  let talks = 0
  let active = 0
  for (const d in days) {
    if (!inRange(d, range)) continue
    const rec = days[d]
    items += rec.items
    right += rec.right
    talks += rec.talks
    if (rec.items + rec.talks > 0) active++
  }
  return { items, right, talks, active, acc: accuracy({ n: items, ok: right }) }
}

export interface PeriodSummary {
  now: DaySums
  prev: DaySums | null
  everActive: number
}

export function periodSummary(ctx: StudyContext, period: Period): PeriodSummary {
  const prevRange = previousRange(period, ctx.today)
  return {
    now: sumDays(ctx.days, periodRange(period, ctx.today)),
    prev: prevRange ? sumDays(ctx.days, prevRange) : null,
    everActive: sumDays(ctx.days, ['', ctx.today]).active,
  }
}

export function cardState(card: ReviewCard | null | undefined): CardState {
  if (!card) return 'unseen'
  if (card.interval < 3) return 'learning'
  if (card.interval < 21) return 'familiar'
  return 'mastered'
}

export interface VocabRow extends Record<CardState, number> {
  level: string
  total: number
}

export function vocabByLevel(ctx: Pick<StudyContext, 'words' | 'cards'>, only?: string): VocabRow[] {
  const steps = vocabSteps(ctx, only)
  let r = steps.next()
  while (!r.done) r = steps.next()
  return r.value
}

/** `vocabByLevel` in steps, for a long lexicon counted between other work. */
export function* vocabSteps(ctx: Pick<StudyContext, 'words' | 'cards'>, only?: string): Generator<void, VocabRow[], void> {
  const rows = new Map<string, VocabRow>(
    levels
      .filter((level) => only === undefined || level === only)
      .map((level) => [level, { level, total: 0, unseen: 0, learning: 0, familiar: 0, mastered: 0 }]),
  )
  const { words, cards } = ctx
  for (let i = 0; i < words.length; i++) {
    const w = words[i]
    const row = rows.get(w.level)
    if (row) {
      row.total++
      row[cardState(cards[w.id])]++
    }
    if (i % 512 === 511) yield
  }
  return [...rows.values()]
}

export function dueForecast(ctx: StudyContext, days = 7): { day: string; n: number }[] {
  const rows = Array.from({ length: days }, (_, i) => ({ day: addDays(ctx.today, i), n: 0 }))
  if (!rows.length) return rows
  const index = new Map(rows.map((r, i) => [r.day, i]))
  const last = rows[rows.length - 1].day
  for (const id in ctx.cards) {
    const due = ctx.cards[id].due
    if (due <= ctx.today) rows[0].n++
    else if (due <= last) {
      const i = index.get(due)
      if (i !== undefined) rows[i].n++
    }
  }
  return rows
}

export function weeklyAccuracy(ctx: StudyContext, weeks = 12): { week: string; n: number; acc: number | null }[] {
  const thisWeek = weekStart(ctx.today)
  const mondays = Array.from({ length: weeks }, (_, i) => addDays(thisWeek, -7 * (weeks - 1 - i)))
  const sums = mondays.map(() => ({ n: 0, ok: 0 }))
  const index = new Map(mondays.map((m, i) => [m, i]))
  const first = mondays[0] ?? thisWeek
  const end = addDays(thisWeek, 6)
  for (const d in ctx.days) {
    if (d < first || d > end) continue
    const i = index.get(weekStart(d))
    if (i === undefined) continue
    sums[i].n += ctx.days[d].items
    sums[i].ok += ctx.days[d].right
  }
  return mondays.map((week, i) => ({ week, n: sums[i].n, acc: accuracy(sums[i]) }))
}

export interface ModeStat extends Tally {
  lastAt: number
}

export function modeStats(ctx: StudyContext, period: Period): Map<string, ModeStat> {
  const range = periodRange(period, ctx.today)
  const out = new Map<string, ModeStat>()
  for (const d of Object.keys(ctx.practice).sort()) {
    const day = ctx.practice[d]
    const here = inRange(d, range)
    for (const mode in day.modes) {
      let s = out.get(mode)
      if (!s) out.set(mode, (s = { n: 0, ok: 0, lastAt: 0 }))
      if (here) {
        s.n += day.modes[mode].n
        s.ok += day.modes[mode].ok
      }
      s.lastAt = Math.max(s.lastAt, day.last?.[mode] ?? 0)
    }
  }
  return out
}

export function levelStats(ctx: StudyContext, period: Period): Map<string, Tally> {
  const range = periodRange(period, ctx.today)
  const out = new Map<string, Tally>()
  for (const d of Object.keys(ctx.practice).sort()) {
    if (!inRange(d, range)) continue
    const lv = ctx.practice[d].levels
    for (const level in lv) {
      const s = out.get(level) ?? { n: 0, ok: 0 }
      s.n += lv[level].n
      s.ok += lv[level].ok
      out.set(level, s)
    }
  }
  return out
}

export interface TalkStats {
  count: number
  scores: Record<ScoreKey, number | null>
  zh: number | null
  avgSec: number | null
  turns: number | null
  trend: TalkReport[]
}

const mean = (xs: number[]): number | null => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : null)
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

export function talkStats(ctx: StudyContext, period: Period): TalkStats {
  const range = periodRange(period, ctx.today)
  const inPeriod = ctx.reports.filter((r) => inRange(localDate(r.at), range))
  const latest = ctx.reports.slice(0, 5)
  const scores = {} as Record<ScoreKey, number | null>
  for (const k of scoreKeys) scores[k] = mean(latest.map((r) => num(r.scores?.[k])))
  return {
    count: inPeriod.length,
    scores,
    zh: mean(latest.map((r) => num(r.zh))),
    avgSec: mean(latest.map((r) => num(r.avgSec))),
    turns: mean(inPeriod.map((r) => num(r.turns))),
    trend: ctx.reports.slice(0, 20).reverse(),
  }
}

export interface YearCell {
  day: string
  future: boolean
  items: number
  talks: number
  lv: 0 | 1 | 2 | 3
}

export function yearHeat(ctx: StudyContext): YearCell[] {
  const cells: YearCell[] = []
  let d = addDays(weekStart(ctx.today), -364)
  for (let i = 0; i < 371; i++, d = addDays(d, 1)) {
    const rec = ctx.days[d]
    const items = rec?.items ?? 0
    const talks = rec?.talks ?? 0
    const a = items + 5 * talks
    cells.push({ day: d, future: d > ctx.today, items, talks, lv: a === 0 ? 0 : a < 10 ? 1 : a < 25 ? 2 : 3 })
  }
  return cells
}

export function reviewFingerprint(ctx: StudyContext): string {
  let items = 0
  let talks = 0
  for (const d in ctx.days) {
    items += ctx.days[d].items
    talks += ctx.days[d].talks
  }
  let reviews = 0
  for (const id in ctx.cards) reviews += ctx.cards[id].reps + ctx.cards[id].lapses
  const newest = (xs: { at: number }[]) => xs.reduce((m, x) => Math.max(m, x.at), 0)
  return [
    items,
    talks,
    reviews,
    ctx.corrections.length,
    newest(ctx.corrections),
    ctx.reports.length,
    newest(ctx.reports),
  ].join('|')
}

const pct = (v: number | null) => `${v ?? '-'}%`

export function reviewFacts(ctx: StudyContext, level: string, modeName: (key: string) => string): string {
  const all = periodSummary(ctx, 'all').now
  const week = periodSummary(ctx, 'week')
  const last = week.prev ?? { items: 0, right: 0, talks: 0, active: 0, acc: null }
  const lines = [
    `Practice level set in the app: ${level}. Days studied in total: ${all.active}. Answers in total: ${all.items}, accuracy ${pct(all.acc)}. Conversations in total: ${all.talks}.`,
    `This week: ${week.now.active} days, ${week.now.items} answers, accuracy ${pct(week.now.acc)}, ${week.now.talks} conversations. Last week: ${last.active} days, ${last.items} answers, accuracy ${pct(last.acc)}.`,
    'Vocabulary by JLPT level (words in the lexicon: not yet studied / learning / familiar / mastered): ' +
      vocabByLevel(ctx)
        .filter((r) => r.total > 0)
        .map((r) => `${r.level} ${r.unseen}/${r.learning}/${r.familiar}/${r.mastered}`)
        .join('; ') +
      '.',
  ]
  const modes = [...modeStats(ctx, 'all')].filter(([, s]) => s.n > 0)
  if (modes.length) {
    lines.push(
      'Practice by mode (all time, recorded since this feature started): ' +
        modes.map(([k, s]) => `${modeName(k)} ${s.n} answers ${pct(accuracy(s))}`).join('; ') +
        '.',
    )
  }
  const lvs = [...levelStats(ctx, 'all')].filter(([, s]) => s.n > 0)
  if (lvs.length) {
    lines.push('Practice by level: ' + lvs.map(([k, s]) => `${k} ${s.n} answers ${pct(accuracy(s))}`).join('; ') + '.')
  }
  if (ctx.reports.length) {
    const t = talkStats(ctx, 'all')
    lines.push(
      `Evaluated conversations: ${ctx.reports.length}. Average of the latest five, each out of 5: ` +
        scoreKeys.map((k) => `${k} ${(t.scores[k] ?? 0).toFixed(1)}`).join(', ') +
        `. Chinese mixed into the learner's lines: ${Math.round(t.zh ?? 0)}%. Average seconds before answering: ${Math.round(t.avgSec ?? 0)}.`,
    )
  } else lines.push('No evaluated conversations yet.')
  return lines.join('\n')
}

export interface RecommendOptions {
  due: number
  level: string
  /** the level's row of `vocabByLevel`, when the caller counted it already */
  vocab?: VocabRow
  exclude?: string[]
  count?: number
}

export function recommendPractice(ctx: StudyContext, options: RecommendOptions): Recommendation[] {
  const exclude = new Set(options.exclude ?? [])
  const count = options.count ?? 3
  const since = addDays(ctx.today, -13)
  const now = Date.now()

  // One pass over the practice records: recent counts, last times, and the
  // order modes first appear in (dates ascending, keys as stored).
  const recent = new Map<string, Tally>()
  const lastAt = new Map<string, number>()
  const seen: string[] = []
  for (const d of Object.keys(ctx.practice).sort()) {
    const day = ctx.practice[d]
    for (const mode in day.modes) {
      if (!lastAt.has(mode)) {
        lastAt.set(mode, 0)
        seen.push(mode)
      }
      if (d >= since) {
        const r = recent.get(mode) ?? { n: 0, ok: 0 }
        r.n += day.modes[mode].n
        r.ok += day.modes[mode].ok
        recent.set(mode, r)
      }
    }
    for (const mode in day.last ?? {}) lastAt.set(mode, Math.max(lastAt.get(mode) ?? 0, day.last[mode]))
  }
  const last = (mode: string) => lastAt.get(mode) ?? 0
  const recentOf = (mode: string) => recent.get(mode) ?? { n: 0, ok: 0 }

  const best = new Map<string, Recommendation>()
  const add = (mode: string, score: number, tag: Recommendation['tag'], reason: string, to = '/practice/' + mode) => {
    if (!playableModes.has(mode) || exclude.has(mode)) return
    const held = best.get(mode)
    if (!held || score > held.score) best.set(mode, { mode, score, tag, reason, to })
  }

  // 1. due words
  if (options.due > 0) {
    add('quiz', 50 + Math.min(options.due, 50), '到期', `${options.due} 個字今天到期，趁還記得先複習`, '/practice/quiz?review=1')
  }

  // 2. few words known at the practice level
  const row = options.vocab?.level === options.level ? options.vocab : vocabByLevel(ctx, options.level)[0]
  if (row && row.total > 0) {
    const p = Math.round(((row.familiar + row.mastered) / row.total) * 100)
    if (p < 25) add(last('cloze') > last('kana') ? 'kana' : 'cloze', 32 + (25 - p), '弱點', `${options.level} 單字熟悉以上的只有 ${p}%`)
  }

  // 3. listening
  const heard = ['listen', 'dict', 'drama'].filter((m) => recentOf(m).n > 0)
  if (heard.length) {
    const sum = heard.reduce((s, m) => ({ n: s.n + recentOf(m).n, ok: s.ok + recentOf(m).ok }), { n: 0, ok: 0 })
    const a = accuracy(sum)!
    if (sum.n >= 8 && a < 70) {
      let worst = heard[0]
      for (const m of heard) if (accuracy(recentOf(m))! < accuracy(recentOf(worst))!) worst = m
      add(worst, 40 + (70 - a), '弱點', `聽力題最近兩週正確率 ${a}%`)
    }
  }

  // 4–8. the latest evaluated talks
  if (ctx.reports.length >= 2) {
    const t = talkStats(ctx, 'all')
    const g = t.scores.grammar!
    if (g < 3.5) {
      add(last('order') > last('spot') ? 'spot' : 'order', 35 + (3.5 - g) * 20, '弱點', `最近對話的文法分數平均 ${g.toFixed(1)} / 5`)
    }
    const r = t.scores.register!
    if (r < 3.5) add('reg', 35 + (3.5 - r) * 20, '弱點', `最近對話的語氣分數平均 ${r.toFixed(1)} / 5`)
    const v = t.scores.vocab!
    if (v < 3.5) add('make', 33 + (3.5 - v) * 20, '弱點', `最近對話的詞彙分數平均 ${v.toFixed(1)} / 5`)
    const z = t.zh!
    if (z >= 20) add('instant', 30 + z / 2, '弱點', `最近對話裡中文佔 ${Math.round(z)}%，練習直接用日文說`)
    const s = t.avgSec!
    if (s >= 12) add('mini', 30 + Math.min(s, 40) / 2, '弱點', `最近對話平均 ${Math.round(s)} 秒才回應`)
  }

  // 9. conjugation
  const conj = recentOf('conj')
  if (conj.n >= 8) {
    const c = accuracy(conj)!
    if (c < 70) add('conj', 40 + (70 - c), '弱點', `動詞變化最近兩週正確率 ${c}%`)
  }

  // 10. corrected sentences not yet redone
  const redoAt = last('redo')
  const k = ctx.corrections.filter((c) => c.at > redoAt).length
  if (k >= 3) add('redo', 30 + Math.min(k, 20), '弱點', `有 ${k} 句說錯的句子還沒重練`)

  // 11. any mode going badly
  for (const mode of seen) {
    const t = recentOf(mode)
    if (t.n < 10) continue
    const a = accuracy(t)!
    if (a < 65) add(mode, 30 + (65 - a), '弱點', `這個練習最近兩週正確率 ${a}%`)
  }

  // 12–13. balance
  for (const mode of balanceOrder) {
    if (mode === 'redo' && ctx.corrections.length === 0) continue
    const at = last(mode)
    if (!at) {
      add(mode, 8, '平衡', '還沒試過這個練習')
      continue
    }
    const d = Math.floor((now - at) / DAY_MS)
    if (d >= 7) add(mode, 8 + Math.min(d, 30) / 3, '平衡', `${d} 天沒練了`)
  }

  // Array.prototype.sort is stable: equal scores keep the first-candidate order.
  const ranked = [...best.values()].sort((a, b) => b.score - a.score)
  const picks: Recommendation[] = []
  const groups = new Set<string>()
  for (const c of ranked) {
    if (picks.length >= count) break
    const group = groupOf.get(c.mode) ?? 'mode:' + c.mode
    if (groups.has(group)) continue
    groups.add(group)
    picks.push(c)
  }
  for (const c of ranked) {
    if (picks.length >= count) break
    if (!picks.includes(c)) picks.push(c)
  }
  return picks
}
