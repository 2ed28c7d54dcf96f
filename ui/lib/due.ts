// Which due review cards count: those whose word is still in the lexicon.
import { type ComputedRef, computed, effectScope, ref } from 'vue'
import { type LexiconEdit, useLexiconStore } from '../stores/lexicon'
import { type DueChange, useStudyStore } from '../stores/study'
import { inSlices, passAtOnce, sliceRanks } from './slices'
import type { Word } from './word'

/** Due cards whose word is still in the lexicon; a deleted word's card does not count. */
export function countDue(
  dueIds: readonly string[],
  byId: ReadonlyMap<string, unknown> | Readonly<Record<string, unknown>>,
): number {
  const has =
    byId instanceof Map
      ? (id: string) => byId.has(id)
      : (id: string) => Object.prototype.hasOwnProperty.call(byId, id)
  let n = 0
  for (const id of dueIds) if (has(id)) n++
  return n
}

/** The first `n` due words the lexicon has, in due order. */
export function firstDue(dueIds: readonly string[], byId: ReadonlyMap<string, Word>, n: number): Word[] {
  const out: Word[] = []
  for (let i = 0; i < dueIds.length && out.length < n; i++) {
    const w = byId.get(dueIds[i])
    if (w) out.push(w)
  }
  return out
}

type Study = ReturnType<typeof useStudyStore>
type Lexicon = ReturnType<typeof useLexiconStore>

export interface DueCount {
  /** Due words the lexicon has; null while a count over a long list runs in slices. */
  count: ComputedRef<number | null>
  /** The count, a count under way finished on the spot. */
  countNow(): number
}


// Counted once for every reader of a page, and edit by edit: an answer or a
// word added or deleted moves the count without a pass over all the cards.
function dueCounter(study: Study, lexicon: Lexicon): DueCount {
  const lexiconEdits = lexicon.follow()
  let seen: readonly string[] | null = null
  let counted = false
  let n = 0
  // A whole count under way: the lists it counts, its steps, what it found.
  interface Job {
    ids: readonly string[]
    list: readonly Word[]
    steps: Generator<void, void, void>
    found: number
    done: boolean
  }
  let job: Job | null = null
  const finished = ref(0)

  function* counting(j: Job): Generator<void, void, void> {
    // Slices of the lexicon's index go first, so it is built by now.
    const byId = lexicon.byId
    const { ids } = j
    for (let i = 0; i < ids.length; i++) {
      if (byId.has(ids[i])) j.found++
      if (i % 512 === 511) yield
    }
    j.done = true
  }

  function newJob(ids: readonly string[], list: readonly Word[]): Job {
    const j: Job = { ids, list, steps: null!, found: 0, done: false }
    j.steps = counting(j)
    return j
  }

  const count = computed<number | null>(() => {
    void finished.value
    const ids = study.dueIds
    const list = lexicon.words
    const edits = lexiconEdits(list)
    const moved = counted && seen ? study.dueChangesSince(seen) : null
    seen = ids
    if (counted && edits && moved) {
      const byId = lexicon.byId
      if (byId.size === list.length && moveCount(study, byId, edits, moved)) return n
    }
    counted = false
    if (!job || job.ids !== ids || job.list !== list) {
      const j = (job = newJob(ids, list))
      if (ids.length + list.length <= passAtOnce) while (!j.steps.next().done);
      else {
        // A list replaced meanwhile asks for a new count when the count is next read.
        const current = () => job === j && study.dueIds === ids && lexicon.words === list
        inSlices(j.steps, sliceRanks.dueCount, current, () => finished.value++)
      }
    }
    if (!job.done) return null
    n = job.found
    job = null
    counted = true
    return n
  })

  // The count after these changes, or false when only a whole count can tell.
  function moveCount(
    study: Study,
    byId: ReadonlyMap<string, Word>,
    edits: readonly LexiconEdit[],
    moved: readonly DueChange[],
  ): boolean {
    // Each id's first and last place on the due list over these changes.
    const net = new Map<string, DueChange>()
    for (const m of moved) {
      const held = net.get(m.id)
      net.set(m.id, held ? { id: m.id, was: held.was, now: m.now } : m)
    }
    // Words added or deleted count against the due list as it was before its
    // changes; the changes then count against the lexicon as it is now.
    const wasDue = (id: string) => net.get(id)?.was ?? study.isDue(id)
    let k = n
    for (const e of edits) {
      if (e.before === null) k += wasDue(e.after.id) ? 1 : 0
      else if (e.after === null) k -= wasDue(e.before.id) ? 1 : 0
      else if (e.before.id !== e.after.id) return false
    }
    for (const { id, was, now } of net.values()) if (was !== now && byId.has(id)) k += now ? 1 : -1
    n = k
    return true
  }

  function countNow(): number {
    const now = count.value
    if (now !== null || !job) return now ?? 0
    while (!job.steps.next().done);
    finished.value++
    return count.value ?? 0
  }

  return { count, countNow }
}

const counters = new WeakMap<Study, DueCount>()

/** The page's one count of due words, shared by every reader. */
export function useDueCount(): DueCount {
  const study = useStudyStore()
  let due = counters.get(study)
  if (!due) {
    // Lives with the stores, not with the component that asked first.
    due = effectScope(true).run(() => dueCounter(study, useLexiconStore()))!
    counters.set(study, due)
  }
  return due
}
