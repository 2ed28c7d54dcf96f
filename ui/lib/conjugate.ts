// Rule-based conjugation for the four verb classes, and the conjugation table
// the lexicon shows. Forms that cannot be built are null; nothing throws.
import { type VerbClass, type Word, hasKanji, isKanji, isVerb, guessVerbClass, kanaOf, writtenOf } from './word'

export type FormKey =
  | 'masu' | 'te' | 'ta' | 'nai' | 'potential' | 'volitional' | 'imperative' | 'ba' | 'passive' | 'causative'

/** The forms a learner picks from, in order. */
export const formKinds: { key: FormKey; label: string }[] = [
  { key: 'masu', label: 'ます形' },
  { key: 'te', label: 'て形' },
  { key: 'ta', label: 'た形' },
  { key: 'nai', label: 'ない形' },
  { key: 'potential', label: '可能形' },
  { key: 'volitional', label: '意向形' },
  { key: 'imperative', label: '命令形' },
  { key: 'ba', label: 'ば形' },
]

const formLabels: Record<FormKey, string> = {
  masu: 'ます形', te: 'て形', ta: 'た形', nai: 'ない形', potential: '可能形',
  volitional: '意向形', imperative: '命令形', ba: 'ば形', passive: '受身形', causative: '使役形',
}

export function formLabel(key: string): string {
  return Object.prototype.hasOwnProperty.call(formLabels, key) ? formLabels[key as FormKey] : key
}

export const verbClassNames: Record<VerbClass, string> = {
  godan: '五段動詞', ichidan: '一段動詞', suru: 'サ変動詞', kuru: 'カ変動詞',
}

/** Form names in display order; the online list uses the same names. */
export const formNames = [
  'ます形', 'ない形', 'ません形', 'た形', 'ました形', 'なかった形', 'ませんでした形',
  'て形', '可能形', '受身形', '使役形', '意向形', '命令形', 'ば形',
]

// final kana → its a-, i-, e- and o-row kana
const godanRows: Record<string, [string, string, string, string]> = {
  う: ['わ', 'い', 'え', 'お'], く: ['か', 'き', 'け', 'こ'], ぐ: ['が', 'ぎ', 'げ', 'ご'],
  す: ['さ', 'し', 'せ', 'そ'], つ: ['た', 'ち', 'て', 'と'], ぬ: ['な', 'に', 'ね', 'の'],
  ぶ: ['ば', 'び', 'べ', 'ぼ'], む: ['ま', 'み', 'め', 'も'], る: ['ら', 'り', 'れ', 'ろ'],
}

const godanTe: Record<string, string> = {
  う: 'って', つ: 'って', る: 'って', く: 'いて', ぐ: 'いで', す: 'して', ぬ: 'んで', ぶ: 'んで', む: 'んで',
}

const honorifics = ['くださる', 'いらっしゃる', 'おっしゃる', 'なさる', 'ござる']

const suruTable: Record<FormKey, string> = {
  masu: 'します', te: 'して', ta: 'した', nai: 'しない', potential: 'できる', volitional: 'しよう',
  imperative: 'しろ', ba: 'すれば', passive: 'される', causative: 'させる',
}
const kuruTable: Record<FormKey, string> = {
  masu: 'きます', te: 'きて', ta: 'きた', nai: 'こない', potential: 'こられる', volitional: 'こよう',
  imperative: 'こい', ba: 'くれば', passive: 'こられる', causative: 'こさせる',
}
const ichidanEndings: Record<FormKey, string> = {
  masu: 'ます', te: 'て', ta: 'た', nai: 'ない', potential: 'られる', volitional: 'よう',
  imperative: 'ろ', ba: 'れば', passive: 'られる', causative: 'させる',
}

/** Written forms that look ichidan but are godan. */
export const godanKanjiEndings = [
  '帰る', '返る', '入る', '走る', '切る', '知る', '要る', '限る', '減る', '滑る', '蹴る', '握る', '参る',
  '焦る', '散る', '喋る', '茂る', '遮る', '覆る', '嘲る', '罵る', '捻る', '練る', '湿る', '陥る', '甦る',
  '蘇る', '翻る', '迸る', '混じる', '交じる', '照る', '弄る', '齧る', '毟る', '漲る', '滾る', '契る', '耽る',
  '抓る', '捩じる', '煎る',
]

// Verbs whose forms the four rules get wrong, by kana: only the forms listed
// differ; null means the form does not exist.
const irregular: Record<string, { cls: VerbClass; forms: Partial<Record<FormKey, string | null>> }> = {
  とう: { cls: 'godan', forms: { te: 'とうて', ta: 'とうた' } },
  こう: { cls: 'godan', forms: { te: 'こうて', ta: 'こうた' } },
  ある: { cls: 'godan', forms: { potential: null, passive: null } },
  // 愛する takes the forms of the older 愛す where they differ.
  あいする: { cls: 'suru', forms: { nai: 'あいさない', potential: 'あいせる', volitional: 'あいそう', imperative: 'あいせ' } },
}

