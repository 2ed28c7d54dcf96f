import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeNative } from '../testing/fakeNative'
import { LEGACY_LEXICON_KEY, LEGACY_STUDY_KEY } from './migrate'
import type { Write } from './studyData'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('./native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

const FAILED = '儲存失敗，這次的修改沒有寫入：'
const meta = (key: string, value: unknown = 1): Write => ({ kind: 'setMeta', key, value })

async function page() {
  vi.resetModules()
  const db = await import('./db')
  const reported: string[] = []
  db.setWriteErrorReporter((s) => reported.push(s))
  return { db, reported }
}

beforeEach(() => {
  localStorage.clear()
  native.fake = new FakeNative()
})
afterEach(() => vi.useRealTimers())

describe('write queue', () => {
  it('sends one synchronous stretch as one batch, in call order', async () => {
    const { db } = await page()
    db.queueWrite(meta('a'))
    db.queueWrite(meta('b'), meta('c'))
    db.queueWrite(meta('d'))
    expect(native.fake.batches()).toEqual([]) // not before the stretch ends
    await db.writesSettled()
    expect(native.fake.batches().map((b) => b.map((w) => (w as { key: string }).key))).toEqual([['a', 'b', 'c', 'd']])
  })

  it('sends what was queued during a batch as the next batch; writesSettled waits for both', async () => {
    const { db } = await page()
    native.fake.hold()
    db.queueWrite(meta('first'))
    await Promise.resolve()
    expect(native.fake.batches()).toHaveLength(1)
    db.queueWrite(meta('second'))
    let settled = false
    const done = db.writesSettled().then(() => (settled = true))
    await new Promise((r) => setTimeout(r, 0))
    expect(settled).toBe(false)
    expect(native.fake.batches()).toHaveLength(1) // batches never overlap
    native.fake.release()
    await done
    expect(native.fake.batches().map((b) => b.length)).toEqual([1, 1])
    expect((await native.fake.db.snapshot()).meta).toEqual({ first: 1, second: 1 })
  })

  it('settles at once when idle', async () => {
    const { db } = await page()
    await db.writesSettled()
    expect(native.fake.calls).toEqual([])
  })

  it('reports a failed batch once, drops it and still sends what comes next', async () => {
    const { db, reported } = await page()
    native.fake.failWrites = ['資料庫錯誤：disk I/O error']
    db.queueWrite(meta('lost'))
    await db.writesSettled()
    db.queueWrite(meta('kept'))
    await db.writesSettled()
    expect(reported).toEqual([FAILED + '資料庫錯誤：disk I/O error'])
    expect(native.fake.batches()).toHaveLength(2) // never retried
    expect((await native.fake.db.snapshot()).meta).toEqual({ kept: 1 })
  })

  it('takes an error object by its message', async () => {
    const { db, reported } = await page()
    vi.spyOn(native.fake, 'invoke').mockRejectedValueOnce(new Error('boom'))
    db.queueWrite(meta('x'))
    await db.writesSettled()
    expect(reported).toEqual([FAILED + 'boom'])
  })

  it('refuses a malformed call at once without sinking the other writes of the stretch', async () => {
    const { db, reported } = await page()
    db.queueWrite(meta('a'))
    db.queueWrite({ kind: 'putDay', day: '2025-03-01', items: 2.5, right: 0, talks: 0 }, meta('sameCall'))
    expect(reported).toEqual([FAILED + '資料欄位格式不對 items'])
    db.queueWrite(meta('b'))
    await db.writesSettled()
    expect(native.fake.batches().map((b) => b.map((w) => (w as { key: string }).key))).toEqual([['a', 'b']])
  })

  it('freshSnapshot sees every write queued before it', async () => {
    const { db } = await page()
    db.queueWrite(meta('a'))
    db.queueWrite(meta('b'))
    db.queueWrite({ kind: 'putDay', day: '2025-03-01', items: 3, right: 2, talks: 0 })
    const snap = await db.freshSnapshot()
    expect(snap.meta).toEqual({ a: 1, b: 1 })
    expect(snap.days).toEqual({ '2025-03-01': { items: 3, right: 2, talks: 0 } })
    expect(native.fake.commands()).toEqual(['db_write', 'db_snapshot'])
  })

  it('sends a delayed save when it is due, on writesSettled and when the page is hidden', async () => {
    vi.useFakeTimers()
    const { db } = await page()
    let n = 0
    const later = () => db.queueWriteLater('k', 800, () => [meta('k', ++n)])
    later()
    await vi.advanceTimersByTimeAsync(799)
    later() // restarts the wait
    await vi.advanceTimersByTimeAsync(799)
    expect(native.fake.batches()).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(native.fake.batches()).toEqual([[meta('k', 1)]])

    later()
    await db.writesSettled()
    expect(native.fake.batches()).toHaveLength(2)

    later()
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
    document.dispatchEvent(new Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(0)
    expect(native.fake.batches()).toHaveLength(3)
    await vi.advanceTimersByTimeAsync(5000)
    expect(native.fake.batches()).toHaveLength(3) // the timer went with the flush
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true })
  })

  it('a save queued now takes the place of the delayed one waiting under its key', async () => {
    vi.useFakeTimers()
    const { db } = await page()
    let n = 0
    db.queueWriteLater('k', 800, () => [meta('k', ++n)])
    db.queueWriteLater('other', 800, () => [meta('other')])
    db.queueWriteNow('k', () => [meta('k', ++n)])
    await vi.advanceTimersByTimeAsync(0)
    expect(native.fake.batches()).toEqual([[meta('k', 1)]])
    await vi.advanceTimersByTimeAsync(5000)
    expect(native.fake.batches()).toEqual([[meta('k', 1)], [meta('other')]])
  })
})

