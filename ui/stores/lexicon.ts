// The learner's lexicon for every page of one window: memory changes first,
// the write queue carries the change to the study database.
import { defineStore } from 'pinia'
import { type Ref, computed, customRef, ref, shallowRef } from 'vue'
import { accountRequest, downloadWordList } from '../lib/accountRequest'
import { backupTime, freshSnapshot, firstSnapshot, messageOf, queueWrite, studyDb, writeBackup, writesSettled } from '../lib/db'
import { FamilyIndex, cachedTables, familyCache } from '../lib/families'
import { inApp } from '../lib/native'
import { type MergeResult, copyWord, dictSchemaVersion, firstImport, flattenServerWords, mergeOnlineList } from '../lib/onlineList'
import { reloadPage } from '../lib/page'
import type { Snapshot, Write } from '../lib/studyData'
import { type ProblemCode, type Word, entryProblems, isFormWord, isLevel, isVerb, problemLabels, verbClasses, writtenOf } from '../lib/word'
import { type UploadFailure, type UploadPlan, sendPlan, uploadPlan } from '../lib/wordUpload'
import { useStudyStore } from './study'

export type LexiconChange =
  | { kind: 'create'; word: Word }
  | { kind: 'update'; before: Word; after: Word }
  | { kind: 'delete'; word: Word; index: number }

export interface HistoryEntry {
  id: string
  label: string
  at: number
  changes: LexiconChange[]
  reverted: boolean
}

/** The fields an editor, the palette or an AI plan may set on an entry. */
export type WordFields = Partial<
  Pick<Word, 'level' | 'chinese' | 'japanese' | 'kana' | 'reading' | 'partOfSpeech' | 'category' | 'examples' | 'verbClass'>
>

export type LexiconOp =
  | { kind: 'create'; word: WordFields }
  | { kind: 'update'; id: string; patch: WordFields }
  | { kind: 'delete'; id: string }

export type LexiconStatus = 'idle' | 'loading' | 'ready' | 'error'

export interface VerbStats {
  all: number
  /** verbs without a verb class */
  unclassified: number
}

const historyCap = 50

const isStrings = (v: unknown) => Array.isArray(v) && v.every((s) => typeof s === 'string')
const fieldChecks: Record<keyof WordFields, (v: unknown) => boolean> = {
  level: isLevel,
  chinese: (v) => typeof v === 'string',
  japanese: isStrings,
  kana: isStrings,
  reading: isStrings,
  partOfSpeech: isStrings,
  category: (v) => typeof v === 'string',
  examples: (v) =>
    Array.isArray(v) &&
    v.every((e) => typeof e === 'object' && e !== null && typeof e.japanese === 'string' && typeof e.chinese === 'string'),
  verbClass: (v) => v === null || verbClasses.includes(v as never),
}
const contentKeys = Object.keys(fieldChecks) as (keyof WordFields)[]

/**
 * The content fields of an edit, copied, or null when one holds a value an
 * entry cannot take. Ids and the edited mark never come from outside.
 */
export function contentFields(fields: unknown): WordFields | null {
  if (typeof fields !== 'object' || fields === null || Array.isArray(fields)) return null
  const src = fields as Record<string, unknown>
  const out: Record<string, unknown> = {}
  for (const key of contentKeys) {
    const v = src[key]
    if (v === undefined) continue
    if (!fieldChecks[key](v)) return null
    out[key] =
      key === 'examples'
        ? (v as { japanese: string; chinese: string }[]).map((e) => ({ japanese: e.japanese, chinese: e.chinese }))
        : Array.isArray(v)
          ? [...v]
          : v
  }
  return out as WordFields
}

function readOps(ops: unknown): LexiconOp[] | null {
  if (!Array.isArray(ops)) return null
  const out: LexiconOp[] = []
  for (const op of ops) {
    if (typeof op !== 'object' || op === null) return null
    const o = op as Record<string, unknown>
    if (o.kind === 'create') {
      const word = contentFields(o.word)
      if (!word) return null
      out.push({ kind: 'create', word })
    } else if (o.kind === 'update') {
      const patch = contentFields(o.patch)
      if (!patch || typeof o.id !== 'string') return null
      out.push({ kind: 'update', id: o.id, patch })
    } else if (o.kind === 'delete') {
      if (typeof o.id !== 'string') return null
      out.push({ kind: 'delete', id: o.id })
    } else {
      return null
    }
  }
  return out
}

