// The tutor's help during a talk (hints, say-it, grammar breakdown, the
// ask-the-tutor chat) and the review of a finished talk, on the tutor's
// common call and readers.
import { registerLabels } from '../data/relations'
import { clampInt, systemUser, taiwanChinese, type ChatMessage } from './ai'
import {
  answerRegister,
  entries,
  entryObject,
  firstOpenGoal,
  numberOf,
  numberedGoals,
  replyObject,
  rubyPlain,
  sceneLine,
  taskIndices,
  text,
  textList,
  transcriptText,
  tutorCall,
  visitorPoliteness,
  type LineJudgement,
  type Scenario,
  type TalkLine,
} from './tutor'

export interface HintSet {
  keywords: string
  pattern: string
  meaning: string
  model: string
}

export interface SayOption {
  /** 口語, です・ます, 敬語, or "" */
  label: string
  ja: string
}

export interface BreakdownPart {
  ja: string
  kana: string
  role: string
  zh: string
}

export interface Breakdown {
  parts: BreakdownPart[]
  points: { k: string; v: string }[]
}

export interface TaskChange {
  goals?: string[]
  /** 0-based */
  done?: number[]
  targets?: string[]
}

export interface TutorAnswer {
  answer: string
  examples: { ja: string; zh: string }[]
  tasks: TaskChange | null
}

export type ScoreKey = 'task' | 'grammar' | 'vocab' | 'register'

export interface ReviewFix {
  said: string
  better: string
  why: string
  kind: string
}

export interface SessionReview {
  scores: Record<ScoreKey, number>
  reasons: Partial<Record<ScoreKey, string>>
  level: string
  levelWhy: string
  summary: string
  strengths: { point: string; quote: string }[]
  fixes: ReviewFix[]
  best: { said: string; better: string; why: string } | null
  grammarUsed: string[]
  grammarNext: { ja: string; zh: string; example: string }[]
  tryNext: { ja: string; zh: string }[]
  practice: { mode: string; why: string }[]
}

/** What the session measured, handed to the review. */
export interface ReviewMeasures {
  targetsUsed: string[]
  targetsUnused: string[]
  avgSec: number
  /** integer percent */
  zhShare: number
  /** the practice modes as a prompt text */
  modes: string
}

const scoreKeys: readonly ScoreKey[] = ['task', 'grammar', 'vocab', 'register']

const conversation = (s: Scenario, lines: readonly TalkLine[]) => 'Conversation so far:\n' + transcriptText(s, lines)

// ---- hint ladder ---------------------------------------------------------------------

export function hintsPrompt(s: Scenario, lines: readonly TalkLine[], done: readonly number[]): ChatMessage[] {
  const task = firstOpenGoal(s.goals, done) ?? s.goals[s.goals.length - 1] ?? ''
  const system = [
    `You coach a Taiwanese learner at JLPT ${s.level} who is stuck in a Japanese role-play. ${sceneLine(s)} ` +
      `Help them answer ${s.role.name}'s last line, ideally moving toward this task: ${task}. ` +
      'Give four hints, each revealing more. Reply with one JSON object:',
    '- keywords: 2 or 3 Japanese words that would help, joined with ・',
    '- pattern: one Japanese sentence pattern with 〜 for the slot',
    `- meaning: in ${taiwanChinese}, what the learner could say`,
    `- model: one complete Japanese answer, at JLPT ${s.level}, in ${answerRegister}`,
  ].join('\n')
  return systemUser(system, conversation(s, lines))
}

export function parseHints(reply: string): HintSet {
  const o = replyObject(reply)
  const hints = { keywords: text(o.keywords), pattern: text(o.pattern), meaning: text(o.meaning), model: text(o.model) }
  if (!hints.model) throw new Error('提示格式不完整')
  return hints
}

/** Four hints toward the next open task, each revealing more. */
export function askHints(scenario: Scenario, lines: readonly TalkLine[], done: readonly number[]): Promise<HintSet> {
  return tutorCall(hintsPrompt(scenario, lines, done), parseHints, 0.5)
}

// ---- say it ------------------------------------------------------------------------

export function sayItPrompt(s: Scenario, characterLine: string, chinese: string): ChatMessage[] {
  const name = s.role.name
  const system =
    `A Taiwanese learner at JLPT ${s.level} wants to say something in a Japanese role-play but only knows it in Chinese. ${sceneLine(s)} ` +
    'Reply with one JSON object: { "options": [two ways to say it, each { "register": "casual", "polite" or "formal", whichever the Japanese actually is; "ja": the Japanese } ] }. ' +
    `The first is what a visitor would naturally say to ${name}; the second uses a different politeness level. Keep both at JLPT ${s.level} and short.`
  return systemUser(system, `${name} said: ${characterLine || '(nothing yet)'}\nThe learner wants to say: ${chinese}`)
}

