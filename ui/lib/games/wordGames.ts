// Item choice and checking for the word games, free of components so the
// rules can be tested on their own.
import { conjugate, formKinds, respell, verbInfo, type FormKey, type VerbInfo } from '../conjugate'
import { isVerb, kanaOf, writtenOf, type Word } from '../word'
import { isHiraganaOnly, isKanaChar, normalize, toHiragana, codePoints } from './text'
import { shuffle, type Random } from './shuffle'

// ---- quiz -------------------------------------------------------------------

export function quizItems(pool: readonly Word[], review: readonly Word[] | null, rand: Random): Word[] {
  return review ? review.slice(0, 20) : shuffle(pool, rand).slice(0, 8)
}

/** The item and up to three pool words of other written forms, in random order. */
export function quizOptions(item: Word, pool: readonly Word[], rand: Random): Word[] {
  const seen = new Set([writtenOf(item)])
  const others: Word[] = []
  for (const w of shuffle(pool, rand)) {
    if (others.length >= 3) break
    const form = writtenOf(w)
    if (seen.has(form)) continue
    seen.add(form)
    others.push(w)
  }
  return shuffle([item, ...others], rand)
}

// ---- kana -------------------------------------------------------------------

export function kanaItems(pool: readonly Word[], rand: Random): Word[] {
  return shuffle(
    pool.filter((w) => isHiraganaOnly(kanaOf(w)) && writtenOf(w) !== kanaOf(w)),
    rand,
  ).slice(0, 6)
}

export type SlotState = 'ok' | 'bad' | 'empty'

/** One slot per kana character: the typed character there, or "・". */
export function kanaSlots(typed: string, kana: string): { ch: string; state: SlotState }[] {
  const t = Array.from(typed)
  return Array.from(kana).map((k, i) =>
    i < t.length ? { ch: t[i], state: t[i] === k ? 'ok' : 'bad' } : { ch: '・', state: 'empty' },
  )
}

/** What one input means: solved, a wrong attempt (long enough but different), or nothing yet. */
export function kanaCheck(typed: string, kana: string): 'solved' | 'miss' | 'typing' {
  if (typed === kana) return 'solved'
  return codePoints(typed) >= codePoints(kana) ? 'miss' : 'typing'
}

// ---- order ------------------------------------------------------------------

export interface OrderTile {
  text: string
  particle?: boolean
}
export interface OrderSentence {
  zh: string
  tiles: OrderTile[]
}

const t = (text: string, particle = false): OrderTile => (particle ? { text, particle } : { text })

export const orderSentences: readonly OrderSentence[] = [
  { zh: '我每天早上喝咖啡。', tiles: [t('私は', true), t('毎朝'), t('コーヒーを', true), t('飲みます')] },
  { zh: '到車站要怎麼去比較好？', tiles: [t('駅まで', true), t('どうやって'), t('行けば', true), t('いいですか')] },
  { zh: '週末和朋友去看了電影。', tiles: [t('週末に', true), t('友達と', true), t('映画を', true), t('見に行きました')] },
  { zh: '這裡推薦什麼？', tiles: [t('ここの', true), t('おすすめは', true), t('何'), t('ですか')] },
  { zh: '因為下雨，所以沒去。', tiles: [t('雨が', true), t('降った'), t('ので', true), t('行きませんでした')] },
]

/** Tile indices in a shuffled order that is never the answer itself. */
export function orderBank(count: number, rand: Random): number[] {
  const ids = shuffle(
    Array.from({ length: count }, (_, i) => i),
    rand,
  )
  return ids.every((v, i) => v === i) ? ids.reverse() : ids
}

export const orderRight = (answer: readonly number[], count: number) =>
  answer.length === count && answer.every((v, i) => v === i)

// ---- cloze ------------------------------------------------------------------

const dictionaryEndings = ['する', 'る', 'う', 'く', 'ぐ', 'す', 'つ', 'ぬ', 'ぶ', 'む', 'い']

export interface ClozeBlank {
  before: string
  blank: string
  after: string
  /** the blank holds a stem, not the word's whole form */
  stem: boolean
}

function stemOf(form: string): string | null {
  for (const e of dictionaryEndings) if (form.length > e.length && form.endsWith(e)) return form.slice(0, -e.length)
  return null
}

const countsAsBlank = (c: string) => codePoints(c) >= 2 || Array.from(c).some((ch) => !isKanaChar(ch))