// The fields the grouping of form words reads.
const familyFields: (keyof WordFields)[] = ['japanese', 'kana', 'partOfSpeech', 'category', 'verbClass']
const touchesFamilies = (fields: WordFields) => familyFields.some((f) => fields[f] !== undefined)

/** Milliseconds in base 36 and five random base-36 characters. */
export function generatedId(now = Date.now()): string {
  let tail = ''
  for (let i = 0; i < 5; i++) tail += Math.floor(Math.random() * 36).toString(36)
  return now.toString(36) + tail
}

const jsonCopy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T
const nameOf = (w: Word) => writtenOf(w) || w.id

function wordsOf(snap: Snapshot): Word[] {
  return (snap.words as unknown[]).filter(
    (w): w is Word => typeof w === 'object' && w !== null && typeof (w as Word).id === 'string',
  )
}

/**
 * A learner's own entry after some of its written forms were created online:
 * gone when all of them were, otherwise kept with the ones still only here,
 * so the final merge does not fold the rest into the new online entry.
 */
function withoutCreated(w: Word, created: Set<string>): Word[] {
  const written = Array.isArray(w.japanese) ? w.japanese : []
  const isUp = (t: unknown) => typeof t === 'string' && created.has(t)
  if (!written.some(isUp)) return [w]
  const stays = written.map((t) => !isUp(t) && typeof t === 'string' && t.trim() !== '')
  if (!stays.some(Boolean)) return []
  const cut = (list: string[]) => (Array.isArray(list) && list.length === written.length ? list.filter((_, i) => stays[i]) : list)
  return [{ ...copyWord(w), japanese: written.filter((_, i) => stays[i]), kana: cut(w.kana), reading: cut(w.reading) }]
}

