// dueIds, recordAnswer and the due count over a large review set (V8 under vitest; the same
// work runs in Chromium through bench/study_web_bench.mjs).
import { createPinia, setActivePinia } from 'pinia'
import { bench, describe, vi } from 'vitest'
import { addDays, localDate } from '../lib/dates'
import type { ReviewCard } from '../lib/srs'
import { useDueCount } from '../lib/due'
import { useLexiconStore } from '../stores/lexicon'
import { useStudyStore } from '../stores/study'
import { word } from '../testing/wordFixture'

const CARDS = 20_000
const today = localDate()

function cards(): Record<string, ReviewCard> {
  const out: Record<string, ReviewCard> = {}
  for (let i = 0; i < CARDS; i++) {
    const due = addDays(today, (i * 7919) % 400 - 200) // about half due, dues spread out
    out['w' + i] = { due, interval: 3, ease: 2.5, reps: 2, lapses: 0, last: addDays(due, -3) }
  }
  return out
}

// One entry per card, so the due count joins the two.
const words = () => Array.from({ length: CARDS }, (_, i) => word({ id: 'w' + i, japanese: ['字' + i] }))

vi.mock('../lib/native', () => ({
  inApp: () => true,
  invoke: async (command: string) =>
    command === 'db_snapshot'
      ? { words: words(), tombstones: [], history: [], days: {}, cards: cards(), corrections: [], talks: [], meta: { dictSchema: 2 } }
      : null,
}))

setActivePinia(createPinia())
const study = useStudyStore()
const lexicon = useLexiconStore()
await Promise.all([study.load(), lexicon.load()])
const due = useDueCount()
due.countNow()
const all = { ...study.cards }
let n = 0

const days = [today, addDays(today, 1)]

describe(`study store, ${CARDS} cards`, () => {
  bench('dueIds recomputed (a new day)', () => {
    study.today = days[n++ % 2]
    if (study.dueIds.length === 0) throw new Error('nothing due')
  })

  bench('recordAnswer, then dueIds', () => {
    study.recordAnswer('w' + (n++ % CARDS), n % 3 !== 0)
    if (study.dueIds.length === 0) throw new Error('nothing due')
  })

  bench('recordAnswer, then the due count', () => {
    study.recordAnswer('w' + (n++ % CARDS), n % 3 !== 0)
    due.countNow()
  })

  bench('recordAnswer alone', () => {
    study.recordAnswer('w' + (n++ % CARDS), true)
  })

  bench('dueIds after the card map was replaced (load, word-list sync)', () => {
    study.adoptCards({ ...all })
    if (study.dueIds.length === 0) throw new Error('nothing due')
  })
})
