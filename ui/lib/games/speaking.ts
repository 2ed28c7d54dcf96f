// The speaking games' shared rules: settings, sentence choice, similarity and
// the weighted score from an AI's marks.
import { ref, watch, type Ref } from 'vue'
import { WRONG_SHAPE } from '../ai'
import { diffChars, type Run } from '../textDiff'
import { kanaOf, writtenOf, type Word } from '../word'
import { codePoints, normalize, toHiragana } from './text'
import { shuffle, type Random } from './shuffle'

// ---- settings ---------------------------------------------------------------

export type LengthKey = 'short' | 'medium' | 'long'
export const lengthBuckets: readonly { key: LengthKey; label: string; min: number; max: number }[] = [
  { key: 'short', label: '短句', min: 4, max: 12 },
  { key: 'medium', label: '中句', min: 13, max: 20 },
  { key: 'long', label: '長句', min: 21, max: 40 },
]
export const instantSeconds: readonly number[] = [3, 5, 8, 15, 0]

function stored<T>(key: string, fallback: T, read: (raw: string) => T | undefined, write: (v: T) => string): Ref<T> {
  let raw: string | null = null
  try {
    raw = localStorage.getItem(key)
  } catch {
    raw = null
  }
  const v = ref(raw === null ? fallback : (read(raw) ?? fallback)) as Ref<T>
  watch(v, (next) => {
    try {
      localStorage.setItem(key, write(next))
    } catch {
      // private mode: the choice lasts for this page only
    }
  })
  return v
}

/** The three speaking settings, read from local storage; an invalid value counts as absent. */
export function useSpeakSettings() {
  return {
    length: stored<LengthKey>('tv.speak.length', 'medium', (r) => (lengthBuckets.some((b) => b.key === r) ? (r as LengthKey) : undefined), String),
    seconds: stored<number>('tv.instant.seconds', 8, (r) => (instantSeconds.includes(Number(r)) && r.trim() !== '' ? Number(r) : undefined), String),
    slow: stored<boolean>('tv.shadow.slow', false, (r) => (r === 'true' ? true : r === 'false' ? false : undefined), String),
  }
}

// ---- sentences --------------------------------------------------------------

export interface SentenceItem {
  ja: string
  zh: string
  word: string
  kana: string
}

const bucketOrder: Record<LengthKey, LengthKey[]> = {
  short: ['short', 'medium', 'long'],
  medium: ['medium', 'short', 'long'],
  long: ['long', 'medium', 'short'],
}

export function pickSentences(
  pool: readonly Word[],
  length: LengthKey,
  needZh: boolean,
  rand: Random = Math.random,
): { items: SentenceItem[]; toppedUp: boolean } {
  const items: SentenceItem[] = []
  const usedWords = new Set<string>()
  const picked = new Set<string>()
  let fromChosen = 0
  for (const key of bucketOrder[length]) {
    const b = lengthBuckets.find((x) => x.key === key)!
    for (const w of shuffle(pool, rand)) {
      if (items.length >= 5) break
      if (usedWords.has(w.id)) continue
      const ex = shuffle(Array.isArray(w.examples) ? w.examples : [], rand).find((e) => {
        const ja = (e?.japanese ?? '').trim()
        const n = codePoints(ja)
        return n >= b.min && n <= b.max && !picked.has(ja) && (!needZh || (e.chinese ?? '').trim() !== '')
      })
      if (!ex) continue
      const ja = ex.japanese.trim()
      usedWords.add(w.id)
      picked.add(ja)
      items.push({ ja, zh: (ex.chinese ?? '').trim(), word: writtenOf(w), kana: kanaOf(w) })
      if (key === length) fromChosen++
    }
  }
  return { items, toppedUp: fromChosen < 5 && items.length > 0 }
}

export const toppedUpNote = '這個等級的這種長度不夠 5 句，補了其他長度的句子'

// ---- similarity -------------------------------------------------------------

const fold = (s: string) => Array.from(toHiragana(normalize(s)).toLowerCase())

function lcs(a: string[], b: string[]): number {
  const row = new Array<number>(b.length + 1).fill(0)
  for (let i = 1; i <= a.length; i++) {
    let diag = 0
    for (let j = 1; j <= b.length; j++) {
      const up = row[j]
      row[j] = a[i - 1] === b[j - 1] ? diag + 1 : Math.max(row[j], row[j - 1])
      diag = up
    }
  }
  return row[b.length]
}

export function similarity(said: string, target: string): { score: number; parts: Run[] } {
  const a = fold(said)
  const b = fold(target)
  const score = a.length + b.length === 0 ? 100 : Math.round((200 * lcs(a, b)) / (a.length + b.length))
  return { score, parts: diffChars(normalize(said), normalize(target)) }
}

// ---- marks ------------------------------------------------------------------

export interface SpeechMarks {
  meaning: number
  grammar: number
  wording: number
}
export interface SpeechScore extends SpeechMarks {
  score: number
  passed: boolean
}

/** A mark 0..5 from a number or a text holding one; anything else is a malformed reply. */
export function readMark(v: unknown): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v.trim()) : NaN
  if (!Number.isFinite(n)) throw new Error(WRONG_SHAPE)
  return Math.min(5, Math.max(0, Math.round(n)))
}

export function speechScore(marks: SpeechMarks, passMark: number): SpeechScore {
  const { meaning, grammar, wording } = marks
  let score = meaning * 10 + grammar * 6 + wording * 4
  if (meaning === 0) score = 0
  else if (meaning <= 2) score = Math.min(score, 49)
  return { meaning, grammar, wording, score, passed: meaning >= passMark && score >= 60 }
}

export const scoreClass = (score: number) => (score >= 80 ? 'ok' : score >= 60 ? 'warn' : 'bad')
export const scoreLabel = (score: number) => (score >= 85 ? '說得很好' : score >= 60 ? '有傳達，還能更好' : '再練一次')

export const grammarLine =
  '- grammar: 0 to 5, particles, conjugation and word order. 5 no mistakes; 4 one small slip; 3 a few slips that do not hide the meaning; 1 or 2 mistakes that make it hard to follow; 0 no usable Japanese'
export const wordingLine =
  '- wording: 0 to 5, whether a native speaker would say it this way, including word choice. 5 native-like; 4 fine with one odd word; 3 understandable but stiff or textbook-like; 1 or 2 clearly foreign; 0 no usable Japanese'

// ---- redo -------------------------------------------------------------------

/** Newest first, non-blank, one item per corrected line, at most five. */
export function redoItems(corrections: readonly { said: string; better: string }[]): { said: string; better: string }[] {
  const seen = new Set<string>()
  const out: { said: string; better: string }[] = []
  for (const c of corrections) {
    if (out.length >= 5) break
    const said = (c.said ?? '').trim()
    const better = (c.better ?? '').trim()
    if (!said || !better || seen.has(better)) continue
    seen.add(better)
    out.push({ said, better })
  }
  return out
}
