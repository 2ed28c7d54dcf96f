import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeNative } from '../testing/fakeNative'
import { deferred, FakeFw, setVisibility, trackListeners } from '../testing/fakeFw'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

const CHECK = 'plugin:updater|check'
const INSTALL = 'plugin:updater|download_and_install'
const RESTART = 'plugin:process|restart'
const record = (version = '1.0.3', rid = 1) => ({ rid, currentVersion: '1.0.2', version, date: null, body: '修正錯誤' })

async function page(script: (fw: FakeFw) => void = () => {}) {
  native.fake = new FakeNative()
  const fw = new FakeFw().install()
  fw.on('plugin:app|version', () => '1.0.2')
    .on(CHECK, () => record())
    .on(RESTART, () => null)
  script(fw)
  vi.resetModules()
  const pinia = await import('pinia')
  pinia.setActivePinia(pinia.createPinia())
  const db = await import('../lib/db')
  const update = (await import('./update')).useUpdateStore()
  return { update, db, fw }
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

let untrack = () => {}
beforeEach(() => {
  untrack = trackListeners()
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2025, 2, 5, 10, 0))
  setVisibility('visible', false)
})
afterEach(() => {
  untrack()
  vi.useRealTimers()
  delete window.__fw
  vi.restoreAllMocks()
})

describe('update store: checks', () => {
  it('starts once: reads the version, checks at once with a 20 s limit', async () => {
    const { update, fw } = await page()
    update.start()
    update.start()
    await flush()
    expect(update.version).toBe('1.0.2')
    expect(fw.calls.filter((c) => c.command === CHECK).map((c) => c.args)).toEqual([{ timeout: 20000 }])
    expect(update.available?.version).toBe('1.0.3')
    expect(update.available?.body).toBe('修正錯誤')
    expect(update.checking).toBe(false)
  })

  it('does nothing outside the app', async () => {
    const { update, fw } = await page()
    delete window.__fw
    update.start()
    await update.refresh()
    await vi.advanceTimersByTimeAsync(7 * 3600_000)
    expect(fw.calls).toEqual([])
    expect(update.version).toBe('')
  })

  it('keeps the version empty when the framework cannot say it', async () => {
    const { update } = await page((fw) => fw.on('plugin:app|version', () => Promise.reject('no')))
    update.start()
    await flush()
    expect(update.version).toBe('')
  })

  it('a null answer clears the offer; a failure keeps it and reaches the caller', async () => {
    const answers: unknown[] = [record(), null, record('1.0.4')]
    const { update, fw } = await page((fw) => fw.on(CHECK, () => answers.shift()))
    await update.refresh()
    expect(update.available?.version).toBe('1.0.3')
    await update.refresh()
    expect(update.available).toBeNull()
    await update.refresh()
    fw.on(CHECK, () => Promise.reject('連不上更新伺服器，請確認網路'))
    await expect(update.refresh()).rejects.toBe('連不上更新伺服器，請確認網路')
    expect(update.available?.version).toBe('1.0.4')
    expect(update.checking).toBe(false)
  })

  it('holds the offer as a plain record, not a deep proxy', async () => {
    const { update } = await page()
    await update.refresh()
    const { isProxy } = await import('vue')
    expect(isProxy(update.available)).toBe(false)
  })

  it('runs no second check while one runs', async () => {
    const slow = deferred<unknown>()
    const { update, fw } = await page((fw) => fw.on(CHECK, () => slow.promise))
    const first = update.refresh()
    expect(update.checking).toBe(true)
    await update.refresh()
    expect(fw.count(CHECK)).toBe(1)
    slow.resolve(null)
    await first
    expect(update.checking).toBe(false)
  })

  it('checks every 6 hours', async () => {
    const { update, fw } = await page()
    update.start()
    await flush()
    await vi.advanceTimersByTimeAsync(6 * 3600_000 - 1)
    expect(fw.count(CHECK)).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(fw.count(CHECK)).toBe(2)
    await vi.advanceTimersByTimeAsync(6 * 3600_000)
    expect(fw.count(CHECK)).toBe(3)
  })

  it.each([
    ['visibility', 59_000, 'visible', 0],
    ['visibility', 60_000, 'visible', 1],
    ['focus', 59_999, 'visible', 0],
    ['focus', 60_000, 'visible', 1],
    ['focus', 120_000, 'hidden', 0],
    ['visibility', 120_000, 'hidden', 0],
  ] as const)('%s %i ms after the last check, page %s: %i more checks', async (kind, after, state, more) => {
    const { update, fw } = await page()
    update.start()
    await flush()
    await vi.advanceTimersByTimeAsync(after)
    if (kind === 'focus') {
      setVisibility(state, false)
      window.dispatchEvent(new Event('focus'))
    } else {
      setVisibility(state)
    }
    await flush()
    expect(fw.count(CHECK)).toBe(1 + more)
  })

  it('counts the gap from when the last check began, not when it ended', async () => {
    const slow = deferred<unknown>()
    let n = 0
    const { update, fw } = await page((fw) => fw.on(CHECK, () => (n++ === 0 ? slow.promise : null)))
    update.start()
    await vi.advanceTimersByTimeAsync(30_000)
    slow.resolve(null)
    await flush()
    await vi.advanceTimersByTimeAsync(30_000)
    window.dispatchEvent(new Event('focus'))
    await flush()
    expect(fw.count(CHECK)).toBe(2)
  })
})

