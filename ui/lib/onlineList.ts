// The public online word list: its entries, how they become lexicon entries,
// and the merge that brings the learner's lexicon up to date without losing
// their own additions, edits, deletions or review progress.
import { canonicalJson } from './canonical'
import type { ReviewCard } from './srs'
import { type Example, type VerbClass, type Word, formWordTag, isFormWord, kanaOf, verbClasses, writtenOf } from './word'

export const dictSchemaVersion = 2

export interface ServerExample {
  ja: string
  zh: string
}

export interface ServerForm {
  written: string
  kana: string
  romaji: string
  types: string[]
  zh: string
  level: string
  legacyIds: string[]
  examples: ServerExample[]
}

export interface ServerWord {
  _id: string
  revision: unknown
  level: string
  levels: string[]
  meanings: string[]
  readings: string[]
  romaji: string[]
  pos: string[]
  posRaw: string[]
  verbClass: VerbClass | null
  categories: string[]
  related: unknown[]
  suruVerb: unknown
  suruNoun: unknown
  examples: ServerExample[]
  forms?: ServerForm[]
  legacyIds?: string[]
}

/** Form names of the lexicon and their keys on the server. */
export const formKeys: Record<string, string> = {
  ます形: 'masu', ない形: 'nai', ません形: 'masen', た形: 'ta', ました形: 'mashita', なかった形: 'nakatta',
  ませんでした形: 'masendeshita', て形: 'te', 可能形: 'potential', 受身形: 'passive', 使役形: 'causative',
  意向形: 'volitional', 命令形: 'imperative', ば形: 'ba',
}

const formNameOfKey = new Map(Object.entries(formKeys).map(([name, key]) => [key, name]))

/** Part-of-speech labels the upload knows, and their server codes. */
export const posCodes: Record<string, string[]> = {
  名詞: ['noun'], 行為名詞: ['noun'],
  代名詞: ['pronoun'],
  數詞: ['numeral'],
  動詞: ['verb'], 五段動詞: ['verb'], '動詞(五段)': ['verb'], 下一段動詞: ['verb'], 上一段動詞: ['verb'],
  一段動詞: ['verb'], '動詞(一段)': ['verb'], '動詞(不規則)': ['verb'], 複合動詞: ['verb'],
  '五段/自他動詞': ['verb', 'transitive', 'intransitive'],
  サ変動詞: ['verb', 'suru'], サ變動詞: ['verb', 'suru'], '動詞(サ変)': ['verb', 'suru'],
  '名詞＋する': ['noun', 'verb', 'suru'],
  '名詞＋する／自他動詞': ['noun', 'verb', 'suru', 'transitive', 'intransitive'],
  他動詞: ['verb', 'transitive'], '動詞（他動詞）': ['verb', 'transitive'],
  自動詞: ['verb', 'intransitive'],
  い形容詞: ['i-adj'], 形容詞: ['i-adj'], イ形容詞: ['i-adj'],
  な形容詞: ['na-adj'], ナ形容詞: ['na-adj'], 形容動詞: ['na-adj'],
  '形容動詞・副詞': ['na-adj', 'adverb'],
  副詞: ['adverb'],
  接續詞: ['conjunction'], 接続詞: ['conjunction'],
  連體詞: ['adnominal'], 連体詞: ['adnominal'],
  感嘆詞: ['interjection'],
  助詞: ['particle'],
  接尾詞: ['suffix'],
  片語: ['phrase'], 慣用句: ['phrase'], 連語: ['phrase'],
}

/** Fields compared between a local and an online entry, with their labels. */
export const diffLabels: [keyof Word, string][] = [
  ['japanese', '單字'], ['kana', '假名'], ['reading', '羅馬字'], ['chinese', '中文'], ['level', '等級'],
  ['partOfSpeech', '詞性'], ['category', '分類'], ['verbClass', '動詞分類'], ['examples', '例句'],
]

export interface MergeResult {
  words: Word[]
  cards: Record<string, ReviewCard>
  added: number
  updated: number
  kept: number
  removed: number
  deduped: number
  /** Online entries left out because an earlier one had the same id. */
  duplicates: number
  cardsMoved: boolean
}

export interface FirstImportResult extends MergeResult {
  unmapped: number
  /** The learner's deletions under the online ids they now stand for. */
  tombstones: string[]
}

// The list comes from outside: read it field by field, never trusting a shape.
const text = (v: unknown): string => (typeof v === 'string' ? v : '')
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : [])
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : [])
const record = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {}

function examplesOf(v: unknown): Example[] {
  return list(v).map((e) => ({ japanese: text(record(e).ja), chinese: text(record(e).zh) }))
}

function verbClassOf(v: unknown): VerbClass | null {
  return verbClasses.includes(v as VerbClass) ? (v as VerbClass) : null
}

