// The cloud save: one document per account that merges the study data of
// every device, and the rules that merge two copies of it.
import { fieldWins, mergeProfiles } from './profile'
import type { ReviewCard } from './srs'
import { type Correction, type Snapshot, type StudyDay, type TalkRecord, isRecord, jsonCopy } from './studyData'
import { type Word, isLevel } from './word'

export const syncedMetaKeys = [
  'level',
  'levelAt',
  'plan',
  'profile',
  'currentScenario',
  'scenarios',
  'transcripts',
  'memories',
  'practiceStats',
  'talkReports',
  'aiReview',
] as const

export type SyncedMetaKey = (typeof syncedMetaKeys)[number]

export const saveCaps = { corrections: 50, talks: 30, talkReports: 200, scenarios: 12 } as const

export interface SaveData {
  version: 1
  days: Record<string, StudyDay>
  cards: Record<string, ReviewCard>
  corrections: Correction[]
  talks: TalkRecord[]
  meta: Partial<Record<SyncedMetaKey, unknown>>
  words: Word[]
  tombstones: string[]
}

type Obj = Record<string, unknown>

const isStr = (v: unknown): v is string => typeof v === 'string'
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
const count = (v: unknown): number => (typeof v === 'number' && Number.isInteger(v) ? v : 0)
const isStrings = (v: unknown): v is string[] => Array.isArray(v) && v.every(isStr)

/** The learner's own part of the lexicon: every entry edited here or made here. */
export function isLearnerWord(w: Word): boolean {
  return w.edited === true || !w.legacyId
}

function learnerWords(words: readonly unknown[]): Word[] {
  return words.filter((w): w is Word => isWord(w) && isLearnerWord(w))
}

/** The local document of a snapshot. */
export function saveOf(snap: Snapshot): SaveData {
  const meta: Partial<Record<SyncedMetaKey, unknown>> = {}
  for (const key of syncedMetaKeys) if (snap.meta[key] !== undefined) meta[key] = snap.meta[key]
  return jsonCopy({
    version: 1,
    days: snap.days,
    cards: snap.cards,
    corrections: snap.corrections,
    talks: snap.talks,
    meta,
    words: learnerWords(snap.words),
    tombstones: snap.tombstones,
  })
}

// ---- reading a copy that came from the server --------------------------------

function isWord(v: unknown): v is Word {
  if (!isRecord(v)) return false
  return (
    isStr(v.id) &&
    v.id !== '' &&
    isStr(v.level) &&
    isStr(v.chinese) &&
    isStr(v.category) &&
    isStrings(v.japanese) &&
    isStrings(v.kana) &&
    isStrings(v.reading) &&
    isStrings(v.partOfSpeech) &&
    Array.isArray(v.examples)
  )
}

function readDay(v: unknown): StudyDay | null {
  if (!isRecord(v)) return null
  return { items: count(v.items), right: count(v.right), talks: count(v.talks) }
}

function readCard(v: unknown): ReviewCard | null {
  if (!isRecord(v) || !isStr(v.due)) return null
  return {
    due: v.due,
    interval: isNum(v.interval) ? v.interval : 0,
    ease: isNum(v.ease) ? v.ease : 2.5,
    reps: count(v.reps),
    lapses: count(v.lapses),
    last: isStr(v.last) ? v.last : '',
  }
}

function readMap<T>(v: unknown, read: (x: unknown) => T | null): Record<string, T> {
  const out: Record<string, T> = {}
  if (!isRecord(v)) return out
  for (const [k, x] of Object.entries(v)) {
    const r = read(x)
    if (r !== null) out[k] = r
  }
  return out
}

function readList<T>(v: unknown, read: (x: unknown) => T | null): T[] {
  if (!Array.isArray(v)) return []
  const out: T[] = []
  for (const x of v) {
    const r = read(x)
    if (r !== null) out.push(r)
  }
  return out
}

const readCorrection = (v: unknown): Correction | null =>
  isRecord(v) && isStr(v.said) && isStr(v.better) && isNum(v.at) ? { said: v.said, better: v.better, at: v.at } : null
const readTalk = (v: unknown): TalkRecord | null =>
  isRecord(v) && isStr(v.title) && isNum(v.at) ? { title: v.title, at: v.at } : null

const withId = (v: unknown): Obj | null => (isRecord(v) && isStr(v.id) && v.id !== '' ? v : null)

function readStatDay(v: unknown): StatDay | null {
  if (!isRecord(v)) return null
  const rec = (x: unknown) => (isRecord(x) ? { ...x, n: count(x.n), ok: count(x.ok) } : null)
  return {
    ...v,
    modes: readMap(v.modes, rec),
    levels: readMap(v.levels, rec),
    last: readMap(v.last, (x) => (isNum(x) ? x : null)),
  }
}

