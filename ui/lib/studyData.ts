// Shapes of the study record as it crosses to the database, and the check that
// keeps a malformed write from reaching it.
import type { ReviewCard } from './srs'

/** The members of a lexicon entry the database indexes; the rest travels as is. */
export interface WordDoc {
  id: string
  level: string
  legacyId?: unknown
}

export interface HistoryDoc {
  id: string
  at?: number
}

export interface StudyDay {
  items: number
  right: number
  talks: number
}

export interface Correction {
  said: string
  better: string
  at: number
}

export interface TalkRecord {
  title: string
  at: number
}

export type Write =
  | { kind: 'putWords'; words: readonly WordDoc[]; reorder?: boolean }
  | { kind: 'setDeleted'; ids: readonly string[]; deleted: boolean }
  | { kind: 'putHistory'; entry: HistoryDoc }
  | { kind: 'putDay'; day: string; items: number; right: number; talks: number }
  | { kind: 'putCard'; wordId: string; card: ReviewCard }
  | { kind: 'addCorrection'; said: string; better: string; at: number }
  | { kind: 'addTalk'; title: string; at: number }
  | { kind: 'setMeta'; key: string; value: unknown }
  | {
      kind: 'replaceLexicon'
      words: readonly WordDoc[]
      tombstones: readonly string[]
      cards: Record<string, ReviewCard>
      clearHistory?: boolean
    }
  | {
      kind: 'replaceStudy'
      days: Record<string, StudyDay>
      cards: Record<string, ReviewCard>
      corrections: readonly Correction[]
      talks: readonly TalkRecord[]
    }

export type WriteKind = Write['kind']

export interface Snapshot {
  words: WordDoc[]
  tombstones: string[]
  history: HistoryDoc[]
  days: Record<string, StudyDay>
  cards: Record<string, ReviewCard>
  corrections: Correction[]
  talks: TalkRecord[]
  meta: Record<string, unknown>
}

export function emptySnapshot(): Snapshot {
  return { words: [], tombstones: [], history: [], days: {}, cards: {}, corrections: [], talks: [], meta: {} }
}

type Obj = Record<string, unknown>

export const isRecord = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v)

// Whole JSON numbers in the signed 64-bit range, as the database reads them.
const isInt = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && Math.abs(v) < 2 ** 63

const missing = (name: string) => '資料缺少欄位 ' + name
const badType = (name: string) => '資料欄位格式不對 ' + name

type Check = (v: unknown) => boolean
const str: Check = (v) => typeof v === 'string'
const bool: Check = (v) => typeof v === 'boolean'
const obj: Check = isRecord
const int: Check = isInt
const arr: Check = Array.isArray

// A member that JSON would drop (undefined) is missing; null is a wrong type.
function member(o: Obj, name: string, check: Check, optional = false): string | null {
  const v = o[name]
  if (v === undefined) return optional ? null : missing(name)
  return check(v) ? null : badType(name)
}

function members(o: Obj, spec: [string, Check][]): string | null {
  for (const [name, check] of spec) {
    const p = member(o, name, check)
    if (p) return p
  }
  return null
}

function eachOf(list: unknown[], check: (v: unknown) => string | null): string | null {
  for (const v of list) {
    const p = check(v)
    if (p) return p
  }
  return null
}

// The few members the database reads inside the documents must hold up too,
// or the whole batch fails there.
const wordDoc = (v: unknown) => (isRecord(v) ? members(v, [['id', str], ['level', str]]) : badType('words'))
const cardDoc = (v: unknown) => (isRecord(v) ? member(v, 'due', str) : badType('cards'))
const cardMap = (v: Obj) => eachOf(Object.values(v), cardDoc)

/** Why the database would refuse this operation, or null when it is sound. */
export function writeProblem(op: unknown): string | null {
  if (!isRecord(op)) return badType('kind')
  const kind = op.kind
  if (kind === undefined) return missing('kind')
  let p: string | null
  switch (kind) {
    case 'putWords':
      return member(op, 'words', arr) ?? member(op, 'reorder', bool, true) ?? eachOf(op.words as unknown[], wordDoc)
    case 'setDeleted':
      return (
        members(op, [['ids', arr], ['deleted', bool]]) ??
        eachOf(op.ids as unknown[], (v) => (str(v) ? null : badType('ids')))
      )
    case 'putHistory':
      return member(op, 'entry', obj) ?? member(op.entry as Obj, 'id', str)
    case 'putDay':
      return members(op, [['day', str], ['items', int], ['right', int], ['talks', int]])
    case 'putCard':
      return members(op, [['wordId', str], ['card', obj]]) ?? cardDoc(op.card)
    case 'addCorrection':
      return members(op, [['said', str], ['better', str], ['at', int]])
    case 'addTalk':
      return members(op, [['title', str], ['at', int]])
    case 'setMeta':
      return op.value === undefined ? missing('value') : member(op, 'key', str)
    case 'replaceLexicon':
      p = members(op, [['words', arr], ['tombstones', arr], ['cards', obj]]) ?? member(op, 'clearHistory', bool, true)
      return (
        p ??
        eachOf(op.words as unknown[], wordDoc) ??
        eachOf(op.tombstones as unknown[], (v) => (str(v) ? null : badType('tombstones'))) ??
        cardMap(op.cards as Obj)
      )
    case 'replaceStudy':
      p = members(op, [['days', obj], ['cards', obj], ['corrections', arr], ['talks', arr]])
      return (
        p ??
        eachOf(Object.values(op.days as Obj), (v) => (isRecord(v) ? null : badType('days'))) ??
        cardMap(op.cards as Obj) ??
        eachOf(op.corrections as unknown[], (v) =>
          isRecord(v) ? members(v, [['said', str], ['better', str]]) : badType('corrections'),
        ) ??
        eachOf(op.talks as unknown[], (v) => (isRecord(v) ? member(v, 'title', str) : badType('talks')))
      )
    default:
      return '不明的寫入種類 ' + String(kind)
  }
}

/** A plain copy of a JSON document, also of reactive state (which cannot be structured-cloned). */
export const jsonCopy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T