/** Where the word sits in its first example, or null when it cannot be found. */
export function clozeBlank(w: Word): ClozeBlank | null {
  const sentence = w.examples?.[0]?.japanese ?? ''
  if (!sentence) return null
  const written = writtenOf(w)
  const kana = kanaOf(w)
  const full = [written, kana].filter(Boolean)
  const stems = full.map(stemOf).filter((s): s is string => !!s)
  const tries: [string, boolean][] = [...full.map((c): [string, boolean] => [c, false]), ...stems.map((c): [string, boolean] => [c, true])]
  for (const [c, stem] of tries) {
    if (!countsAsBlank(c)) continue
    const at = sentence.indexOf(c)
    if (at < 0) continue
    return { before: sentence.slice(0, at), blank: c, after: sentence.slice(at + c.length), stem }
  }
  return null
}

export interface ClozeItem {
  word: Word
  blank: ClozeBlank
}

export function clozeItems(pool: readonly Word[], rand: Random): ClozeItem[] {
  const out: ClozeItem[] = []
  for (const w of shuffle(pool, rand)) {
    if (out.length >= 8) break
    const blank = clozeBlank(w)
    if (blank) out.push({ word: w, blank })
  }
  return out
}

/** Verbs are one kind; otherwise the first part of speech, or the category. */
export function wordKind(w: Word): string {
  if (isVerb(w)) return 'verb'
  return w.partOfSpeech?.[0] || w.category || ''
}

/**
 * Three distractors: never sharing a written form or kana with the item or
 * each other, never the item's meaning; same-kind words first, any other
 * word when fewer than three of the same kind exist.
 */
export function clozeOptions(item: Word, pool: readonly Word[], rand: Random): Word[] {
  const kind = wordKind(item)
  const shuffled = shuffle(pool, rand)
  const same = shuffled.filter((w) => wordKind(w) === kind)
  const rest = shuffled.filter((w) => wordKind(w) !== kind)
  const forms = new Set([writtenOf(item), kanaOf(item)].filter(Boolean))
  const picked: Word[] = []
  for (const w of [...same, ...rest]) {
    if (picked.length >= 3) break
    if (w.id === item.id || w.chinese === item.chinese) continue
    const mine = [writtenOf(w), kanaOf(w)].filter(Boolean)
    if (mine.some((f) => forms.has(f))) continue
    mine.forEach((f) => forms.add(f))
    picked.push(w)
  }
  return shuffle([item, ...picked], rand)
}

// ---- dictation --------------------------------------------------------------

export function dictItems(pool: readonly Word[], rand: Random): Word[] {
  const seen = new Set<string>()
  const out: Word[] = []
  for (const w of shuffle(pool, rand)) {
    if (out.length >= 6) break
    const s = w.examples?.[0]?.japanese ?? ''
    const n = codePoints(normalize(s))
    if (n < 4 || n > 40 || seen.has(normalize(s))) continue
    seen.add(normalize(s))
    out.push(w)
  }
  return out
}

export const dictRight = (typed: string, sentence: string) => normalize(typed) === normalize(sentence)

// ---- conjugation ------------------------------------------------------------

export interface ConjItem {
  info: VerbInfo
  form: FormKey
  kana: string
  kanji: string
}

export function conjItems(pool: readonly Word[], rand: Random): ConjItem[] {
  const verbs = shuffle(
    pool.map((w) => verbInfo(w)).filter((v): v is VerbInfo => !!v),
    rand,
  )
  if (verbs.length === 0) return []
  const asked = verbs.map(() => new Set<string>())
  const out: ConjItem[] = []
  const n = Math.min(10, verbs.length * formKinds.length)
  for (let j = 0; j < n; j++) {
    const v = j % verbs.length
    const info = verbs[v]
    const left = formKinds.filter((f) => !asked[v].has(f.key))
    const form = left[Math.floor(rand() * left.length)].key
    asked[v].add(form)
    const kana = conjugate(info.kana, info.cls, form) ?? ''
    const kanji = respell(info.kanji, info.kana, info.cls, kana) ?? kana
    out.push({ info, form, kana, kanji })
  }
  return out
}

const foldAnswer = (s: string) => toHiragana(s.normalize('NFKC').replace(/\s/gu, ''))

export function conjRight(answer: string, item: Pick<ConjItem, 'kana' | 'kanji'>): boolean {
  const a = foldAnswer(answer)
  return a !== '' && (a === foldAnswer(item.kana) || a === foldAnswer(item.kanji))
}
