// The report's overall review: the prompt over the learner's fact sheet and
// corrected sentences, and the field-by-field reading of the reply.
import { modeList, playableModes } from '../data/practice'
import { askJson, asList, asRecord, asText, clampInt, systemUser, taiwanChinese, WRONG_SHAPE } from './ai'
import type { Correction } from './studyData'

export interface ReviewData {
  level: string
  levelWhy: string
  summary: string
  strengths: string[]
  weaknesses: { text: string; mode: string }[]
  nextWeek: string[]
  mistakes: { type: string; count: number; examples: { said: string; better: string }[] }[]
}

const SYSTEM = [
  'You are a Japanese teacher writing a progress review for a Taiwanese adult learning Japanese with a desktop app. ' +
    'You get the learner\'s records as numbers and their corrected sentences. Base every statement on them; when the ' +
    `records are too thin for a claim, say so instead of guessing. Write in ${taiwanChinese}, warm but specific, quoting numbers. ` +
    'Reply with one JSON object:',
  '- level: the estimated JLPT level as a short label such as "N5 後段" or "N4 前段"; "資料不足" when there is too little to judge',
  '- levelWhy: at most 80 characters, which numbers the estimate rests on',
  '- summary: 1 or 2 sentences, at most 90 characters',
  '- strengths: 1 to 3 items, each at most 40 characters',
  `- weaknesses: 1 to 3 items, each {"text": "at most 40 characters", "mode": "the practice mode key that trains it, one of: ${modeList}"}`,
  '- nextWeek: 2 or 3 concrete things to do next week, each at most 40 characters',
  '- mistakes: the corrected sentences grouped by kind of mistake (e.g. 助詞, 動詞變化, 敬語・語氣, 詞彙選擇, 語序), most frequent first, ' +
    `at most 5 groups, each {"type": "the kind in ${taiwanChinese}", "count": how many sentences, ` +
    '"examples": up to 2 of them as {"said": "...", "better": "..."}, copied from the input}. Empty when there are none.',
].join('\n')

export function reviewMessages(facts: string, corrections: Correction[]) {
  const lines = corrections.length ? corrections.map((c) => `- ${c.said} → ${c.better}`).join('\n') : '(none)'
  return systemUser(SYSTEM, `Records:\n${facts}\n\nCorrected sentences (said → better):\n${lines}`)
}

const texts = (v: unknown, max: number) => asList(v).map(asText).filter(Boolean).slice(0, max)

/** Reads a reply, or a stored review, into its fields; an empty summary is a malformed reply. */
export function readReview(value: unknown): ReviewData {
  const r = asRecord(value)
  const summary = asText(r.summary)
  if (!summary) throw new Error(WRONG_SHAPE)
  return {
    level: asText(r.level) || '資料不足',
    levelWhy: asText(r.levelWhy),
    summary,
    strengths: texts(r.strengths, 3),
    weaknesses: asList(r.weaknesses)
      .map(asRecord)
      .map((w) => ({ text: asText(w.text), mode: playableModes.has(asText(w.mode)) ? asText(w.mode) : '' }))
      .filter((w) => w.text)
      .slice(0, 3),
    nextWeek: texts(r.nextWeek, 3),
    mistakes: asList(r.mistakes)
      .map(asRecord)
      .map((m) => ({
        type: asText(m.type),
        count: clampInt(m.count, 1, 999, 1),
        examples: asList(m.examples)
          .map(asRecord)
          .map((e) => ({ said: asText(e.said), better: asText(e.better) }))
          .filter((e) => e.said && e.better)
          .slice(0, 2),
      }))
      .filter((m) => m.type)
      .slice(0, 5),
  }
}

export function askReview(facts: string, corrections: Correction[]): Promise<ReviewData> {
  return askJson(reviewMessages(facts, corrections), readReview, 0.4, 1400, true)
}
