// The quick window's question: the prompt, the reader of the answer and the
// mascot's mood, apart from the page so they can be tested alone.
import { asList, asRecord, asText, askJson, systemUser, taiwanChinese } from './ai'

export interface Saying {
  ja: string
  kana: string
  zh: string
  note: string
}

export interface QuickAnswer {
  sayings: Saying[]
  example: { ja: string; zh: string } | null
}

export type QuickState = 'idle' | 'loading' | 'ready' | 'error'

export const NO_SAYING = '沒有產生說法'

export function quickAskSystem(level: string): string {
  return [
    `A Taiwanese learner of Japanese (around JLPT ${level}) asks how to say something, or what a Japanese word or phrase means. Reply with one JSON object:`,
    `- sayings: 1 to 3 natural Japanese ways to say it, most common first, each with ja (as a native writes it), kana (its reading in hiragana), zh (its meaning in ${taiwanChinese}) and note (in the same language, at most 30 characters, when to use it or how it differs from the others).`,
    '- example: one short everyday example sentence using the first saying, with ja and zh.',
    'If the input is already Japanese, the first saying is that expression itself, explained.',
  ].join('\n')
}

/** Sayings without Japanese are dropped; none left is a reply worth asking again. */
export function readQuickAnswer(value: unknown): QuickAnswer {
  const reply = asRecord(value)
  const sayings = asList(reply.sayings)
    .map((s) => {
      const r = asRecord(s)
      return { ja: asText(r.ja), kana: asText(r.kana), zh: asText(r.zh), note: asText(r.note) }
    })
    .filter((s) => s.ja)
    .slice(0, 3)
  // the message holds 沒有, so askJson asks once more
  if (!sayings.length) throw new Error(NO_SAYING)
  const ex = asRecord(reply.example)
  const example = asText(ex.ja) ? { ja: asText(ex.ja), zh: asText(ex.zh) } : null
  return { sayings, example }
}

export function askQuick(input: string, level: string): Promise<QuickAnswer> {
  return askJson(systemUser(quickAskSystem(level), input), readQuickAnswer, 0.4, 900, true)
}

export function quickMood(state: QuickState, input: string): 'think' | 'sorry' | 'talk' | 'listen' | 'idle' {
  if (state === 'loading') return 'think'
  if (state === 'error') return 'sorry'
  if (state === 'ready') return 'talk'
  return input.trim() ? 'listen' : 'idle'
}