export function parseSayIt(reply: string): SayOption[] {
  const options = entries(replyObject(reply).options)
    .map((e) => {
      const r = e.register
      const label = r === 'casual' || r === 'polite' || r === 'formal' ? registerLabels[r] : ''
      return { label, ja: rubyPlain(text(e.ja)) }
    })
    .filter((o) => o.ja)
    .slice(0, 2)
  if (!options.length) throw new Error('沒有產生說法')
  return options
}

/** One or two Japanese ways to say what the learner typed in Chinese. */
export function sayIt(scenario: Scenario, characterLine: string, chinese: string): Promise<SayOption[]> {
  return tutorCall(sayItPrompt(scenario, characterLine, chinese), parseSayIt, 0.4)
}

// ---- grammar breakdown -----------------------------------------------------------------

export function breakDownPrompt(s: Scenario, line: string, who: 'ai' | 'me'): ChatMessage[] {
  const zh = taiwanChinese
  const system = [
    `You teach Japanese grammar to a Taiwanese learner at JLPT ${s.level}. ${sceneLine(s)} ` +
      `The line below was said by ${who === 'me' ? 'the learner' : s.role.name}. Take it apart for the learner. Reply with one JSON object:`,
    '- parts: the line split into words, particles and auxiliaries in order, each { "ja": the piece as written, ' +
      '"kana": its reading in hiragana (empty if the piece is already kana), ' +
      `"role": in ${zh}, the part of speech and form, at most 10 characters, e.g. 名詞, 格助詞, 動詞・ます形, 動詞・て形, 終助詞, ` +
      `"zh": in ${zh}, its meaning here, at most 12 characters }. Leave punctuation out.`,
    '- points: 1 to 3 grammar patterns or set phrases in the line, each { "k": the pattern in Japanese, e.g. 〜てみる, ' +
      `"v": in ${zh}, at most 70 characters, what it means, how it is formed and when it is used here }`,
  ].join('\n')
  return systemUser(system, line)
}

export function parseBreakdown(reply: string): Breakdown {
  const o = replyObject(reply)
  const parts = entries(o.parts)
    .map((e) => ({ ja: text(e.ja), kana: text(e.kana), role: text(e.role), zh: text(e.zh) }))
    .filter((p) => p.ja)
    .slice(0, 30)
  if (!parts.length) throw new Error('沒有產生拆解')
  const points = entries(o.points)
    .map((e) => ({ k: text(e.k), v: text(e.v) }))
    .filter((p) => p.k && p.v)
    .slice(0, 3)
  return { parts, points }
}

/** One line taken apart into its pieces and patterns. */
export function breakDown(scenario: Scenario, line: string, who: 'ai' | 'me'): Promise<Breakdown> {
  return tutorCall(breakDownPrompt(scenario, line, who), parseBreakdown, 0.3, 1200, true)
}

// ---- ask the tutor ----------------------------------------------------------------------

export interface TutorState {
  done: readonly number[]
  used: readonly string[]
}

/** An earlier question with the answer it got. */
export interface AskedBefore {
  q: string
  a: string
}

const ASK_CLOSING = [
  'The learner may type Japanese in romaji or 注音 (e.g. "wo" = を, "wa"/"ha" = は, "ga" = が, "de" = で, "ni" = に); read it that way. ' +
    `Answer in ${taiwanChinese}, clearly and briefly (at most 220 characters), writing Japanese where you quote it. Base the answer on this scene and conversation.`,
  'You can change the tasks and target words, but only when the learner asks you to (an easier or different task, swap or add one, a target word at another level, or a task they did that is not ticked). ' +
    'Then add "tasks" with only what changes, each as the whole new value: "goals" (2 or 3 tasks in Japanese, each at most 12 characters, ending in する or a verb, in the order they would happen, never a prohibition), ' +
    '"done" (numbers of the tasks already completed, counted in the new list), "targets" (up to 3 Japanese words). ' +
    'Keep tasks the learner did not ask to change, and say in answer what you changed. ' +
    'Without such a request, leave "tasks" out entirely: never repeat or reword the current tasks, and a question about Japanese is never a request to change them.',
  'Reply with one JSON object: { "answer": your answer, "examples": 0 to 3 natural example sentences that help, each { "ja": ..., "zh": ... }, "tasks": optional, as above }',
].join('\n')