describe('update store: label', () => {
  it.each([
    [{ phase: 'restarting', percent: 40, failed: true }, '正在重新啟動⋯'],
    [{ phase: 'downloading', percent: null, failed: true }, '下載更新中⋯'],
    [{ phase: 'downloading', percent: 42, failed: false }, '下載更新中 42%'],
    [{ phase: 'idle', percent: 42, failed: true }, '更新失敗，再試一次'],
    [{ phase: 'idle', percent: null, failed: false }, '更新到 1.0.3'],
  ] as const)('%o reads %s', async (state, label) => {
    const { update } = await page()
    await update.refresh()
    update.$patch(state)
    expect(update.label).toBe(label)
  })

  it('names an empty version while nothing is on offer', async () => {
    const { update } = await page((fw) => fw.on(CHECK, () => null))
    expect(update.label).toBe('更新到 ')
  })
})

describe('update store: install', () => {
  async function installing(total: number | null) {
    const dl = deferred<unknown>()
    const p = await page((fw) => fw.on(INSTALL, () => dl.promise))
    await p.update.refresh()
    const done = p.update.install()
    await flush()
    expect(p.fw.calls.find((c) => c.command === INSTALL)?.args).toEqual({ rid: 1 })
    p.fw.fire('updater:progress', { rid: 1, event: 'Started', data: { contentLength: total } })
    return { ...p, dl, done, chunk: (n: number, rid = 1) => p.fw.fire('updater:progress', { rid, event: 'Progress', data: { chunkLength: n } }) }
  }

  it('counts the percentage up to 100 and never past it', async () => {
    const { update, chunk, dl, done } = await installing(1000)
    expect([update.phase, update.percent, update.failed]).toEqual(['downloading', null, false])
    const seen: (number | null)[] = []
    for (const n of [1, 4, 250, 500, 400, 300]) {
      chunk(n)
      seen.push(update.percent)
    }
    chunk(50, 2) // another update's event
    expect(seen).toEqual([0, 1, 26, 76, 100, 100])
    expect(update.label).toBe('下載更新中 100%')
    dl.resolve(null)
    await done
    expect(update.phase).toBe('restarting')
  })

  it('shows no percentage when the length was not announced', async () => {
    const { update, chunk, dl, done, fw } = await installing(null)
    chunk(5000)
    expect(update.percent).toBeNull()
    expect(update.label).toBe('下載更新中⋯')
    dl.resolve(null)
    await done
    expect(fw.count(RESTART)).toBe(1)
    expect(fw.listening('updater:progress')).toBe(0)
  })

  it('restarts only after the write batch being sent has landed; a failed batch does not stop it', async () => {
    const { update, db, fw, dl, done } = await installing(10)
    native.fake.hold()
    native.fake.failWrites = ['disk full']
    db.queueWrite({ kind: 'setMeta', key: 'plan', value: { a: 1 } })
    await flush()
    dl.resolve(null)
    await flush()
    expect(update.phase).toBe('restarting')
    expect(update.label).toBe('正在重新啟動⋯')
    expect(fw.count(RESTART)).toBe(0)
    native.fake.release()
    await done
    expect(fw.count(RESTART)).toBe(1)
    expect(native.fake.batches()).toHaveLength(1)
  })

  it('a failed installation says so, keeps the offer and the last percentage; the same button retries', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { update, chunk, dl, done, fw } = await installing(100)
    chunk(30)
    dl.reject('更新檔的簽章不符，沒有安裝')
    await done
    expect(error).toHaveBeenCalledWith('update failed', '更新檔的簽章不符，沒有安裝')
    expect([update.phase, update.failed, update.percent]).toEqual(['idle', true, 30])
    expect(update.available?.version).toBe('1.0.3')
    expect(fw.count(RESTART)).toBe(0)

    // A later successful check keeps the caption until the next attempt.
    await update.refresh()
    expect(update.label).toBe('更新失敗，再試一次')
    fw.on(INSTALL, () => null)
    await update.install()
    expect(update.failed).toBe(false)
    expect(update.phase).toBe('restarting')
    expect(fw.count(INSTALL)).toBe(2)
  })

  it('a failed restart counts as a failed installation', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { update, dl, done, fw } = await installing(10)
    fw.on(RESTART, () => Promise.reject('Command plugin:process|restart not allowed by ACL'))
    dl.resolve(null)
    await done
    expect([update.phase, update.failed]).toEqual(['idle', true])
  })

  it('runs no check and no second installation meanwhile; the 6-hour tick passes', async () => {
    const { update, fw, dl, done } = await installing(10)
    update.start()
    await update.refresh()
    await vi.advanceTimersByTimeAsync(6 * 3600_000)
    await update.install()
    expect(fw.count(INSTALL)).toBe(1)
    expect(fw.count(CHECK)).toBe(1) // the one before the installation
    dl.resolve(null)
    await done
  })

  it('does nothing without an offer', async () => {
    const { update, fw } = await page((fw) => fw.on(CHECK, () => null))
    await update.refresh()
    await update.install()
    expect(update.phase).toBe('idle')
    expect(fw.count(INSTALL)).toBe(0)
  })
})

describe('update store: a restart started by any window', () => {
  it("answers only once this window's queued writes were sent", async () => {
    const { update, db, fw } = await page()
    update.start()
    await flush()
    native.fake.hold()
    db.queueWrite({ kind: 'setMeta', key: 'plan', value: { a: 1 } })
    await flush()
    fw.fire('process:before-restart', { id: 1 })
    await flush()
    expect(fw.emitted).toEqual([])
    native.fake.release()
    await flush()
    expect(fw.emitted).toEqual([{ event: 'process:restart-ready', payload: { id: 1 } }])
    expect(native.fake.batches()).toHaveLength(1)
  })
})
