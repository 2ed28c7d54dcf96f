// What every game round shares: answer recording, the streak, the nudges
// towards a harder or easier mode, and the result screen's lines.
import type { Word } from '../word'
import { wordFact } from './pools'

export const nudgeUp: Readonly<Record<string, string>> = {
  quiz: 'kana', listen: 'dict', kana: 'instant', cloze: 'make', order: 'make',
  match: 'quiz', dict: 'shadow', conj: 'make', spot: 'reg',
}
export const nudgeDown: Readonly<Record<string, string>> = {
  kana: 'quiz', dict: 'listen', instant: 'cloze', make: 'cloze', shadow: 'dict',
  reg: 'spot', mini: 'cloze', conj: 'quiz', drama: 'listen',
}

export type NudgeKind = 'up' | 'down'
export interface Nudge {
  kind: NudgeKind
  to: string
}

export function nudgeText(n: Nudge, targetName: string): string {
  return n.kind === 'up'
    ? `連對 5 題了，要不要挑戰更難的「${targetName}」？`
    : `連錯兩題，放慢一點沒關係。也可以先換成「${targetName}」暖身。`
}

export interface RecapRow {
  ja: string
  zh: string
  said: string
  score: number | null
  best: number
}

export interface GameResult {
  correct: number
  total: number
  rows?: RecapRow[]
}

export interface GameApi {
  progress(index: number, total: number): void
  right(word?: Word): void
  wrong(word?: Word): void
  finish(correct: number, total: number, rows?: RecapRow[]): void
}

export interface ShellDeps {
  /** read at each answer: the router keeps the page when only the mode changes */
  mode: () => string
  learnerLevel: () => string
  playable: ReadonlySet<string>
  recordAnswer: (wordId: string, ok: boolean) => void
  recordPractice: (mode: string, level: string, ok: boolean) => void
  markDone: (key: string) => void
}

/** The plan item a mode ticks: both forms of the quiz count as review. */
export const planKey = (mode: string) => (mode === 'quiz' ? 'review' : mode)

/**
 * The round-independent bookkeeping of one open game page. `offered` lives as
 * long as the page, so a nudge kind shows at most once per visit.
 */
export function createAnswerBook(deps: ShellDeps) {
  const offered = new Set<NudgeKind>()
  let streak = 0
  let wrongStreak = 0
  const wrongWords = new Map<string, Word>()

  function offer(kind: NudgeKind): Nudge | null {
    const to = (kind === 'up' ? nudgeUp : nudgeDown)[deps.mode()]
    if (!to || !deps.playable.has(to) || offered.has(kind)) return null
    offered.add(kind)
    return { kind, to }
  }

  function record(ok: boolean, word?: Word) {
    deps.recordAnswer(word?.id ?? '', ok)
    deps.recordPractice(deps.mode(), word?.level || deps.learnerLevel(), ok)
    deps.markDone(planKey(deps.mode()))
  }

  return {
    get streak() {
      return streak
    },
    get wrongStreak() {
      return wrongStreak
    },
    wrongWords,
    /** Returns a nudge when this answer earns one. */
    right(word?: Word): Nudge | null {
      record(true, word)
      streak++
      wrongStreak = 0
      return streak >= 5 ? offer('up') : null
    },
    wrong(word?: Word): Nudge | null {
      record(false, word)
      if (word) wrongWords.set(word.id, word)
      streak = 0
      wrongStreak++
      return wrongStreak >= 2 ? offer('down') : null
    },
    finished() {
      deps.markDone(planKey(deps.mode()))
    },
    /** A new round keeps the wrong streak and the offered nudges. */
    newRound() {
      streak = 0
      wrongWords.clear()
    },
  }
}
export type AnswerBook = ReturnType<typeof createAnswerBook>

export function meanScore(rows: readonly RecapRow[]): number {
  if (rows.length === 0) return 0
  return Math.round(rows.reduce((s, r) => s + (r.score ?? 0), 0) / rows.length)
}

export function passed(r: GameResult): boolean {
  if (r.rows) return meanScore(r.rows) >= 80
  return r.total > 0 && r.correct / r.total >= 0.8
}

/** "正確率 67%", or "—" for a round without questions. */
export function rateText(r: GameResult): string {
  return r.total > 0 ? `正確率 ${Math.round((100 * r.correct) / r.total)}%` : '—'
}

/** The line under the rate: what happens to the words next. */
export function followUpLine(wrongCount: number, practisedWords: number): string {
  if (wrongCount > 0) return `・答錯的 ${wrongCount} 個字明天會再出現`
  return practisedWords > 0 ? '・答對的字之後會隔幾天再複習' : ''
}

/** What the mascot knows of the game page: the round under way, or its result. */
export function gameMascotContext(name: string, result: GameResult | null, wrongWords: readonly Word[]) {
  if (!result) {
    return {
      seeing: '練習・' + name,
      facts: 'A round is in progress. You cannot see the current question; ask the learner to type the part they mean.',
      asks: ['這個練習怎麼玩？', '有什麼練習的訣竅？'],
    }
  }
  const lines = [
    `The round is over: ${result.correct} of ${result.total} right` + (result.rows ? `, average score ${meanScore(result.rows)}` : '') + '.',
  ]
  if (wrongWords.length) lines.push('Words answered wrong: ' + wrongWords.map(wordFact).join('、'))
  for (const r of result.rows ?? []) {
    lines.push(`Asked: ${r.ja}（${r.zh}）. Said: ${r.said || 'nothing'}. Score: ${r.score ?? 'skipped'}.`)
  }
  const asks = wrongWords.length
    ? ['答錯的字怎麼記？', '用答錯的字造句給我看']
    : result.rows
      ? ['我哪裡說得不好？', '接下來練什麼？']
      : ['接下來練什麼？']
  return { seeing: name + '的結果', facts: lines.join('\n'), asks }
}