const isFormKey = (key: string): key is FormKey => Object.prototype.hasOwnProperty.call(formLabels, key)

// いく and ゆく, alone or closing a phrase after て, で, へ, に or を, take って.
function isIku(kana: string): boolean {
  if (kana === 'いく' || kana === 'ゆく') return true
  return /[てでへにを][いゆ]く$/.test(kana)
}

export function conjugate(kana: string, cls: string | null | undefined, form: string): string | null {
  return conjugator(kana, cls)(form)
}

const none = () => null

/**
 * Every form of one verb: what all forms share (the stem, the row, the
 * exceptions that apply) is found once, for tables that build them all.
 */
export function conjugator(kana: string, cls: string | null | undefined): (form: string) => string | null {
  if (typeof kana !== 'string') return none
  const k = kana.trim()
  const own = Object.prototype.hasOwnProperty.call(irregular, k) ? irregular[k] : undefined
  const byRule = ruleConjugator(k, cls)
  if (!own || own.cls !== cls) return (form) => (isFormKey(form) ? byRule(form) : null)
  return (form) => {
    if (!isFormKey(form)) return null
    return form in own.forms ? (own.forms[form] ?? null) : byRule(form)
  }
}

function ruleConjugator(k: string, cls: string | null | undefined): (form: FormKey) => string | null {
  switch (cls) {
    case 'godan': {
      // Kana are all in the BMP: code units are characters here.
      const last = k.slice(-1)
      const stem = k.slice(0, -1)
      const row = last ? godanRows[last] : undefined
      if (!row || !stem) return none
      const [a, i, e, o] = row
      const honorific = honorifics.some((h) => k.endsWith(h))
      const te = stem + (isIku(k) ? 'って' : godanTe[last])
      return (form) => {
        switch (form) {
          case 'masu':
            return stem + (honorific ? 'い' : i) + 'ます'
          case 'te':
            return te
          case 'ta':
            return te.endsWith('て') ? te.slice(0, -1) + 'た' : te.slice(0, -1) + 'だ'
          case 'nai':
            return k === 'ある' ? 'ない' : stem + a + 'ない'
          case 'potential':
            return stem + e + 'る'
          case 'volitional':
            return stem + o + 'う'
          case 'imperative':
            return stem + (honorific ? 'い' : e)
          case 'ba':
            return stem + e + 'ば'
          case 'passive':
            return stem + a + 'れる'
          case 'causative':
            return stem + a + 'せる'
        }
        return null
      }
    }
    case 'ichidan': {
      if (!k.endsWith('る') || k.length < 2) return none
      const stem = k.slice(0, -1)
      return (form) => (form === 'imperative' && k === 'くれる' ? 'くれ' : stem + ichidanEndings[form])
    }
    case 'suru': {
      if (!k.endsWith('する')) return none
      const stem = k.slice(0, -2)
      return (form) => stem + suruTable[form]
    }
    case 'kuru': {
      if (!k.endsWith('くる')) return none
      const stem = k.slice(0, -2)
      return (form) => stem + kuruTable[form]
    }
    default:
      return none
  }
}

const isLowSurrogate = (s: string, i: number) => {
  const c = s.charCodeAt(i)
  return c >= 0xdc00 && c <= 0xdfff
}

/** The respelling of every form of one kanji/kana pair, the shared ending found once. */
function respeller(kanji: string, kana: string, cls: string | null | undefined): (formKana: string) => string | null {
  if (!kanji || kanji === kana) return () => null
  let shared = 0
  while (
    shared < kanji.length &&
    shared < kana.length &&
    kanji.charCodeAt(kanji.length - 1 - shared) === kana.charCodeAt(kana.length - 1 - shared)
  ) shared++
  // Never cut between the two halves of a character outside the BMP.
  while (shared > 0 && isLowSurrogate(kanji, kanji.length - shared)) shared--
  if (shared === 0) return () => null
  const k = kanji.slice(0, kanji.length - shared)
  const r = kana.slice(0, kana.length - shared)
  if (!k) return () => null
  const kuru = cls === 'kuru' && k.endsWith('来')
  return (formKana) => (kuru || formKana.startsWith(r) ? k + formKana.slice(r.length) : null)
}

/** Writes a conjugated kana form with the verb's kanji, or null when it cannot. */
export function respell(kanji: string, kana: string, cls: string | null | undefined, formKana: string): string | null {
  return respeller(kanji, kana, cls)(formKana)
}

export interface VerbInfo {
  word: Word
  cls: VerbClass
  kana: string
  kanji: string
  guessed: boolean
}

function lastChar(text: string): string {
  const chars = Array.from(text)
  return chars[chars.length - 1] ?? ''
}

function looksLikeNoun(written: string): boolean {
  const last = lastChar(written)
  if (!last) return false
  const c = last.codePointAt(0)!
  return isKanji(last) || (c >= 0x30a1 && c <= 0x30fa) || last === 'ー'
}