export function askTutorPrompt(
  s: Scenario,
  lines: readonly TalkLine[],
  focus: string,
  shown: string,
  history: readonly AskedBefore[],
  question: string,
  state: TutorState,
): ChatMessage[] {
  let system =
    `You are a friendly Japanese tutor helping a Taiwanese learner at JLPT ${s.level} during a role-play. ${sceneLine(s)}\n` +
    "The learner's tasks, shown on screen as 任務: " +
    numberedGoals(s.goals, (i) => (state.done.includes(i) ? ' (done)' : '')) +
    '\n' +
    'Target words, shown as 目標字: ' +
    (s.targets.length ? s.targets.map((t) => t + (state.used.includes(t) ? ' (used)' : '')).join('、') : 'none') +
    '\n' +
    conversation(s, lines) +
    '\n'
  if (focus) system += `The learner is asking about this line: ${focus}\n`
  if (shown) {
    system +=
      'This is what the app showed the learner (about the line in question, if any, and their lines in general). ' +
      'Questions often refer to it, for example to a word or particle that appears only in the corrected or native version:\n' +
      shown +
      '\nStay consistent with it: if the question is about something in these versions, explain why it is used there instead of saying the line does not contain it.\n'
  }
  system += ASK_CLOSING
  const messages: ChatMessage[] = [{ role: 'system', content: system }]
  for (const h of history.slice(-4)) {
    messages.push({ role: 'user', content: h.q }, { role: 'assistant', content: JSON.stringify({ answer: h.a, examples: [] }) })
  }
  messages.push({ role: 'user', content: question })
  return messages
}

function taskChange(v: unknown): TaskChange | null {
  const t = entryObject(v)
  const change: TaskChange = {}
  const goals = textList(t.goals).slice(0, 3)
  if (goals.length >= 2) change.goals = goals
  if (Array.isArray(t.done)) change.done = taskIndices(t.done, change.goals ? change.goals.length : 3)
  if (Array.isArray(t.targets)) change.targets = textList(t.targets).slice(0, 3)
  return Object.keys(change).length ? change : null
}

export function parseTutorAnswer(reply: string): TutorAnswer {
  const o = replyObject(reply)
  const answer = text(o.answer)
  if (!answer) throw new Error('AI 回覆是空的')
  const examples = entries(o.examples)
    .map((e) => ({ ja: text(e.ja), zh: text(e.zh) }))
    .filter((e) => e.ja)
    .slice(0, 3)
  return { answer, examples, tasks: taskChange(o.tasks) }
}

/** The tutor's answer to a question during the talk; it may change the tasks when asked to. */
export function askTutor(...args: Parameters<typeof askTutorPrompt>): Promise<TutorAnswer> {
  return tutorCall(askTutorPrompt(...args), parseTutorAnswer, 0.5, 1100, true)
}

// ---- session review -------------------------------------------------------------------

export function teacherNotes(judgements: readonly LineJudgement[]): string {
  return judgements
    .map((j, i) => {
      let note = `${i + 1}. said: ${j.said}\n   verdict: ${j.verdict}`
      if (j.verdict !== 'natural') note += `; corrected: ${j.corrected}; native: ${j.natural}`
      if (j.note) note += `; note: ${j.note}`
      if (j.zh.length) note += '; Chinese parts: ' + j.zh.map((p) => `${p.zh}=${p.ja}`).join(', ')
      return note
    })
    .join('\n')
}

export function measuresLine(m: ReviewMeasures): string {
  const words = (w: readonly string[]) => (w.length ? w.join('、') : 'none')
  return (
    `Measured: target words used: ${words(m.targetsUsed)}; not used: ${words(m.targetsUnused)}; ` +
    `average seconds before answering: ${m.avgSec.toFixed(1)}; Chinese share of what the learner said: ${m.zhShare}%.`
  )
}