/** The id of a form word from the online list. */
export function formWordId(entryId: string, written: string, kana: string): string {
  return [entryId, written, kana].join('|')
}

export function serverToWords(w: ServerWord): Word[] {
  const id = text(w?._id)
  if (!id) return []
  const category = texts(w.categories)[0] ?? ''
  const main: Word = {
    id,
    legacyId: id,
    level: text(w.level),
    chinese: texts(w.meanings).join('／'),
    japanese: [id],
    kana: texts(w.readings),
    reading: texts(w.romaji),
    partOfSpeech: texts(w.posRaw),
    category,
    examples: examplesOf(w.examples),
    verbClass: verbClassOf(w.verbClass),
    edited: false,
  }
  const forms = list(w.forms).map((raw): Word => {
    const f = record(raw)
    const fid = formWordId(id, text(f.written), text(f.kana))
    return {
      id: fid,
      legacyId: fid,
      level: text(f.level),
      chinese: text(f.zh),
      japanese: [text(f.written)],
      kana: [text(f.kana)],
      reading: [text(f.romaji)],
      partOfSpeech: [formWordTag, texts(f.types).map((t) => formNameOfKey.get(t) ?? t).join('・')],
      category,
      examples: examplesOf(f.examples),
      verbClass: null,
      edited: false,
    }
  })
  return [main, ...forms]
}

export function flattenServerWords(list: ServerWord[]): Word[] {
  return list.flatMap(serverToWords)
}

const plainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) && typeof (v as { toJSON?: unknown }).toJSON !== 'function'

/**
 * True when both values have the same `canonicalJson` text; walks the values
 * instead of writing them out, which a merge of tens of thousands needs.
 */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return false
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], b[i])) return false
    return true
  }
  if (plainObject(a) && plainObject(b)) {
    const keys = Object.keys(a)
    if (keys.length !== Object.keys(b).length) return false
    for (const k of keys) if (!Object.prototype.hasOwnProperty.call(b, k) || !sameJson(a[k], b[k])) return false
    return true
  }
  return canonicalJson(a) === canonicalJson(b)
}

export function fieldDiff(a: Word, b: Word): string[] {
  // Stored entries come back with their keys sorted: compare by content only.
  return diffLabels.filter(([f]) => !sameJson(a[f], b[f])).map(([, label]) => label)
}

export function sameEntry(a: Word, b: Word): boolean {
  return fieldDiff(a, b).length === 0
}

export function examplesForServer(word: Word): ServerExample[] {
  return (Array.isArray(word.examples) ? word.examples : [])
    .filter((e) => text(e?.japanese).trim() && text(e?.chinese).trim())
    .map((e) => ({ ja: e.japanese, zh: e.chinese }))
}

function dedupeKey(w: Word): string | null {
  const written = writtenOf(w)
  const kana = kanaOf(w)
  // Entries without any written form or kana have nothing to be a duplicate of.
  if (!written && !kana) return null
  return (isFormWord(w) ? 'form' : 'word') + ':' + written + ':' + kana
}

/** A deep copy of an entry, faster than a trip through JSON text on long lists. */
export function copyWord(w: Word): Word {
  const arr = (v: unknown) => (Array.isArray(v) ? [...v] : v)
  return {
    ...w,
    japanese: arr(w.japanese),
    kana: arr(w.kana),
    reading: arr(w.reading),
    partOfSpeech: arr(w.partOfSpeech),
    examples: Array.isArray(w.examples) ? w.examples.map((e) => ({ ...e })) : w.examples,
  } as Word
}

/** Puts a card under a new id; the later `last` wins, a tie keeps the card already there. */
function moveCard(cards: Record<string, ReviewCard>, from: string, to: string): boolean {
  const card = cards[from]
  if (!card || from === to) return false
  delete cards[from]
  const there = cards[to]
  if (!there || String(card.last ?? '') > String(there.last ?? '')) cards[to] = card
  return true
}

function splitSenses(chinese: string): string[] {
  return chinese.split('／').map((s) => s.trim()).filter(Boolean)
}

// Folds a duplicate into its target: new examples and senses are appended.
function absorb(target: Word, dup: Word): void {
  let changed = false
  const examples = Array.isArray(target.examples) ? target.examples : (target.examples = [])
  const have = new Set(examples.map((e) => e.japanese))
  for (const e of Array.isArray(dup.examples) ? dup.examples : []) {
    if (e && typeof e.japanese === 'string' && e.japanese && !have.has(e.japanese)) {
      examples.push({ ...e })
      have.add(e.japanese)
      changed = true
    }
  }
  const senses = splitSenses(text(target.chinese))
  for (const s of splitSenses(text(dup.chinese))) {
    if (!senses.includes(s)) {
      senses.push(s)
      changed = true
    }
  }
  if (changed) {
    target.chinese = senses.join('／')
    target.edited = true
  }
}