export function verbInfo(word: Word): VerbInfo | null {
  if (!isVerb(word)) return null
  let kana = kanaOf(word).trim()
  let written = writtenOf(word).trim()
  const kanaOnly = !hasKanji(written)
  const labels = Array.isArray(word.partOfSpeech) ? word.partOfSpeech : []
  let guess: VerbClass | null
  if (
    kana.endsWith('くる') &&
    (written.endsWith('来る') || labels.some((l) => typeof l === 'string' && (l.includes('カ変') || l.includes('カ變'))))
  ) {
    guess = 'kuru'
  } else if (
    looksLikeNoun(written) ||
    written.endsWith('する') ||
    (kanaOnly && labels.some((l) => typeof l === 'string' && (l.includes('サ変') || l.includes('サ變'))))
  ) {
    guess = 'suru'
  } else if (godanKanjiEndings.some((e) => written.endsWith(e))) {
    guess = 'godan'
  } else {
    // The kana cannot tell 着る from 切る: the lookalike list is only for kana-only entries.
    guess = guessVerbClass(kana, kanaOnly)
  }
  const cls = word.verbClass || guess
  if (!cls) return null
  if (cls === 'suru') {
    if (!kana.endsWith('する')) kana += 'する'
    if (!written.endsWith('する')) written += 'する'
  }
  if (conjugate(kana, cls, 'masu') === null) return null
  return { word, cls, kana, kanji: written, guessed: !word.verbClass }
}

export function verbInfos(word: Word): VerbInfo[] {
  if (!isVerb(word)) return []
  const written = Array.isArray(word.japanese) ? word.japanese : []
  const kana = Array.isArray(word.kana) ? word.kana : []
  const reading = Array.isArray(word.reading) ? word.reading : []
  const out: VerbInfo[] = []
  const seen = new Set<string>()
  let firstIsSuru = false
  written.forEach((w, i) => {
    if (typeof w !== 'string') return
    if (i > 0 && !w.endsWith('する') && looksLikeNoun(w) && !firstIsSuru) return
    const copy: Word = {
      ...word,
      japanese: [w],
      kana: [kana[i] || kana[0] || ''],
      reading: reading[i] !== undefined ? [reading[i]] : [],
      verbClass: i === 0 ? word.verbClass : null,
    }
    const info = verbInfo(copy)
    if (i === 0) firstIsSuru = info?.cls === 'suru'
    if (!info || seen.has(info.kanji)) return
    seen.add(info.kanji)
    out.push(info)
  })
  return out
}

export interface Cell {
  kana: string
  kanji: string | null
  name: string
}

export interface GridRow {
  label: string
  plain: Cell | null
  polite: Cell | null
}

export interface ConjugationTable {
  grid: GridRow[]
  forms: { label: string; cell: Cell | null }[]
}

const tableForms: FormKey[] = ['te', 'potential', 'passive', 'causative', 'volitional', 'imperative', 'ba']

function swapEnd(text: string | null, from: string, to: string): string | null {
  return text !== null && text.endsWith(from) ? text.slice(0, -from.length) + to : null
}

export function conjugationTable(info: VerbInfo): ConjugationTable {
  const spell = respeller(info.kanji, info.kana, info.cls)
  const cell = (kana: string | null, name: string): Cell | null => (kana === null ? null : { kana, kanji: spell(kana), name })
  const of = conjugator(info.kana, info.cls)
  const masu = of('masu')
  const nai = of('nai')
  return {
    grid: [
      { label: '現在肯定', plain: cell(info.kana, '辞書形'), polite: cell(masu, 'ます形') },
      { label: '現在否定', plain: cell(nai, 'ない形'), polite: cell(swapEnd(masu, 'ます', 'ません'), 'ません形') },
      { label: '過去肯定', plain: cell(of('ta'), 'た形'), polite: cell(swapEnd(masu, 'ます', 'ました'), 'ました形') },
      {
        label: '過去否定',
        plain: cell(swapEnd(nai, 'ない', 'なかった'), 'なかった形'),
        polite: cell(swapEnd(masu, 'ます', 'ませんでした'), 'ませんでした形'),
      },
    ],
    forms: tableForms.map((key) => ({ label: formLabel(key), cell: cell(of(key), formLabel(key)) })),
  }
}

export function cellText(cell: Cell): string {
  return cell.kanji || cell.kana
}

/** The distinct cells of a table, dictionary form left out; equal kana merge into the first. */
export function tableCells(table: ConjugationTable): Cell[] {
  const all: (Cell | null)[] = []
  table.grid.forEach((row, i) => {
    if (i > 0) all.push(row.plain)
    all.push(row.polite)
  })
  for (const f of table.forms) all.push(f.cell)
  const out: Cell[] = []
  const byKana = new Map<string, Cell>()
  for (const c of all) {
    if (!c) continue
    const first = byKana.get(c.kana)
    if (first) {
      first.name += '・' + c.name
    } else {
      const copy = { ...c }
      byKana.set(c.kana, copy)
      out.push(copy)
    }
  }
  return out
}
