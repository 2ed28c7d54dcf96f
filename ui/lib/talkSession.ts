// Small pure pieces of the talk page: figures of a talk, the time-ago text of
// a resumed talk, the word list, what the help panel showed, task changes and
// the comparison of a review with earlier ones.
import type { TalkReport } from '../stores/progress'
import type { LineJudgement, RubyPiece, Scenario, Segment, TalkLine } from './tutor'
import type { Breakdown, ScoreKey, TaskChange } from './tutorHelp'
import type { Word } from './word'
import { levels } from './levels'

export const scoreKeys: readonly ScoreKey[] = ['task', 'grammar', 'vocab', 'register']
export const scoreNames: Readonly<Record<ScoreKey, string>> = Object.freeze({
  task: '任務完成',
  grammar: '文法正確',
  vocab: '詞彙',
  register: '語氣得體',
})

/** Verdict words of the side panel and the shown text, of its pill, and of the evaluation. */
export const verdictLabels = Object.freeze({ natural: '自然', ok: '可以更自然', wrong: '需要修正' })
export const verdictPills = Object.freeze({
  natural: { text: '自然', cls: 'ok' },
  ok: { text: '意思通，可以更自然', cls: 'warn' },
  wrong: { text: '需要修正', cls: 'bad' },
})
export const evalVerdicts = Object.freeze({
  natural: { text: '自然', cls: 'ok' },
  ok: { text: '可更自然', cls: 'warn' },
  wrong: { text: '需修正', cls: 'bad' },
})

/** "剛剛", "{n} 分鐘前", "{n} 小時前" or "{n} 天前". */
export function agoText(at: number, now = Date.now()): string {
  const minutes = Math.round(Math.max(0, now - at) / 60000)
  if (minutes < 1) return '剛剛'
  if (minutes < 60) return `${minutes} 分鐘前`
  if (minutes < 1440) return `${Math.round(minutes / 60)} 小時前`
  return `${Math.round(minutes / 1440)} 天前`
}

/** Mean response time in seconds with one decimal; 0 without any. */
export function averageSeconds(ms: readonly number[]): number {
  if (!ms.length) return 0
  return Math.round(ms.reduce((a, b) => a + b, 0) / ms.length / 100) / 10
}

/** Characters said in Chinese as a rounded percentage of all the learner said. */
export function chineseShare(lines: readonly (readonly Segment[])[]): number {
  let zh = 0
  let all = 0
  for (const segs of lines) {
    for (const [lang, text] of segs) {
      const n = [...text].length
      all += n
      if (lang === 'zh') zh += n
    }
  }
  return all ? Math.round((zh / all) * 100) : 0
}

export interface Comparison {
  text: string
  dir: 'same' | 'up' | 'down'
}

export function compareScore(score: number, avg: number): Comparison {
  const d = score - avg
  if (Math.abs(d) < 0.25) return { text: '持平', dir: 'same' }
  return d > 0 ? { text: `▲ ${d.toFixed(1)}`, dir: 'up' } : { text: `▼ ${(-d).toFixed(1)}`, dir: 'down' }
}

/** Average scores of the newest 5 reports of other scenarios; null without any. */
export function earlierAverages(
  reports: readonly TalkReport[],
  scenarioId: string,
): { avg: Record<ScoreKey, number>; count: number } | null {
  const others = reports.filter((r) => r.id !== scenarioId).slice(0, 5)
  if (!others.length) return null
  const avg = {} as Record<ScoreKey, number>
  for (const k of scoreKeys) {
    avg[k] = others.reduce((a, r) => a + (Number(r.scores?.[k]) || 0), 0) / others.length
  }
  return { avg, count: others.length }
}

export function harderLevel(level: string): string | null {
  const i = (levels as readonly string[]).indexOf(level)
  return i >= 0 && i < levels.length - 1 ? levels[i + 1] : null
}

// ---- the word list ------------------------------------------------------------------

export interface ListedWord {
  w: string
  r: string
}

const PARTICLE_STARTS = ['の', 'は', 'が', 'を', 'に', 'で', 'へ', 'と', 'も', 'や', 'から', 'まで', 'より', '、', '。', '！', '？']

/** The targets, then each word with a reading from the character's lines; a lone kanji inside a word is left out. */
export function conversationWords(targets: readonly string[], aiLines: readonly RubyPiece[][][]): ListedWord[] {
  const out: ListedWord[] = targets.map((w) => ({ w, r: '' }))
  const seen = new Set(targets)
  for (const chunks of aiLines) {
    const pieces = chunks.flat()
    pieces.forEach((p, i) => {
      if (!p.r || seen.has(p.t)) return
      const next = pieces[i + 1]
      if ([...p.t].length === 1 && next && (next.r || !PARTICLE_STARTS.some((s) => next.t.startsWith(s)))) return
      seen.add(p.t)
      out.push({ w: p.t, r: p.r })
    })
  }
  return out
}