// Each synced value as the owning store would read it; one of another shape is left out.
const metaReaders: Record<SyncedMetaKey, (v: unknown) => unknown> = {
  level: (v) => (isLevel(v) ? v : undefined),
  levelAt: (v) => (isNum(v) ? v : undefined),
  plan: (v) => (isRecord(v) && isStr(v.day) && isStrings(v.done) ? v : undefined),
  profile: (v) => (isRecord(v) ? v : undefined),
  currentScenario: (v) => (isStr(v) ? v : undefined),
  scenarios: (v) => (Array.isArray(v) ? readList(v, withId) : undefined),
  transcripts: (v) => (isRecord(v) ? readMap(v, (x) => (isRecord(x) ? x : null)) : undefined),
  memories: (v) => (isRecord(v) ? readMap(v, (x) => (isRecord(x) ? x : null)) : undefined),
  practiceStats: (v) => (isRecord(v) ? readMap(v, readStatDay) : undefined),
  talkReports: (v) => (Array.isArray(v) ? readList(v, (x) => (withId(x) && isNum((x as Obj).at) ? (x as Obj) : null)) : undefined),
  aiReview: (v) => (isRecord(v) && isNum(v.at) ? v : undefined),
}

/**
 * A document from the server in the shape the merge relies on: wrong-shaped
 * records are dropped and unreadable counts read as 0, so a damaged copy can
 * neither crash the merge nor pull a local counter down. Null when there is
 * no document at all.
 */
export function readSave(v: unknown): SaveData | null {
  if (!isRecord(v)) return null
  const meta: Partial<Record<SyncedMetaKey, unknown>> = {}
  const m = isRecord(v.meta) ? v.meta : {}
  for (const key of syncedMetaKeys) {
    if (m[key] === undefined) continue
    const read = metaReaders[key](m[key])
    if (read !== undefined) meta[key] = read
  }
  const seen = new Set<string>()
  const words = readList(v.words, (w) => (isWord(w) && !seen.has(w.id) ? (seen.add(w.id), w) : null))
  return jsonCopy({
    version: 1,
    days: readMap(v.days, readDay),
    cards: readMap(v.cards, readCard),
    corrections: readList(v.corrections, readCorrection),
    talks: readList(v.talks, readTalk),
    meta,
    words,
    tombstones: [...new Set(readList(v.tombstones, (t) => (isStr(t) ? t : null)))],
  })
}

// ---- merging -----------------------------------------------------------------

interface StatRecord {
  n: number
  ok: number
}

interface StatDay {
  modes: Record<string, StatRecord>
  levels: Record<string, StatRecord>
  last: Record<string, number>
}

function mergeDays(l: Record<string, StudyDay>, r: Record<string, StudyDay>): Record<string, StudyDay> {
  const out: Record<string, StudyDay> = { ...r, ...l }
  for (const [day, a] of Object.entries(l)) {
    const b = r[day]
    if (!b) continue
    out[day] = { items: Math.max(a.items, b.items), right: Math.max(a.right, b.right), talks: Math.max(a.talks, b.talks) }
  }
  return out
}

function mergeCards(l: Record<string, ReviewCard>, r: Record<string, ReviewCard>): Record<string, ReviewCard> {
  const out: Record<string, ReviewCard> = { ...r, ...l }
  for (const [id, a] of Object.entries(l)) {
    const b = r[id]
    if (!b) continue
    const la = String(a.last ?? '')
    const lb = String(b.last ?? '')
    const serverWins = lb > la || (lb === la && count(b.reps) > count(a.reps))
    out[id] = serverWins ? b : a
  }
  return out
}

/** Local entries first, the first of each identity kept, newest first, capped. */
function mergeByIdentity<T extends { at: number }>(l: T[], r: T[], identity: (x: T) => string, cap: number): T[] {
  const seen = new Set<string>()
  const out: T[] = []
  for (const x of [...l, ...r]) {
    const key = identity(x)
    if (seen.has(key)) continue
    seen.add(key)
    out.push(x)
  }
  return out.sort((a, b) => b.at - a.at).slice(0, cap)
}

function byNewId(l: unknown, r: unknown): Obj[] {
  const seen = new Set<string>()
  const out: Obj[] = []
  for (const x of [...(Array.isArray(l) ? l : []), ...(Array.isArray(r) ? r : [])]) {
    if (!isRecord(x) || !isStr(x.id) || seen.has(x.id)) continue
    seen.add(x.id)
    out.push(x)
  }
  return out
}

