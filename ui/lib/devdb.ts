// The study database of a page opened in a plain browser (development): the
// whole record as one JSON text in local storage.
import type { HistoryDoc, Snapshot, WordDoc, Write } from './studyData'
import { isRecord } from './studyData'

export const DEV_DB_KEY = 'tv.devdb.v1'

export interface StudyDb {
  snapshot(): Promise<Snapshot>
  write(writes: readonly Write[]): Promise<void>
  backup(name: string, content: string): Promise<string>
}

interface DevWord {
  word: WordDoc
  deleted: boolean
  ord: number
}

// the snapshot's records, with the words keyed and their deletion kept in place
type DevState = Omit<Snapshot, 'words' | 'tombstones'> & { words: Record<string, DevWord> }

const emptyState = (): DevState => ({ words: {}, history: [], days: {}, cards: {}, corrections: [], talks: [], meta: {} })

const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T

function readState(): DevState {
  try {
    const text = localStorage.getItem(DEV_DB_KEY)
    const stored: unknown = text ? JSON.parse(text) : null
    if (isRecord(stored)) return { ...emptyState(), ...stored } as DevState
  } catch {
    // unreadable text: start empty
  }
  return emptyState()
}

const timeOf = (e: HistoryDoc) => (typeof e.at === 'number' ? e.at : 0)

function apply(s: DevState, op: Write): void {
  switch (op.kind) {
    case 'putWords': {
      let low = Object.values(s.words).reduce((m, w) => Math.min(m, w.ord), 0)
      op.words.forEach((word, i) => {
        const old = s.words[word.id]
        const ord = op.reorder ? i : old ? old.ord : --low
        s.words[word.id] = { word, deleted: false, ord }
      })
      break
    }
    case 'setDeleted':
      for (const id of op.ids) if (s.words[id]) s.words[id].deleted = op.deleted
      break
    case 'putHistory':
      s.history = [op.entry, ...s.history.filter((e) => e.id !== op.entry.id)]
      s.history.sort((a, b) => timeOf(b) - timeOf(a))
      s.history = s.history.slice(0, 50)
      break
    case 'putDay':
      s.days[op.day] = { items: op.items, right: op.right, talks: op.talks }
      break
    case 'putCard':
      s.cards[op.wordId] = op.card
      break
    case 'addCorrection':
      s.corrections = [{ said: op.said, better: op.better, at: op.at }, ...s.corrections].slice(0, 50)
      break
    case 'addTalk':
      s.talks = [{ title: op.title, at: op.at }, ...s.talks].slice(0, 30)
      break
    case 'setMeta':
      s.meta[op.key] = op.value
      break
    case 'replaceLexicon': {
      s.words = {}
      op.words.forEach((word, i) => (s.words[word.id] = { word, deleted: false, ord: i }))
      for (const t of op.tombstones) {
        if (s.words[t] && !s.words[t].deleted) continue
        s.words[t] = { word: { id: t, legacyId: t, level: 'N5', tombstone: true } as WordDoc, deleted: true, ord: 0 }
      }
      s.cards = op.cards
      if (op.clearHistory) s.history = []
      break
    }
    case 'replaceStudy':
      s.days = op.days
      s.cards = op.cards
      s.corrections = [...op.corrections]
      s.talks = [...op.talks]
      break
    default: {
      // Unknown kinds are kept as named documents.
      const o = op as unknown as { key: string; value: unknown }
      s.meta[o.key] = o.value
    }
  }
}

export function browserStudyDb(): StudyDb {
  let state = readState()
  return {
    async snapshot() {
      const live = Object.values(state.words).filter((w) => !w.deleted)
      live.sort((a, b) => a.ord - b.ord)
      const tombstones = Object.values(state.words)
        .filter((w) => w.deleted && typeof w.word.legacyId === 'string' && w.word.legacyId !== '')
        .map((w) => w.word.legacyId as string)
      const history = [...state.history].sort((a, b) => timeOf(b) - timeOf(a))
      return copy({
        words: live.map((w) => w.word),
        tombstones,
        history,
        days: state.days,
        cards: state.cards,
        corrections: state.corrections,
        talks: state.talks,
        meta: state.meta,
      })
    },
    async write(writes) {
      const next = copy(state)
      for (const op of copy(writes)) apply(next, op)
      // Stored first: a full storage leaves the old state and fails the batch.
      localStorage.setItem(DEV_DB_KEY, JSON.stringify(next))
      state = next
    },
    async backup() {
      return 'localStorage'
    },
  }
}