/** Known when a lexicon entry lists it among its forms or its kana. */
export function knownWords(words: readonly Word[]): Set<string> {
  const known = new Set<string>()
  for (const w of words) {
    for (const j of w.japanese ?? []) known.add(j)
    for (const k of w.kana ?? []) known.add(k)
  }
  return known
}

// ---- what the panel showed ------------------------------------------------------------

export interface ShownAi {
  kind: 'ai'
  zh: string
  gram: { state: string; data: Breakdown | null }
}
export interface ShownMe {
  kind: 'me'
  fb: LineJudgement | null
  fbState: string
  gram: { state: string; data: Breakdown | null }
}

/** What the side panel shows for one row, as the tutor reads it. */
export function shownForRow(row: ShownAi | ShownMe): string[] {
  const out: string[] = []
  if (row.kind === 'ai') {
    if (row.zh) out.push(`Chinese translation shown: ${row.zh}`)
  } else if (row.fbState === 'ready' && row.fb) {
    const j = row.fb
    out.push(`Learner said: ${j.said}`, `Verdict: ${verdictLabels[j.verdict]}`)
    if (j.corrected && j.corrected !== j.said) out.push(`Corrected (smallest fix, shown as 修正): ${j.corrected}`)
    if (j.natural && j.natural !== j.corrected)
      out.push(`What a native speaker would usually say (shown as 母語者常說): ${j.natural}`)
    if (j.note) out.push(`Explanation shown: ${j.note}`)
  }
  const points = row.gram.state === 'ready' ? (row.gram.data?.points ?? []) : []
  if (points.length) out.push('Grammar notes shown: ' + points.map((p) => `${p.k}: ${p.v}`).join(' / '))
  return out
}

/** The focus row's panel and the verdicts of every judged learner line. */
export function shownText(focus: ShownAi | ShownMe | null, judged: readonly LineJudgement[]): string {
  const parts: string[] = []
  const own = focus ? shownForRow(focus) : []
  if (own.length) parts.push(own.join('\n'))
  if (judged.length) {
    const lines = judged.map(
      (j) => `- ${j.said} → ${verdictLabels[j.verdict]}` + (j.verdict === 'natural' ? '' : `; native: ${j.natural}`),
    )
    parts.push('Feedback the learner was shown on each of their lines:\n\n' + lines.join('\n'))
  }
  return parts.join('\n\n')
}

// ---- task changes -----------------------------------------------------------------------

export interface TaskState {
  goals: string[]
  targets: string[]
  done: number[]
}

/** The tasks after a tutor's change: what it leaves out stays, ticks follow their goals' texts. */
export function changedTasks(before: TaskState, change: TaskChange): TaskState {
  const goals = change.goals ?? before.goals
  let done: number[]
  if (change.done) done = change.done
  else {
    done = []
    for (const i of before.done) {
      const at = goals.indexOf(before.goals[i])
      if (at >= 0 && !done.includes(at)) done.push(at)
    }
  }
  return {
    goals: [...goals],
    targets: [...(change.targets ?? before.targets)],
    done: done.filter((i) => i >= 0 && i < goals.length).sort((a, b) => a - b),
  }
}

// ---- the transcription context -------------------------------------------------------------

export function sttContext(s: Scenario, suggestions: readonly { ja: string }[], lines: readonly TalkLine[]): string {
  const out = [
    `Scene: ${s.place}. The learner (${s.you}) is talking with ${s.role.name}` + (s.role.desc ? ` (${s.role.desc})` : '') + '.',
    `Words the learner is practising: ${s.targets.join('、')}.`,
  ]
  if (suggestions.length) out.push('Replies the learner was shown as examples: ' + suggestions.map((x) => x.ja).join(' / '))
  out.push('Most recent lines:')
  for (const l of lines.slice(-4)) out.push(`${l.who === 'ai' ? s.role.name : 'Learner'}: ${l.text}`)
  return out.join('\n')
}

/** The highlighted chunk for a spoken position: the last chunk starting at or before it. */
export function chunkAt(chunks: readonly RubyPiece[][], position: number): number {
  let start = 0
  let at = 0
  for (let i = 0; i < chunks.length; i++) {
    if (start <= position) at = i
    start += chunks[i].reduce((a, p) => a + p.t.length, 0)
  }
  return at
}
