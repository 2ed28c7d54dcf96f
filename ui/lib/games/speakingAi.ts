// Prompts and reply readers of the AI-marked speaking games.
import { asList, asRecord, asText, askJson, systemUser, taiwanChinese, WRONG_SHAPE, type ChatMessage } from '../ai'
import { grammarLine, readMark, speechScore, wordingLine, type SpeechScore } from './speaking'

export interface MarkedAttempt {
  result: SpeechScore
  better: string
  note: string
}

// ---- instant ----------------------------------------------------------------

export function instantMessages(level: string, zh: string, reference: string, text: string): ChatMessage[] {
  const system = [
    `You are a Japanese speaking coach for a Taiwanese learner at JLPT ${level}. The learner saw a Chinese sentence and had a few seconds to say it in Japanese. Mark the attempt. The text came from speech recognition, so ignore punctuation, the choice between kanji and kana, and small slips that only sound alike. Parts in 〔〕 are Chinese the learner said because they did not know the Japanese; they did not get across in Japanese. Any correct way of saying it counts; it does not need to match the reference.`,
    'Reply with one JSON object:',
    '- meaning: 0 to 5, how much of the Chinese sentence a Japanese listener would understand. 5 all of it; 4 all the key parts with a small detail missing; 3 the core but a key part is missing, wrong, or said in Chinese; 1 or 2 only a fragment; 0 nothing relevant, or only Chinese',
    grammarLine,
    wordingLine,
    `- natural: one natural Japanese way to say the Chinese sentence, staying as close to the learner's own attempt as correctness allows, at JLPT ${level}, plain text without furigana`,
    `- note: in ${taiwanChinese}, at most 60 characters, the one point most worth learning from this attempt; when all three marks are 4 or more, say what was good`,
  ].join('\n')
  return systemUser(system, `Chinese sentence: ${zh}\nReference Japanese: ${reference}\nThe learner said: ${text}`)
}

/** Chinese in the attempt caps the meaning at 3, so such an attempt never passes. */
export function parseInstant(value: unknown, text: string, reference: string): MarkedAttempt {
  const o = asRecord(value)
  let meaning = readMark(o.meaning)
  if (text.includes('〔')) meaning = Math.min(meaning, 3)
  const result = speechScore({ meaning, grammar: readMark(o.grammar), wording: readMark(o.wording) }, 4)
  return { result, better: asText(o.natural) || reference, note: asText(o.note) }
}

export const markInstant = (level: string, zh: string, reference: string, text: string) =>
  askJson(instantMessages(level, zh, reference, text), (v) => parseInstant(v, text, reference), 0.3, 500, true)

// ---- mini situations --------------------------------------------------------

export interface Situation {
  situation: string
  gender: 'm' | 'f'
  line: string
  zh: string
  replies: { ja: string; zh: string }[]
}

export function situationMessages(level: string, words: readonly string[]): ChatMessage[] {
  const system = [
    `You write short speaking drills for a Taiwanese learner of Japanese at JLPT ${level}. Make 5 different everyday situations in Japan, each one turn: someone says one line to the learner and the learner answers once. Vary the places and the people (shop staff, a coworker, a friend, a neighbour, a stranger asking the way, a teacher) and match the politeness to each relationship.`,
    'Reply with one JSON object { "items": [...] } with exactly 5 items, each with these fields:',
    `- situation: in ${taiwanChinese}, at most 30 characters, where the learner is and who is talking to them`,
    '- gender: the speaker\'s gender, "m" or "f"',
    `- line: what that person says to the learner, natural spoken Japanese at JLPT ${level}, 1 or 2 short sentences, at most 40 characters, which clearly expects a reply`,
    `- zh: the line in ${taiwanChinese}`,
    `- replies: 2 different good replies the learner could give, short, at JLPT ${level}, plain text without furigana and without placeholders such as 〇〇, each { "ja": ..., "zh": ... }`,
    'Use some of the candidate words where they fit naturally; do not force them.',
  ].join('\n')
  return systemUser(system, 'Candidate words: ' + (words.length ? words.join('、') : '(none)'))
}

export function parseSituations(value: unknown): Situation[] {
  const items = asList(asRecord(value).items)
    .map(asRecord)
    .filter((o) => asText(o.situation) && asText(o.line))
    .map(
      (o): Situation => ({
        situation: asText(o.situation),
        gender: o.gender === 'f' ? 'f' : 'm',
        line: asText(o.line),
        zh: asText(o.zh),
        replies: asList(o.replies)
          .map(asRecord)
          .filter((r) => asText(r.ja))
          .slice(0, 2)
          .map((r) => ({ ja: asText(r.ja), zh: asText(r.zh) })),
      }),
    )
  if (items.length < 3) throw new Error(WRONG_SHAPE)
  return items.slice(0, 5)
}

export const makeSituations = (level: string, words: readonly string[]) =>
  askJson(situationMessages(level, words), parseSituations, 0.8, 1800)

export function replyMessages(level: string, s: Situation, text: string): ChatMessage[] {
  const system = [
    `You are a Japanese teacher for a Taiwanese learner at JLPT ${level}. In a one-turn speaking drill the learner answered one line; judge the answer. The text came from speech recognition or typing, so ignore punctuation and the choice between kanji and kana. Parts in 〔〕 are Chinese the learner used because they did not know the Japanese. A learner answering in です・ます to someone who speaks casually is appropriate and is not a mistake.`,
    'Reply with one JSON object:',
    '- meaning: 0 to 5, how well it answers the line and fits the situation. 5 fully; 4 answers it with a small gap; 3 answers it, but a key part is missing or said in Chinese; 1 or 2 barely related; 0 does not answer the line',
    grammarLine,
    wordingLine,
    `- better: a better reply that keeps what the learner meant, as a native speaker would say it here, at JLPT ${level}, plain text without furigana; when all three marks are 4 or more, a different natural way to say it`,
    `- note: in ${taiwanChinese}, at most 60 characters, the one point most worth learning from this reply; when all three marks are 4 or more, say what was good`,
  ].join('\n')
  return systemUser(system, `Situation: ${s.situation}\nThe other person said: ${s.line}\nThe learner replied: ${text}`)
}

export function parseReply(value: unknown): MarkedAttempt {
  const o = asRecord(value)
  const result = speechScore({ meaning: readMark(o.meaning), grammar: readMark(o.grammar), wording: readMark(o.wording) }, 3)
  return { result, better: asText(o.better), note: asText(o.note) }
}

export const markReply = (level: string, s: Situation, text: string) =>
  askJson(replyMessages(level, s, text), parseReply, 0.3, 500, true)