export function mergeOnlineList(
  local: Word[],
  tombstones: readonly string[],
  online: Word[],
  cards: Record<string, ReviewCard>,
): MergeResult {
  const out: MergeResult = {
    words: [], cards: { ...cards }, added: 0, updated: 0, kept: 0, removed: 0, deduped: 0, duplicates: 0, cardsMoved: false,
  }
  const dead = new Set(tombstones)
  const localById = new Map<string, Word>()
  for (const w of local) if (!localById.has(w.id)) localById.set(w.id, w)

  // One id, one entry: a repeated id would make the whole replacement fail.
  const seen = new Set<string>()
  const onlinePart: Word[] = []
  for (const o of online) {
    if (seen.has(o.id)) {
      out.duplicates++
      continue
    }
    seen.add(o.id)
    if (dead.has(o.id)) continue
    const mine = localById.get(o.id)
    if (!mine) {
      onlinePart.push(copyWord(o))
      out.added++
    } else if (mine.edited && !sameEntry(mine, o)) {
      onlinePart.push(copyWord(mine))
      out.kept++
    } else {
      if (!sameEntry(mine, o)) out.updated++
      onlinePart.push(copyWord(o))
    }
  }
  const onlineIds = new Set(onlinePart.map((w) => w.id))

  const targets = new Map<string, Word>()
  for (const w of onlinePart) {
    const key = dedupeKey(w)
    if (key) targets.set(key, w)
  }

  const localPart: Word[] = []
  const localTargets = new Map<string, Word>()
  for (const w of local) {
    if (onlineIds.has(w.id)) continue
    let entry = w
    if (entry.legacyId) {
      if (!entry.edited) {
        out.removed++
        if (out.cards[entry.id]) {
          delete out.cards[entry.id]
          out.cardsMoved = true
        }
        continue
      }
      entry = { ...entry, legacyId: null }
    }
    const key = dedupeKey(entry)
    const target = key ? (targets.get(key) ?? localTargets.get(key)) : undefined
    if (target) {
      absorb(target, entry)
      if (moveCard(out.cards, entry.id, target.id)) out.cardsMoved = true
      out.deduped++
      continue
    }
    const kept = copyWord(entry)
    localPart.push(kept)
    if (key) localTargets.set(key, kept)
  }

  out.words = [...localPart, ...onlinePart]
  return out
}

export function firstImport(
  local: Word[],
  server: ServerWord[],
  cards: Record<string, ReviewCard>,
  tombstones: readonly string[] = [],
): FirstImportResult {
  const newId = new Map<string, string>()
  const mapOld = (old: unknown, id: string) => {
    if (typeof old === 'string' && !newId.has(old)) newId.set(old, id)
  }
  for (const w of server) {
    const id = text(w?._id)
    if (!id) continue
    for (const old of list(w.legacyIds)) mapOld(old, id)
    for (const raw of list(w.forms)) {
      const f = record(raw)
      const fid = formWordId(id, text(f.written), text(f.kana))
      for (const old of list(f.legacyIds)) mapOld(old, fid)
    }
  }
  const mapped = (w: Word) => (w.legacyId ? newId.get(w.legacyId) : undefined) ?? newId.get(w.id)

  const newCards: Record<string, ReviewCard> = { ...cards }
  let moved = false
  const kept: Word[] = []
  // The learner's own entries keep their ids; an edited online entry yields to them.
  const keptIds = new Set(local.filter((w) => mapped(w) === undefined).map((w) => w.id))
  let unmapped = 0
  for (const w of local) {
    const to = mapped(w)
    if (to === undefined) {
      kept.push({ ...copyWord(w), legacyId: null, edited: true })
      unmapped++
      continue
    }
    if (moveCard(newCards, w.id, to)) moved = true
    // The learner's own version of an online entry outlives the import.
    if (w.edited && !keptIds.has(to)) {
      kept.push({ ...copyWord(w), id: to, legacyId: to, edited: true })
      keptIds.add(to)
    }
  }
  const localIds = new Set(local.map((w) => w.id))
  for (const id of Object.keys(cards)) {
    const to = newId.get(id)
    if (!localIds.has(id) && to !== undefined && moveCard(newCards, id, to)) moved = true
  }

  const dead = [...new Set(tombstones.map((t) => newId.get(t) ?? t))]
  const result = mergeOnlineList(kept, dead, flattenServerWords(server), newCards)
  return {
    ...result,
    cardsMoved: result.cardsMoved || moved,
    unmapped,
    added: result.words.length - unmapped,
    tombstones: dead,
  }
}
