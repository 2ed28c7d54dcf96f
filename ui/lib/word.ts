// The lexicon entry as every store, page and AI pass handles it, with the data
// checks and the verb-class guess. Pure functions only: nothing here throws.

export { isLevel, levels, type Level } from './levels'

export type VerbClass = 'godan' | 'ichidan' | 'suru' | 'kuru'
export const verbClasses: readonly VerbClass[] = ['godan', 'ichidan', 'suru', 'kuru']

export interface Example {
  japanese: string
  chinese: string
}

export interface Word {
  id: string
  legacyId: string | null
  level: string
  chinese: string
  japanese: string[]
  kana: string[]
  reading: string[]
  partOfSpeech: string[]
  category: string
  examples: Example[]
  verbClass: VerbClass | null
  edited: boolean
}

/** An entry holding one conjugated form of another verb. */
export type FormWord = Word

export const formWordTag = '變化形'

export type ProblemCode = 'mismatch' | 'exmiss' | 'noex' | 'kanaRomaji'

export const problemLabels: Record<ProblemCode, string> = {
  mismatch: '讀音欄位數量不一致',
  exmiss: '例句未含該字',
  noex: '缺例句',
  kanaRomaji: '羅馬字欄寫成假名',
}

export const iRowKana = 'いきしちにひみりぎじびぴ'
export const eRowKana = 'えけせてねへめれげぜでべぺ'

/** Godan verbs that end in an i- or e-row kana plus る, in kana. */
export const godanLookalikes = [
  'かえる', 'はいる', 'はしる', 'しる', 'きる', 'かぎる', 'しゃべる',
  'へる', 'すべる', 'ける', 'にぎる', 'まいる', 'あせる', 'ちる',
]

const phraseParticles = 'をにがでへとは'

/** "Contains a kanji" means one of these code points, everywhere in the app. */
export function isKanji(ch: string): boolean {
  const c = ch.codePointAt(0) ?? 0
  return (
    (c >= 0x3400 && c <= 0x4dbf) ||
    (c >= 0x4e00 && c <= 0x9fff) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    ch === '々'
  )
}

export function hasKanji(text: string): boolean {
  for (const ch of text) if (isKanji(ch)) return true
  return false
}

export function writtenOf(word: Pick<Word, 'japanese'>): string {
  return (Array.isArray(word.japanese) && word.japanese[0]) || ''
}

export function kanaOf(word: Pick<Word, 'kana'>): string {
  return (Array.isArray(word.kana) && word.kana[0]) || ''
}

/** The key of a pre-recorded clip of the word, when it has both parts. */
export function wordPair(word: Pick<Word, 'japanese' | 'kana'>): { written: string; reading: string } | undefined {
  const written = writtenOf(word)
  const reading = kanaOf(word)
  return written && reading ? { written, reading } : undefined
}

export function isFormWord(word: Pick<Word, 'partOfSpeech'>): boolean {
  return Array.isArray(word.partOfSpeech) && word.partOfSpeech.includes(formWordTag)
}

export function isVerbLabel(text: string): boolean {
  return text.includes('動詞') && !text.includes('形容動詞')
}

export function isVerb(word: Pick<Word, 'partOfSpeech' | 'category'>): boolean {
  if (isFormWord(word)) return false
  const labels = Array.isArray(word.partOfSpeech) ? word.partOfSpeech : []
  return labels.some((l) => typeof l === 'string' && isVerbLabel(l)) ||
    (typeof word.category === 'string' && isVerbLabel(word.category))
}

const stemEndings = 'るうくぐすつぬぶむい'

// Every ending is one BMP character, so the last code unit is the last character.
function stemOf(text: string): string {
  if (text.endsWith('する')) return text.slice(0, -2)
  if (text && stemEndings.includes(text[text.length - 1])) return text.slice(0, -1)
  return text
}

const len = (v: unknown): number => (Array.isArray(v) ? v.length : 0)

// Some written form's or kana's stem occurs in the text.
function stemIn(text: string, lists: unknown[]): boolean {
  for (const list of lists) {
    if (!Array.isArray(list)) continue
    for (const s of list) {
      if (typeof s !== 'string') continue
      const stem = stemOf(s)
      if (stem && text.includes(stem)) return true
    }
  }
  return false
}

const hasHiragana = (r: unknown) => {
  if (typeof r !== 'string') return false
  for (let i = 0; i < r.length; i++) {
    const c = r.charCodeAt(i)
    if (c >= 0x3041 && c <= 0x3096) return true
  }
  return false
}

// Run over every entry at each start: loops, not intermediate lists.
export function entryProblems(word: Word): ProblemCode[] {
  const out: ProblemCode[] = []
  const n = len(word.japanese)
  if (len(word.reading) !== n || len(word.kana) !== n) out.push('mismatch')

  let text = ''
  if (Array.isArray(word.examples)) for (const e of word.examples) if (e && typeof e.japanese === 'string') text += e.japanese
  if (!text) out.push('noex')
  else if (!stemIn(text, [word.japanese, word.kana])) out.push('exmiss')

  if (Array.isArray(word.reading) && word.reading.some(hasHiragana)) out.push('kanaRomaji')
  return out
}

function endsWithLookalike(kana: string): boolean {
  if (godanLookalikes.includes(kana)) return true
  const chars = Array.from(kana)
  return godanLookalikes.some((l) => {
    if (!kana.endsWith(l)) return false
    const before = chars.slice(0, chars.length - l.length)
    return before.length >= 3 && phraseParticles.includes(before[before.length - 1])
  })
}

export function guessVerbClass(kana: string, strict = true): VerbClass | null {
  if (!kana || kana.endsWith('ます')) return null
  if (kana === 'くる') return 'kuru'
  if (kana.endsWith('する')) return 'suru'
  const chars = Array.from(kana)
  const last = chars[chars.length - 1]
  if (last === 'る') {
    const before = chars[chars.length - 2] ?? ''
    if (before && (iRowKana.includes(before) || eRowKana.includes(before))) {
      return strict && endsWithLookalike(kana) ? 'godan' : 'ichidan'
    }
    return 'godan'
  }
  if ('うくぐすつぬぶむ'.includes(last)) return 'godan'
  return null
}

export function verbClassLabel(kana: string): string | null {
  switch (guessVerbClass(kana, true)) {
    case 'godan':
      return '五段動詞'
    case 'suru':
      return 'サ変動詞'
    case 'kuru':
      return 'カ変動詞'
    case 'ichidan': {
      const chars = Array.from(kana)
      return iRowKana.includes(chars[chars.length - 2]) ? '上一段動詞' : '下一段動詞'
    }
    default:
      return null
  }
}