export const useLexiconStore = defineStore('lexicon', () => {
  // Entries are never changed in place: an edit swaps in a new object, so the
  // derived maps below can reuse what they computed for untouched entries.
  const words = shallowRef<Word[]>([])
  const deleted = ref<string[]>([])
  const history = shallowRef<HistoryEntry[]>([])
  const syncedAt = ref(0)
  const status = ref<LexiconStatus>('idle')
  const error = ref('')

  const problemMemo = new WeakMap<Word, ProblemCode[]>()
  const families = familyCache()
  const tablesOf = (w: Word) => cachedTables(families, w)
  const problemsOf = (w: Word) => {
    let p = problemMemo.get(w)
    if (!p) problemMemo.set(w, (p = entryProblems(w)))
    return p
  }

  // Each derived map catches up with the list when it is next read: edits of
  // single entries one at a time, anything else by a rebuild.
  // A replacement at `index`, a new first entry (no `before`) or a removal (no `after`).
  type Edit = { index: number; before: Word; after: Word } | { before: null; after: Word } | { before: Word; after: null }
  interface Pending {
    full: boolean
    edits: Edit[]
    /** The list the edits lead to. */
    list: Word[]
  }
  const editCap = 5000
  const pendingIssues: Pending = { full: true, edits: [], list: [] }
  const pendingById: Pending = { full: true, edits: [], list: [] }
  const pendingForms: Pending = { full: true, edits: [], list: [] }
  const pendingVerbs: Pending = { full: true, edits: [], list: [] }
  const pendingOfAll = [pendingIssues, pendingById, pendingForms, pendingVerbs]
  function note(p: Pending, prev: Word[], list: Word[], edits: Edit[] | null): void {
    if (!p.full && edits && p.list === prev && p.edits.length + edits.length <= editCap) p.edits.push(...edits)
    else {
      p.full = true
      p.edits = []
    }
    p.list = list
  }
  function catchUp(p: Pending, list: Word[], rebuild: (list: Word[]) => void, apply: (e: Edit) => boolean): void {
    const full = p.full || p.list !== list || !p.edits.every(apply)
    p.full = false
    p.edits = []
    p.list = list
    if (full) rebuild(list)
  }

  // Read afresh on every access (catching up is cheap when nothing changed);
  // reading the list here makes readers follow it, as a computed would.
  const derivedRef = <T>(sync: () => T): Ref<T> =>
    customRef<T>((track) => ({ get: () => (track(), sync()), set: () => {} }))

  // Ids are unique in any list the app writes; a list that repeats one keeps
  // the last entry per id and is rebuilt on every change.
  const problemCodes = Object.keys(problemLabels) as ProblemCode[]
  const noProblems = () => Object.fromEntries(problemCodes.map((c) => [c, 0])) as Record<ProblemCode, number>
  let issueMap = new Map<string, ProblemCode[]>()
  let issueN = 0
  let tally = noProblems()
  let issuesUnique = false
  const issues = derivedRef(() => {
    catchUp(
      pendingIssues,
      words.value,
      (list) => {
        const m = new Map<string, ProblemCode[]>()
        for (const w of list) m.set(w.id, problemsOf(w))
        let n = 0
        const t = noProblems()
        for (const p of m.values()) {
          if (p.length) n++
          for (const c of p) t[c]++
        }
        issueMap = m
        issueN = n
        tally = t
        issuesUnique = m.size === list.length
      },
      ({ before, after }) => {
        const id = (after ?? before).id
        if (!issuesUnique || (before && after && before.id !== after.id) || issueMap.has(id) !== !!before) return false
        const was = before ? issueMap.get(id)! : []
        const now = after ? problemsOf(after) : []
        if (after) issueMap.set(id, now)
        else issueMap.delete(id)
        issueN += (now.length ? 1 : 0) - (was.length ? 1 : 0)
        if (was.length || now.length) {
          const t = { ...tally }
          for (const c of was) t[c]--
          for (const c of now) t[c]++
          tally = t
        }
        return true
      },
    )
    return issueMap
  })
  const issueCount = computed(() => (issues.value, issueN))
  /** Entries per problem code. */
  const problemCounts = computed(() => (issues.value, tally))

  // Counting the verbs walks the whole list: after a load it is done between
  // other work (see `countLater`), and edits adjust the counts one entry at a time.
  const verbWeight = (w: Word): VerbStats => (isVerb(w) ? { all: 1, unclassified: w.verbClass ? 0 : 1 } : { all: 0, unclassified: 0 })
  function* countingVerbs(list: Word[], into: VerbStats): Generator<void, void, void> {
    for (let i = 0; i < list.length; i++) {
      const w = list[i]
      if (isVerb(w)) {
        into.all++
        if (!w.verbClass) into.unclassified++
      }
      if (i % 2048 === 2047) yield
    }
  }
  let verbN: VerbStats = { all: 0, unclassified: 0 }
  let counted: { list: Word[]; stats: VerbStats } | null = null
  const verbStats = derivedRef(() => {
    catchUp(
      pendingVerbs,
      words.value,
      (list) => {
        if (counted?.list !== list) {
          const stats = { all: 0, unclassified: 0 }
          const steps = countingVerbs(list, stats)
          while (!steps.next().done);
          counted = { list, stats }
        }
        verbN = counted.stats
      },
      ({ before, after }) => {
        const was = before ? verbWeight(before) : { all: 0, unclassified: 0 }
        const now = after ? verbWeight(after) : { all: 0, unclassified: 0 }
        if (was.all || now.all) verbN = { all: verbN.all + now.all - was.all, unclassified: verbN.unclassified + now.unclassified - was.unclassified }
        return true
      },
    )
    return verbN
  })

  let idMap = new Map<string, Word>()
  let idsUnique = false
  const byId = derivedRef(() => {
    catchUp(
      pendingById,
      words.value,
      (list) => {
        idMap = new Map(list.map((w) => [w.id, w]))
        idsUnique = idMap.size === list.length
      },
      ({ before, after }) => {
        const id = (after ?? before).id
        if (!idsUnique || (before && after && before.id !== after.id) || idMap.has(id) !== !!before) return false
        if (after) idMap.set(id, after)
        else idMap.delete(id)
        return true
      },
    )
    return idMap
  })

  // Families hold ids only and depend on a few fields, so an edit of a
  // meaning or an example leaves them as they are; everything else bumps this.
  const familyVersion = ref(0)
  const familyIndex = new FamilyIndex(families)
  // The grouping of a freshly loaded list, under way in short slices; until
  // it is done the index is not read, and a reader finishes it on the spot.
  let grouping: Generator<void, void, void> | null = null
  const forms = computed(() => {
    void familyVersion.value
    if (grouping) {
      const steps = grouping
      grouping = null
      while (!steps.next().done);
    }
    // Follows the list as the edits below set it, not assignments from outside.
    catchUp(
      pendingForms,
      pendingForms.list,
      (list) => familyIndex.build(list),
      (e) =>
        e.before === null ? familyIndex.insertFirst(e.after) : e.after === null ? familyIndex.remove(e.before) : familyIndex.update(e.index, e.before, e.after),
    )
    return { baseOf: familyIndex.result.baseOf, family: familyIndex.result.family }
  })

  // An edit regroups only when it changes a field the grouping reads and the
  // entry takes part in a family before or after it: a form word, a verb with
  // a table, or a written form that a form word may start with.
  function regroups(before: Word, after: Word, fields: WordFields): boolean {
    return (
      touchesFamilies(fields) &&
      (isFormWord(before) ||
      isFormWord(after) ||
      writtenOf(before) !== writtenOf(after) ||
      tablesOf(before).infos.length > 0 ||
      tablesOf(after).infos.length > 0)
    )
  }

  /** `edits`: how `list` came from the one before, in order; null for any other change. */
  function setWords(list: Word[], familiesChanged = true, edits: Edit[] | null = null): void {
    const prev = words.value
    for (const p of pendingOfAll) note(p, prev, list, edits)
    // A change that is not entry by entry regroups from scratch when next read.
    if (pendingForms.full) grouping = null
    words.value = list
    if (familiesChanged) familyVersion.value++
  }

  const sliceMs = 8

  // After a load the first grouping runs in slices between other work, so
  // neither the start nor the lexicon page's first paint waits for all of it.
  // Edits made meanwhile wait in `pendingForms` for it to finish.
  function groupLater(): void {
    const list = words.value
    if (!pendingForms.full && pendingForms.list === list) return
    const steps = familyIndex.building(list)
    grouping = steps
    pendingForms.full = false
    pendingForms.edits = []
    pendingForms.list = list
    const slice = () => {
      if (grouping !== steps) return
      const end = performance.now() + sliceMs
      do {
        if (steps.next().done) {
          grouping = null
          return
        }
      } while (performance.now() < end)
      setTimeout(slice, 0)
    }
    setTimeout(slice, 0)
  }

  // The verbs of a freshly loaded list are counted in slices too; a reader
  // that comes first counts them itself.
  function countLater(): void {
    const list = words.value
    const stats = { all: 0, unclassified: 0 }
    const steps = countingVerbs(list, stats)
    const slice = () => {
      if (words.value !== list || counted?.list === list) return
      const end = performance.now() + sliceMs
      do {
        if (steps.next().done) {
          counted = { list, stats }
          return
        }
      } while (performance.now() < end)
      setTimeout(slice, 0)
    }
    setTimeout(slice, 0)
  }

  // While a load runs, edits wait for it: the load replaces the whole list.
  let gate: Promise<void> | null = null
  let openGate: () => void = () => {}
  let loadTask: Promise<void> | null = null

  async function editable(): Promise<void> {
    while (gate) await gate
  }

  function freshWordId(taken: Set<string>): string {
    let id = 'u_' + generatedId()
    while (byId.value.has(id) || taken.has(id)) id = 'u_' + generatedId()
    taken.add(id)
    return id
  }

  function newWord(fields: WordFields, taken: Set<string>): Word {
    return {
      id: freshWordId(taken),
      legacyId: null,
      level: 'N5',
      chinese: '',
      japanese: [],
      kana: [],
      reading: [],
      partOfSpeech: [],
      category: '',
      examples: [],
      verbClass: null,
      ...fields,
      edited: true,
    }
  }

  function record(label: string, changes: LexiconChange[]): Write {
    const entry: HistoryEntry = { id: generatedId(), label, at: Date.now(), changes, reverted: false }
    history.value = [entry, ...history.value].slice(0, historyCap)
    return { kind: 'putHistory', entry: jsonCopy(entry) }
  }

  function adopt(snap: Snapshot): void {
    setWords(wordsOf(snap))
    deleted.value = [...snap.tombstones]
    history.value = snap.history as unknown as HistoryEntry[]
    syncedAt.value = Number(snap.meta.dictSyncedAt) || 0
  }

  async function importOnlineList(): Promise<boolean> {
    const list = await downloadWordList()
    // Read again after the download: writes queued meanwhile must be in the import.
    const snap = await freshSnapshot()
    adopt(snap)
    // The other window may have imported while this one downloaded.
    if (snap.meta.dictSchema === dictSchemaVersion) return false
    const hadWords = snap.words.length > 0
    if (hadWords) await writeBackup('before-dictionary-' + backupTime() + '.json', JSON.stringify(snap))
    const result = firstImport(wordsOf(snap), list, snap.cards, snap.tombstones)
    const at = Date.now()
    // Straight to the database: the page reloads on this, so it must have landed.
    await studyDb.write([
      { kind: 'replaceLexicon', words: result.words, tombstones: result.tombstones, cards: result.cards, clearHistory: true },
      { kind: 'setMeta', key: 'dictSchema', value: dictSchemaVersion },
      { kind: 'setMeta', key: 'dictSyncedAt', value: at },
    ])
    setWords(result.words)
    deleted.value = result.tombstones
    history.value = []
    syncedAt.value = at
    return hadWords
  }

  function start(take: () => Promise<Snapshot>): Promise<void> {
    if (status.value === 'loading' || status.value === 'ready') return loadTask ?? Promise.resolve()
    status.value = 'loading'
    gate = new Promise<void>((resolve) => (openGate = resolve))
    const task = (async () => {
      let reloadDue = false
      try {
        const snap = await take()
        adopt(snap)
        if (snap.meta.dictSchema !== dictSchemaVersion) reloadDue = (await importOnlineList()) && inApp()
        error.value = ''
        groupLater()
        countLater()
        status.value = 'ready'
      } catch (e) {
        error.value = messageOf(e)
        status.value = words.value.length ? 'ready' : 'error'
      } finally {
        gate = null
        openGate()
        loadTask = null
      }
      if (reloadDue) {
        // Let edits that waited for the import queue their writes, then keep them.
        await new Promise((resolve) => setTimeout(resolve, 0))
        await writesSettled()
        reloadPage()
      }
    })()
    loadTask = task
    return task
  }

  function load(): Promise<void> {
    return start(firstSnapshot)
  }

  function reload(): Promise<void> {
    if (status.value === 'loading') return loadTask ?? Promise.resolve()
    status.value = 'idle'
    return start(freshSnapshot)
  }

  async function saveWord(id: string | null | undefined, fields: WordFields): Promise<Word> {
    if (gate) await editable()
    const given = contentFields(fields)
    if (!given) throw new Error('單字資料格式不對，沒有儲存')
    const index = id ? words.value.findIndex((w) => w.id === id) : -1
    if (index >= 0) {
      const before = words.value[index]
      const after: Word = { ...copyWord(before), ...given, edited: true }
      const list = [...words.value]
      list[index] = after
      setWords(list, regroups(before, after, given), [{ index, before, after }])
      const h = record('編輯「' + nameOf(after) + '」', [{ kind: 'update', before: jsonCopy(before), after: jsonCopy(after) }])
      queueWrite({ kind: 'putWords', words: [jsonCopy(after)] }, h)
      return after
    }
    const created = newWord(given, new Set())
    setWords([created, ...words.value], true, [{ before: null, after: created }])
    const h = record('新增「' + nameOf(created) + '」', [{ kind: 'create', word: jsonCopy(created) }])
    queueWrite({ kind: 'putWords', words: [jsonCopy(created)] }, h)
    return created
  }

  async function addWords(label: string, list: WordFields[]): Promise<Word[]> {
    if (gate) await editable()
    if (!list.length) return []
    const fields = list.map(contentFields)
    if (fields.some((f) => f === null)) throw new Error('單字資料格式不對，沒有儲存')
    const taken = new Set<string>()
    const created = (fields as WordFields[]).map((f) => newWord(f, taken))
    setWords([...created, ...words.value], true, [...created].reverse().map((w) => ({ before: null, after: w })))
    const h = record(label, created.map((w) => ({ kind: 'create' as const, word: jsonCopy(w) })))
    // The database puts each new row in front of the one before it, so the
    // batch goes last to first to come back in the order shown.
    queueWrite({ kind: 'putWords', words: jsonCopy([...created].reverse()) }, h)
    return created
  }

  async function applyOps(label: string, ops: LexiconOp[]): Promise<number> {
    if (gate) await editable()
    // All or nothing: a plan with one unreadable operation changes nothing.
    const read = readOps(ops)
    if (!read) return 0
    const list = [...words.value]
    const created: Word[] = []
    const updated = new Map<string, Word>()
    const gone: string[] = []
    const tombs = [...deleted.value]
    const changes: LexiconChange[] = []
    const taken = new Set<string>()
    let regroup = false
    const edits: Edit[] = []
    for (const op of read) {
      if (op.kind === 'create') {
        const w = newWord(op.word, taken)
        list.unshift(w)
        edits.push({ before: null, after: w })
        created.push(w)
        changes.push({ kind: 'create', word: jsonCopy(w) })
        continue
      }
      const index = list.findIndex((w) => w.id === op.id)
      if (index < 0) continue
      const old = list[index]
      if (op.kind === 'delete') {
        changes.push({ kind: 'delete', word: jsonCopy(old), index })
        list.splice(index, 1)
        edits.push({ before: old, after: null })
        gone.push(old.id)
        if (old.legacyId && !tombs.includes(old.legacyId)) tombs.push(old.legacyId)
      } else {
        const after: Word = { ...copyWord(old), ...op.patch, edited: true }
        list[index] = after
        edits.push({ index, before: old, after })
        updated.set(after.id, after)
        if (!regroup) regroup = regroups(old, after, op.patch)
        changes.push({ kind: 'update', before: jsonCopy(old), after: jsonCopy(after) })
      }
    }
    if (!changes.length) return 0
    const moved = created.length > 0 || gone.length > 0
    setWords(list, regroup || moved, edits)
    deleted.value = tombs
    const writes: Write[] = []
    if (created.length) writes.push({ kind: 'putWords', words: jsonCopy(created) })
    if (updated.size) writes.push({ kind: 'putWords', words: jsonCopy([...updated.values()]) })
    if (gone.length) writes.push({ kind: 'setDeleted', ids: gone, deleted: true })
    writes.push(record(label, changes))
    queueWrite(...writes)
    return changes.length
  }

  function deleteWord(id: string): Promise<number> {
    const w = byId.value.get(id)
    return applyOps('刪除「' + (w ? nameOf(w) : id) + '」', [{ kind: 'delete', id }])
  }

  async function revert(historyId: string): Promise<void> {
    if (gate) await editable()
    const at = history.value.findIndex((h) => h.id === historyId)
    const entry = history.value[at]
    if (!entry || entry.reverted) return
    let list = [...words.value]
    const rewrite = new Map<string, Word>()
    const drop: string[] = []
    let tombs = [...deleted.value]
    let edits: Edit[] | null = []
    const changes = Array.isArray(entry.changes) ? entry.changes : []
    for (const change of [...changes].reverse()) {
      if (change.kind === 'update') {
        const i = list.findIndex((w) => w.id === change.before.id)
        if (i < 0) continue
        const back = jsonCopy(change.before)
        edits?.push({ index: i, before: list[i], after: back })
        list[i] = back
        rewrite.set(back.id, back)
      } else if (change.kind === 'create') {
        edits = null
        list = list.filter((w) => w.id !== change.word.id)
        rewrite.delete(change.word.id)
        drop.push(change.word.id)
      } else {
        if (list.some((w) => w.id === change.word.id)) continue
        edits = null
        const back = jsonCopy(change.word)
        list.splice(Math.min(change.index, list.length), 0, back)
        if (back.legacyId) tombs = tombs.filter((t) => t !== back.legacyId)
        rewrite.set(back.id, back)
      }
    }
    setWords(list, true, edits)
    deleted.value = tombs
    const done: HistoryEntry = { ...entry, reverted: true }
    const next = [...history.value]
    next[at] = done
    history.value = next
    const writes: Write[] = []
    if (rewrite.size) writes.push({ kind: 'putWords', words: jsonCopy([...rewrite.values()]) })
    if (drop.length) writes.push({ kind: 'setDeleted', ids: drop, deleted: true })
    writes.push({ kind: 'putHistory', entry: jsonCopy(done) })
    queueWrite(...writes)
  }

  /** Brings the lexicon up to date from the online word list. */
  async function syncFromServer(): Promise<MergeResult> {
    if (gate) await editable()
    try {
      const list = await downloadWordList()
      const snap = await freshSnapshot()
      // The merge replaces the whole lexicon: keep what it was, as the first import does.
      if (snap.words.length) await writeBackup('before-sync-' + backupTime() + '.json', JSON.stringify(snap))
      const result = mergeOnlineList(words.value, deleted.value, flattenServerWords(list), snap.cards)
      setWords(result.words)
      syncedAt.value = Date.now()
      error.value = ''
      queueWrite(
        { kind: 'replaceLexicon', words: jsonCopy(result.words), tombstones: [...deleted.value], cards: result.cards },
        { kind: 'setMeta', key: 'dictSyncedAt', value: syncedAt.value },
        { kind: 'setMeta', key: 'dictSchema', value: dictSchemaVersion },
      )
      await writesSettled()
      if (result.cardsMoved) useStudyStore().adoptCards(result.cards)
      return result
    } catch (e) {
      error.value = messageOf(e)
      throw e
    }
  }

  /** Brings the lexicon up to date, then lists what an upload would change online. */
  async function previewUpload(): Promise<UploadPlan> {
    await syncFromServer()
    const list = await downloadWordList()
    const { baseOf } = forms.value
    const ids = byId.value
    return uploadPlan(words.value, deleted.value, list, (id) => {
      const base = baseOf.get(id)
      const entry = base ? ids.get(base.baseId) : undefined
      return entry ? writtenOf(entry) || undefined : undefined
    })
  }

  async function runUpload(
    plan: UploadPlan,
    progress?: (done: number) => void,
  ): Promise<{ failed: UploadFailure[]; total: number }> {
    if (gate) await editable()
    const { failed, okOps } = await sendPlan(accountRequest, plan.ops, progress)
    const created = new Set(okOps.filter((op) => op.kind === 'create').map((op) => op.id))
    const uploaded = new Set(okOps.map((op) => op.id))
    const gone = new Set(okOps.filter((op) => op.kind === 'delete').map((op) => op.id))
    const clean = new Set(plan.clean)
    // Read after the requests: edits made meanwhile stay.
    const list = words.value
      .flatMap((w) => (w.legacyId || isFormWord(w) ? [w] : withoutCreated(w, created)))
      .map((w) => {
        const onlineId = typeof w.legacyId === 'string' ? w.legacyId.split('|')[0] : ''
        return w.edited && (clean.has(w.id) || (onlineId && uploaded.has(onlineId))) ? { ...copyWord(w), edited: false } : w
      })
    const tombs = deleted.value.filter((t) => !gone.has(t))
    const online = await downloadWordList()
    const snap = await freshSnapshot()
    const result = mergeOnlineList(list, tombs, flattenServerWords(online), snap.cards)
    setWords(result.words)
    deleted.value = tombs
    queueWrite({ kind: 'replaceLexicon', words: jsonCopy(result.words), tombstones: [...tombs], cards: result.cards })
    await writesSettled()
    if (result.cardsMoved) useStudyStore().adoptCards(result.cards)
    return { failed, total: plan.ops.length }
  }

  return {
    words,
    deleted,
    history,
    syncedAt,
    status,
    error,
    issues,
    issueCount,
    problemCounts,
    verbStats,
    byId,
    forms,
    load,
    reload,
    saveWord,
    addWords,
    deleteWord,
    applyOps,
    revert,
    syncFromServer,
    previewUpload,
    runUpload,
  }
})
