// The web side of the study database: the client chosen for this page, the
// write queue every store writes through, and the two snapshot readers.
import { browserStudyDb, type StudyDb } from './devdb'
import { LEGACY_LEXICON_KEY, LEGACY_STUDY_KEY, legacyWrites } from './migrate'
import { inApp, invoke } from './native'
import { takeSnapshotParts, type SplitSnapshot } from './snapshotParts'
import type { Snapshot, Write } from './studyData'
import { writeProblem } from './studyData'

export type { StudyDb } from './devdb'
export type { Snapshot, Write } from './studyData'

export const appStudyDb: StudyDb = {
  snapshot: () => invoke<Snapshot>('db_snapshot'),
  write: async (writes) => {
    await invoke('db_write', { writes })
  },
  backup: (name, content) => invoke<string>('db_backup', { name, content }),
}

export const studyDb: StudyDb = inApp() ? appStudyDb : browserStudyDb()

/** The text of a failure: an error's message, or the rejected value itself. */
export function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message
  }
  return String(e)
}

const FAILED = '儲存失敗，這次的修改沒有寫入：'

let reporter: (sentence: string) => void = (sentence) => console.error(sentence)
let pending: Write[] = []
let running: Promise<void> | null = null

export function setWriteErrorReporter(fn: (sentence: string) => void): void {
  reporter = fn
}

function report(message: string) {
  try {
    reporter(FAILED + message)
  } catch (e) {
    console.error(FAILED + message, e)
  }
}

async function flushWrites(): Promise<void> {
  try {
    while (pending.length) {
      const batch = pending
      pending = []
      try {
        await studyDb.write(batch)
      } catch (e) {
        // Dropped, never retried: memory stays ahead of the database until the next start.
        report(messageOf(e))
      }
    }
  } finally {
    running = null
  }
}

/**
 * Queues operations; everything queued in one synchronous stretch travels as
 * one batch. A call holding an operation the database would refuse is
 * reported at once and queues nothing, so it cannot sink the other writes.
 */
export function queueWrite(...ops: Write[]): void {
  for (const op of ops) {
    const problem = writeProblem(op)
    if (problem) {
      report(problem)
      return
    }
  }
  if (!ops.length) return
  pending.push(...ops)
  running ??= Promise.resolve().then(flushWrites)
}

// Saves that wait for a burst of changes to end, by key.
const later = new Map<string, { timer: ReturnType<typeof setTimeout>; build: () => Write[] }>()

/** Queues what `build` returns once `delayMs` passed without another call for the key. */
export function queueWriteLater(key: string, delayMs: number, build: () => Write[]): void {
  const old = later.get(key)
  if (old) clearTimeout(old.timer)
  const timer = setTimeout(() => {
    later.delete(key)
    queueWrite(...build())
  }, delayMs)
  later.set(key, { timer, build })
}

/** Queues what `build` returns at once, in place of the delayed save waiting under the key. */
export function queueWriteNow(key: string, build: () => Write[]): void {
  const old = later.get(key)
  if (old) {
    clearTimeout(old.timer)
    later.delete(key)
  }
  queueWrite(...build())
}

/** Queues every waiting delayed save now. */
export function flushDeferredWrites(): void {
  for (const [key, { timer, build }] of [...later]) {
    clearTimeout(timer)
    later.delete(key)
    queueWrite(...build())
  }
}

if (typeof document !== 'undefined') {
  // A hidden window may be quit or killed next; a reload drops timers.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushDeferredWrites()
  })
  window.addEventListener('pagehide', flushDeferredWrites)
}

/** Settles once every write queued so far, delayed saves included, was sent. Never rejects. */
export function writesSettled(): Promise<void> {
  flushDeferredWrites()
  return running ?? Promise.resolve()
}

/** True when nothing is queued, being written or waiting to be queued. */
export function writesIdle(): boolean {
  return pending.length === 0 && running === null && later.size === 0
}

/** The database as it is after this page's pending writes. */
export async function freshSnapshot(): Promise<Snapshot> {
  await writesSettled()
  return studyDb.snapshot()
}

export function writeBackup(name: string, content: string): Promise<string> {
  return studyDb.backup(name, content)
}

/** UTC now to the second, as backup file names carry it: 2025-03-09-14-05-31. */
export function backupTime(at: Date = new Date()): string {
  return at.toISOString().slice(0, 19).replace(/[:T]/g, '-')
}

function readLocal(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

/** Moves the records of earlier versions into the database; true when there were any. */
export async function migrateLegacyStorage(): Promise<boolean> {
  const lexicon = readLocal(LEGACY_LEXICON_KEY)
  const study = readLocal(LEGACY_STUDY_KEY)
  if (lexicon === null && study === null) return false
  await studyDb.backup(
    'localstorage-' + backupTime() + '.json',
    JSON.stringify({ [LEGACY_LEXICON_KEY]: lexicon, [LEGACY_STUDY_KEY]: study }),
  )
  // Straight to the database, not through the queue: the first snapshot must see it.
  await studyDb.write(legacyWrites(lexicon, study))
  try {
    localStorage.removeItem(LEGACY_LEXICON_KEY)
    localStorage.removeItem(LEGACY_STUDY_KEY)
  } catch {
    // storage refused: the next start migrates once more
  }
  return true
}

declare global {
  interface Window {
    /** The split snapshot index.html asks for before the scripts load. */
    __tvEarlySnapshot?: Promise<SplitSnapshot>
  }
}

function takeEarlySnapshot(): Promise<SplitSnapshot> | undefined {
  if (typeof window === 'undefined') return undefined
  const early = window.__tvEarlySnapshot
  delete window.__tvEarlySnapshot
  return early
}

const takePart = (token: string, part: number) => invoke('db_snapshot', { token, part })

let first: Promise<Snapshot> | null = null

/** The page's first snapshot, shared by every store; a failure stays for the page's life. */
export function firstSnapshot(): Promise<Snapshot> {
  first ??= (async () => {
    if (!inApp()) return studyDb.snapshot()
    const early = takeEarlySnapshot()
    // A snapshot asked for before the migration would miss what it moved in.
    if ((await migrateLegacyStorage()) || !early) return studyDb.snapshot()
    try {
      return await takeSnapshotParts(await early, takePart)
    } catch {
      // Parts no longer held, a part lost on the way: the whole record says
      // what is there, or what went wrong.
      return studyDb.snapshot()
    }
  })()
  return first
}
