// The records of earlier versions, kept in local storage, turned into one
// batch for the study database. Whatever cannot be written is left out here;
// the raw texts go to a backup file first, so nothing is lost.
import type { ReviewCard } from './srs'
import type { Write, WordDoc } from './studyData'
import { isRecord } from './studyData'

export const LEGACY_LEXICON_KEY = 'tv.lexicon.v1'
export const LEGACY_STUDY_KEY = 'tv.study.v1'

function parseRecord(text: string | null): Record<string, unknown> | null {
  if (text === null) return null
  try {
    const v: unknown = JSON.parse(text)
    return isRecord(v) ? v : {}
  } catch {
    return {}
  }
}

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : [])
const map = (v: unknown): Record<string, unknown> => (isRecord(v) ? v : {})
const count = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : 0)
// An old entry without a usable time sorts as the oldest.
function time(v: unknown): number {
  const t = typeof v === 'number' ? Math.round(v) : 0
  return Number.isSafeInteger(t) ? t : 0
}

function meta(ops: Write[], rec: Record<string, unknown>, key: string) {
  if (rec[key] !== undefined) ops.push({ kind: 'setMeta', key, value: rec[key] })
}

/** The operations that carry both legacy records into the study database, in order. */
export function legacyWrites(lexiconText: string | null, studyText: string | null): Write[] {
  const ops: Write[] = []
  const lex = parseRecord(lexiconText)
  if (lex) {
    const words = list(lex.words).filter(
      (w): w is WordDoc => isRecord(w) && typeof w.id === 'string' && typeof w.level === 'string',
    )
    ops.push({ kind: 'putWords', words, reorder: true })
    // A placeholder must never replace a live word that happens to share the id.
    const live = new Set(words.map((w) => w.id))
    const deleted = [...new Set(list(lex.deleted).filter((id): id is string => typeof id === 'string' && !live.has(id)))]
    if (deleted.length) {
      const placeholders = deleted.map((id) => ({ id, legacyId: id, level: 'N5', tombstone: true }))
      ops.push({ kind: 'putWords', words: placeholders }, { kind: 'setDeleted', ids: deleted, deleted: true })
    }
    const history = list(lex.history).filter((e) => isRecord(e) && typeof e.id === 'string')
    for (const entry of history.slice(0, 50)) ops.push({ kind: 'putHistory', entry: entry as { id: string } })
    meta(ops, lex, 'normalizedFields')
    meta(ops, lex, 'importedAt')
  }
  const study = parseRecord(studyText)
  if (study) {
    for (const [day, v] of Object.entries(map(study.days))) {
      const d = map(v)
      ops.push({ kind: 'putDay', day, items: count(d.items), right: count(d.right), talks: count(d.talks) })
    }
    for (const [wordId, card] of Object.entries(map(study.cards))) {
      if (isRecord(card) && typeof card.due === 'string') ops.push({ kind: 'putCard', wordId, card: card as unknown as ReviewCard })
    }
    const corrections = list(study.corrections).filter(
      (c): c is Record<string, unknown> => isRecord(c) && typeof c.said === 'string' && typeof c.better === 'string',
    )
    for (const c of corrections.reverse()) {
      ops.push({ kind: 'addCorrection', said: c.said as string, better: c.better as string, at: time(c.at) })
    }
    const talks = list(study.talks).filter(
      (t): t is Record<string, unknown> => isRecord(t) && typeof t.title === 'string',
    )
    for (const t of talks.reverse()) ops.push({ kind: 'addTalk', title: t.title as string, at: time(t.at) })
    meta(ops, study, 'plan')
    meta(ops, study, 'level')
  }
  return ops
}