const asObj = (v: unknown): Obj => (isRecord(v) ? v : {})

function mergeTranscripts(l: unknown, r: unknown): Obj {
  const a = asObj(l)
  const b = asObj(r)
  const out: Obj = { ...b, ...a }
  for (const id of Object.keys(a)) {
    if (b[id] !== undefined && JSON.stringify(b[id]).length > JSON.stringify(a[id]).length) out[id] = b[id]
  }
  return out
}

function mergeStatRecords(a: Record<string, StatRecord>, b: Record<string, StatRecord>): Record<string, StatRecord> {
  const out = { ...b, ...a }
  for (const k of Object.keys(a)) if (b[k] && count(b[k].n) > count(a[k].n)) out[k] = b[k]
  return out
}

function mergePracticeStats(l: unknown, r: unknown): Obj {
  const a = asObj(l)
  const b = asObj(r)
  const out: Obj = { ...b, ...a }
  for (const day of Object.keys(a)) {
    if (b[day] === undefined) continue
    const x = readStatDay(a[day])
    const y = readStatDay(b[day])
    if (!x || !y) continue
    const last: Record<string, number> = { ...y.last, ...x.last }
    for (const k of Object.keys(x.last)) if (y.last[k] !== undefined && y.last[k] > x.last[k]) last[k] = y.last[k]
    out[day] = { modes: mergeStatRecords(x.modes, y.modes), levels: mergeStatRecords(x.levels, y.levels), last }
  }
  return out
}

function mergeMeta(l: SaveData['meta'], r: SaveData['meta']): SaveData['meta'] {
  const out: SaveData['meta'] = { ...r }
  for (const key of syncedMetaKeys) if (l[key] !== undefined) out[key] = l[key]
  const both = (key: SyncedMetaKey) => l[key] !== undefined && r[key] !== undefined
  const either = (key: SyncedMetaKey) => l[key] !== undefined || r[key] !== undefined

  if (both('profile')) out.profile = mergeProfiles(l.profile, r.profile)
  if (both('level')) {
    const localAt = isNum(l.levelAt) ? l.levelAt : undefined
    const serverAt = isNum(r.levelAt) ? r.levelAt : undefined
    const localWins = fieldWins(l.level, r.level, localAt, serverAt, 'N5')
    out.level = localWins ? l.level : r.level
    const at = localWins ? localAt : serverAt
    if (at === undefined) delete out.levelAt
    else out.levelAt = at
  }
  if (either('scenarios')) out.scenarios = byNewId(l.scenarios, r.scenarios).slice(0, saveCaps.scenarios)
  if (either('transcripts')) out.transcripts = mergeTranscripts(l.transcripts, r.transcripts)
  if (either('memories')) out.memories = { ...asObj(r.memories), ...asObj(l.memories) }
  if (either('practiceStats')) out.practiceStats = mergePracticeStats(l.practiceStats, r.practiceStats)
  if (either('talkReports')) {
    out.talkReports = byNewId(l.talkReports, r.talkReports)
      .sort((a, b) => (isNum(b.at) ? b.at : 0) - (isNum(a.at) ? a.at : 0))
      .slice(0, saveCaps.talkReports)
  }
  if (both('aiReview')) {
    const a = asObj(l.aiReview)
    const b = asObj(r.aiReview)
    out.aiReview = isNum(b.at) && (!isNum(a.at) || b.at > a.at) ? r.aiReview : l.aiReview
  }
  // Keep the declared order of the keys.
  const ordered: SaveData['meta'] = {}
  for (const key of syncedMetaKeys) if (out[key] !== undefined) ordered[key] = out[key]
  return ordered
}

/**
 * Merges the local document with the server's copy; the server's copy is read
 * leniently first. Without a server copy the local document stands as it is.
 */
export function mergeSave(local: SaveData, server: unknown): SaveData {
  const r = readSave(server)
  if (!r) return local
  const localIds = new Set(local.words.map((w) => w.id))
  return {
    version: 1,
    days: mergeDays(local.days, r.days),
    cards: mergeCards(local.cards, r.cards),
    corrections: mergeByIdentity(
      local.corrections,
      r.corrections,
      (c) => [c.said, c.better, c.at].join('\n'),
      saveCaps.corrections,
    ),
    talks: mergeByIdentity(local.talks, r.talks, (t) => [t.title, t.at].join('\n'), saveCaps.talks),
    meta: mergeMeta(local.meta, r.meta),
    words: [...local.words, ...r.words.filter((w) => !localIds.has(w.id))],
    tombstones: [...new Set([...local.tombstones, ...r.tombstones])],
  }
}