export function reviewPrompt(
  s: Scenario,
  lines: readonly TalkLine[],
  judgements: readonly LineJudgement[],
  done: readonly number[],
  measures?: ReviewMeasures | null,
): ChatMessage[] {
  const zh = taiwanChinese
  const system = [
    `You are a Japanese teacher writing a detailed review of a finished role-play by a Taiwanese learner practising at JLPT ${s.level}. ${sceneLine(s)} Tasks: ` +
      numberedGoals(s.goals, (i) => (done.includes(i) ? ' (done)' : ' (not done)')) +
      '. Score the learner, not the character. ' +
      visitorPoliteness +
      ` Be specific to this conversation, quote the learner's own words, and be honest but encouraging. Write every explanation in ${zh}. Reply with one JSON object:`,
    '- scores: { "task", "grammar", "vocab", "register" }, each an integer from 1 to 5; register means whether the learner\'s politeness fit the scene',
    '- reasons: { "task", "grammar", "vocab", "register" }, one sentence each, at most 40 characters, why that score',
    '- level: the JLPT level this conversation showed, as a short label such as "N5 程度" or "N4 前段"',
    '- levelWhy: at most 50 characters, what the level rests on',
    '- summary: 2 or 3 sentences, at most 120 characters',
    '- strengths: 2 or 3 things the learner did well, each { "point": at most 30 characters, "quote": the learner\'s line that shows it, copied exactly }',
    '- fixes: up to 4 learner lines most worth fixing, most important first, each { "said": as they said it, "better": the natural version, "why": at most 50 characters, "kind": one of 文法, 詞彙, 語氣, 自然度, 發音 }; empty if every line was natural',
    '- grammarUsed: up to 4 grammar patterns the learner used correctly, in Japanese, e.g. 〜てもいいですか',
    '- grammarNext: 2 or 3 patterns that would have helped here, each { "ja": the pattern, "zh": meaning at most 16 characters, "example": a short sentence for this scene }',
    '- tryNext: 3 short Japanese expressions to try next time, each { "ja": ..., "zh": at most 12 characters }',
    `- practice: 1 or 2 practice modes that train the weak points shown, each { "mode": one of: ${measures?.modes ?? ''}, "why": at most 30 characters }`,
  ].join('\n')
  const user =
    'Conversation:\n' +
    transcriptText(s, lines) +
    '\n\nTeacher notes per learner line:\n' +
    (teacherNotes(judgements) || '(none)') +
    (measures ? '\n\n' + measuresLine(measures) : '')
  return systemUser(system, user)
}

/** A score from 1 to 5; anything that is not a number counts 1. */
export function reviewScore(v: unknown): number {
  return clampInt(numberOf(v), 1, 5)
}

export function parseReview(reply: string): SessionReview {
  const o = replyObject(reply)
  const scoresIn = entryObject(o.scores)
  const reasonsIn = entryObject(o.reasons)
  const scores = {} as Record<ScoreKey, number>
  const reasons: Partial<Record<ScoreKey, string>> = {}
  for (const k of scoreKeys) {
    scores[k] = reviewScore(scoresIn[k])
    const why = text(reasonsIn[k])
    if (why) reasons[k] = why
  }
  const fixes = entries(o.fixes)
    .map((e) => ({ said: text(e.said), better: text(e.better), why: text(e.why), kind: text(e.kind) }))
    .filter((f) => f.said && f.better)
    .slice(0, 4)
  const ownBest = entryObject(o.best)
  const best = fixes[0]
    ? { said: fixes[0].said, better: fixes[0].better, why: fixes[0].why }
    : text(ownBest.said) && text(ownBest.better)
      ? { said: text(ownBest.said), better: text(ownBest.better), why: text(ownBest.why) }
      : null
  return {
    scores,
    reasons,
    level: text(o.level),
    levelWhy: text(o.levelWhy),
    summary: text(o.summary),
    strengths: entries(o.strengths)
      .map((e) => ({ point: text(e.point), quote: text(e.quote) }))
      .filter((e) => e.point)
      .slice(0, 3),
    fixes,
    best,
    grammarUsed: textList(o.grammarUsed).slice(0, 4),
    grammarNext: entries(o.grammarNext)
      .map((e) => ({ ja: text(e.ja), zh: text(e.zh), example: text(e.example) }))
      .filter((e) => e.ja)
      .slice(0, 3),
    tryNext: entries(o.tryNext)
      .map((e) => ({ ja: text(e.ja), zh: text(e.zh) }))
      .filter((e) => e.ja)
      .slice(0, 3),
    practice: entries(o.practice)
      .map((e) => ({ mode: text(e.mode), why: text(e.why) }))
      .filter((e) => e.mode)
      .slice(0, 2),
  }
}

/** The review of a finished talk; fills what the reply lacks, so it fails only on unreadable JSON. */
export function reviewSession(...args: Parameters<typeof reviewPrompt>): Promise<SessionReview> {
  return tutorCall(reviewPrompt(...args), parseReview, 0.3, 2600, true)
}