describe('first snapshot and migration', () => {
  const lexicon = JSON.stringify({
    words: [
      { id: 'w1', level: 'N5', japanese: ['猫'] },
      { id: 'w2', level: 'N4', japanese: ['犬'] },
    ],
    deleted: ['a'],
    history: [{ id: 'h1', at: 5 }],
  })
  const study = JSON.stringify({
    days: { '2025-03-01': { items: 4, right: 3, talks: 1 } },
    cards: { w1: { due: '2025-03-03', interval: 2, ease: 2.55, reps: 1, lapses: 0, last: '2025-03-01' } },
    corrections: [
      { said: 'newest', better: 'N', at: 20 },
      { said: 'older', better: 'O', at: 10 },
    ],
    talks: [{ title: 't', at: 7 }],
    level: 'N4',
  })

  it('is taken once and shared by every caller', async () => {
    const { db } = await page()
    const [a, b] = await Promise.all([db.firstSnapshot(), db.firstSnapshot()])
    expect(a).toBe(b)
    expect(native.fake.commands()).toEqual(['db_snapshot'])
  })

  it('keeps a failure for the whole page', async () => {
    const { db } = await page()
    native.fake.failSnapshot = '資料庫錯誤：bad'
    await expect(db.firstSnapshot()).rejects.toBe('資料庫錯誤：bad')
    native.fake.failSnapshot = null
    await expect(db.firstSnapshot()).rejects.toBe('資料庫錯誤：bad')
  })

  it('moves the legacy records in before the first snapshot, with a backup of both', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date('2025-03-09T14:05:31Z'))
    localStorage.setItem('tv.lexicon.v1', lexicon)
    localStorage.setItem('tv.study.v1', study)
    const { db } = await page()
    const snap = await db.firstSnapshot()
    expect(native.fake.commands()).toEqual(['db_backup', 'db_write', 'db_snapshot'])
    const backup = native.fake.calls[0].args!
    expect(backup.name).toBe('localstorage-2025-03-09-14-05-31.json')
    expect(JSON.parse(backup.content as string)).toEqual({ 'tv.lexicon.v1': lexicon, 'tv.study.v1': study })
    expect(snap.words.map((w) => w.id)).toEqual(['w1', 'w2'])
    expect(snap.tombstones).toEqual(['a'])
    expect(snap.corrections.map((c) => c.said)).toEqual(['newest', 'older'])
    expect(snap.cards.w1.due).toBe('2025-03-03')
    expect(snap.meta).toEqual({ level: 'N4' })
    expect(localStorage.getItem('tv.lexicon.v1')).toBeNull()
    expect(localStorage.getItem('tv.study.v1')).toBeNull()
  })

  it('keeps the legacy records when the batch fails, and the first snapshot fails with its message', async () => {
    localStorage.setItem('tv.study.v1', study)
    native.fake.failWrites = ['資料庫錯誤：disk full']
    const { db } = await page()
    await expect(db.firstSnapshot()).rejects.toBe('資料庫錯誤：disk full')
    expect(native.fake.commands()).toEqual(['db_backup', 'db_write'])
    expect(localStorage.getItem('tv.study.v1')).toBe(study)
  })

  it('a failed backup stops the migration before anything is written', async () => {
    localStorage.setItem('tv.lexicon.v1', lexicon)
    native.fake.failBackup = '資料庫錯誤：read-only'
    const { db } = await page()
    await expect(db.firstSnapshot()).rejects.toBe('資料庫錯誤：read-only')
    expect(native.fake.commands()).toEqual(['db_backup'])
    expect(localStorage.getItem('tv.lexicon.v1')).toBe(lexicon)
  })

  it('outside the app uses the page twin and runs no migration', async () => {
    native.fake.inApp = false
    localStorage.setItem('tv.study.v1', study)
    const { db } = await page()
    db.queueWrite(meta('x'))
    await db.writesSettled()
    expect(await db.firstSnapshot()).toMatchObject({ words: [], meta: { x: 1 } })
    expect(await db.writeBackup('b.json', '{}')).toBe('localStorage')
    expect(native.fake.calls).toEqual([])
    expect(localStorage.getItem('tv.study.v1')).toBe(study)
  })
})

describe('the first snapshot asked for before the scripts loaded', () => {
  const study = JSON.stringify({ days: { '2025-03-01': { items: 4, right: 3, talks: 1 } }, level: 'N4' })
  const earlyScript = (() => {
    const html = readFileSync(fileURLToPath(new URL('../index.html', 'file://' + __filename)), 'utf8')
    const inline = /<script>([\s\S]*?)<\/script>/.exec(html)
    if (!inline) throw new Error('index.html has no inline script')
    return inline[1]
  })()

  // What index.html does before the app's scripts load, against the fake bridge.
  function loadShell() {
    window.__fw = { invoke: (c: string, a?: unknown) => native.fake.invoke(c, a as Record<string, unknown>) } as never
    try {
      new Function(earlyScript)()
    } finally {
      delete window.__fw
    }
  }

  async function seed(...ops: Write[]) {
    await native.fake.db.write(ops)
  }

  afterEach(() => {
    delete window.__tvEarlySnapshot
  })

  it('is asked for only in the app and only when no records of an earlier version wait', () => {
    const cases: [string, () => void, boolean][] = [
      ['nothing waits', () => {}, true],
      ['a lexicon record waits', () => localStorage.setItem(LEGACY_LEXICON_KEY, '{}'), false],
      ['a study record waits', () => localStorage.setItem(LEGACY_STUDY_KEY, '{}'), false],
      ['storage refuses', () => vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => { throw new Error('no') }), false],
    ]
    for (const [name, arrange, asked] of cases) {
      localStorage.clear()
      native.fake = new FakeNative()
      delete window.__tvEarlySnapshot
      arrange()
      expect(loadShell, name).not.toThrow()
      vi.restoreAllMocks()
      expect(native.fake.calls.map((c) => c.args), name).toEqual(asked ? [{ split: true }] : [])
      expect(window.__tvEarlySnapshot !== undefined, name).toBe(asked)
    }
    native.fake = new FakeNative()
    delete window.__tvEarlySnapshot
    new Function(earlyScript)() // outside the app there is no bridge
    expect(window.__tvEarlySnapshot).toBeUndefined()
  })

  it('takes the record in parts from the moment it was asked for, and never the whole', async () => {
    await seed(
      { kind: 'putWords', words: [{ id: 'a', level: 'N5' }, { id: 'b', level: 'N4' }] },
      { kind: 'putCard', wordId: 'a', card: { due: '2025-03-03' } as never },
      { kind: 'setMeta', key: 'plan', value: { goal: 3 } },
    )
    const expected = await native.fake.db.snapshot()
    loadShell()
    await window.__tvEarlySnapshot
    await seed({ kind: 'setMeta', key: 'later', value: 1 }) // lands between the split and the parts
    const { db } = await page()
    const [snap, again] = await Promise.all([db.firstSnapshot(), db.firstSnapshot()])
    expect(snap).toBe(again)
    expect(JSON.stringify(snap)).toBe(JSON.stringify(expected))
    const args = native.fake.calls.map((c) => c.args)
    expect(args[0]).toEqual({ split: true })
    expect(args.slice(1).every((a) => a?.token === '1')).toBe(true)
    const parts = args.slice(1).map((a) => a!.part)
    expect(parts.slice(0, 3)).toEqual([0, 1, 2]) // asked for by the shell itself
    expect(new Set(parts).size).toBe(parts.length) // and not again
    expect(window.__tvEarlySnapshot).toBeUndefined()
  })

  it('is not used when records of an earlier version were moved in after it was asked for', async () => {
    loadShell()
    localStorage.setItem(LEGACY_STUDY_KEY, study)
    const { db } = await page()
    const snap = await db.firstSnapshot()
    // What the shell asked for early is left; the whole record is read after the move.
    const late = native.fake.calls.filter((c) => c.args?.split === undefined && c.args?.token === undefined)
    expect(late.map((c) => c.command)).toEqual(['db_backup', 'db_write', 'db_snapshot'])
    expect(late[2].args).toBeUndefined()
    expect(snap.days['2025-03-01']).toEqual({ items: 4, right: 3, talks: 1 })
    expect(snap.meta).toEqual({ level: 'N4' })
  })

  it('takes the whole record from a bridge that knows nothing of parts', async () => {
    await seed({ kind: 'setMeta', key: 'k', value: 1 })
    // as the page tests' bridges do: every db_snapshot answers the whole record
    const plain = native.fake
    const original = plain.invoke.bind(plain)
    plain.invoke = (c: string, a?: Record<string, unknown>) => original(c, c === 'db_snapshot' ? undefined : a)
    window.__fw = { invoke: plain.invoke } as never
    new Function(earlyScript)()
    delete window.__fw
    const { db } = await page()
    expect((await db.firstSnapshot()).meta).toEqual({ k: 1 })
    expect(native.fake.commands()).toEqual(['db_snapshot', 'db_snapshot'])
  })

  it('falls back to the whole record when a part is lost, with its failure when that fails too', async () => {
    await seed({ kind: 'setMeta', key: 'k', value: 1 })
    loadShell()
    native.fake.failPart = { part: 1, message: 'snapshot part not held' }
    let { db } = await page()
    expect((await db.firstSnapshot()).meta).toEqual({ k: 1 })
    expect(native.fake.calls.at(-1)!.args).toBeUndefined()

    native.fake.calls = []
    loadShell()
    native.fake.failSnapshot = '資料庫錯誤：bad'
    ;({ db } = await page())
    await expect(db.firstSnapshot()).rejects.toBe('資料庫錯誤：bad')
  })
})
