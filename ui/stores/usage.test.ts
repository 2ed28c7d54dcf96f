import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeFw, deferred } from '../testing/fakeFw'
import { statusFixture } from '../testing/configStatus'
import { ccFixture, orFixture, row } from '../testing/usageFixtures'
import { configStatus } from '../lib/settings'
import { barFill, formatCount, formatUsd, resetIn, sumUsage, usageSince } from '../lib/usage'
import { useUsageStore } from './usage'

let fw: FakeFw

beforeEach(() => {
  setActivePinia(createPinia())
  configStatus.value = statusFixture({ chatProvider: 'commandcode', carefulProvider: 'openrouter' })
  fw = new FakeFw().install()
  fw.on('usage_local', () => [row('command-code', 'chat', 3)])
  fw.on('cc_usage', () => ccFixture())
  fw.on('or_usage', () => orFixture())
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__fw
})

describe('usage numbers', () => {
  it.each([
    [12.345, '$12.35'],
    [0.05, '$0.05'],
    [0.004, '$<0.01'],
    [0, '$0'],
    [-1, '$0'],
  ])('formatUsd(%d) is %s', (x, want) => expect(formatUsd(x)).toBe(want))

  it.each([
    [999, '999'],
    [1234, '1.2K'],
    [2_500_000, '2.5M'],
  ])('formatCount(%d) is %s', (n, want) => expect(formatCount(n)).toBe(want))

  const now = 1_800_000_000_000
  it.each([
    [0, ''],
    [null, ''],
    [now, ''],
    [now + 20_000, '1 分鐘後'],
    [now + 30 * 60_000, '30 分鐘後'],
    [now + 5.4 * 3_600_000, '5 小時後'],
    [now + 50 * 3_600_000, '2 天後'],
  ])('resetIn(%s) is %j', (t, want) => expect(resetIn(t, now)).toBe(want))

  it.each([
    [null, 0],
    [{ used: 3, cap: 0 }, 0],
    [{ used: 85, cap: 100 }, 85],
    [{ used: 300, cap: 100 }, 100],
  ])('barFill(%j) is %d', (w, want) => expect(barFill(w)).toBe(want))

  it('sums by provider, list of providers and kind', () => {
    const rows = [row('vertex', 'tts', 2, { failed: 1, limited: 1 }), row('aistudio', 'stt', 3), row('aistudio', 'chat', 4), row('claude', 'chat', 1, { cost: 0.5, unpriced: 1 })]
    expect(sumUsage(rows, ['vertex', 'aistudio'], 'tts')).toEqual({ calls: 2, failed: 1, limited: 1, tokens: 30, cost: 0, unpriced: 0 })
    expect(sumUsage(rows, ['vertex', 'aistudio']).calls).toBe(9)
    expect(sumUsage(rows, 'claude')).toMatchObject({ calls: 1, cost: 0.5, unpriced: 1 })
  })

  it('counts from local midnight and the first of the month', () => {
    const s = usageSince(new Date(2026, 11, 27, 15, 30))
    expect([s.today, s.month]).toEqual([new Date(2026, 11, 27).getTime(), new Date(2026, 11, 1).getTime()])
  })
})

describe('usage store', () => {
  it('reads the ledger twice and the quotas of the providers in use', async () => {
    const usage = useUsageStore()
    await usage.refresh()
    expect(fw.calls.map((c) => c.command).sort()).toEqual(['cc_usage', 'or_usage', 'usage_local', 'usage_local'])
    expect(usage.today).toEqual([row('command-code', 'chat', 3)])
    expect([usage.cc?.plan, usage.or?.limit, usage.loading]).toEqual(['Pro', 10, false])
    expect(usage.updatedAt).toBeGreaterThan(0)
  })

  it.each([
    ['claude only', { chatProvider: 'claude', carefulProvider: '' }, []],
    ['commandcode', { chatProvider: 'commandcode', carefulProvider: 'commandcode' }, ['cc_usage']],
  ])('asks no quota of providers not in use (%s)', async (_n, over, want) => {
    configStatus.value = statusFixture(over)
    await useUsageStore().refresh()
    expect(fw.calls.map((c) => c.command).filter((c) => c !== 'usage_local')).toEqual(want)
  })

  it('loads the status first when there is none', async () => {
    configStatus.value = null
    fw.on('config_status', () => statusFixture({ chatProvider: 'openrouter' }))
    await useUsageStore().refresh()
    expect(fw.calls.map((c) => c.command).filter((c) => c !== 'usage_local')).toEqual(['config_status', 'or_usage'])
  })

  it('does nothing unforced within a minute; forced it runs', async () => {
    vi.useFakeTimers({ now: 1_800_000_000_000, toFake: ['Date'] })
    const usage = useUsageStore()
    await usage.refresh()
    vi.setSystemTime(1_800_000_030_000)
    await usage.refresh()
    expect(fw.count('usage_local')).toBe(2)
    await usage.refresh(true)
    expect(fw.count('usage_local')).toBe(4)
    vi.setSystemTime(1_800_000_100_000)
    await usage.refresh()
    expect(fw.count('usage_local')).toBe(6)
  })

  it('keeps only the newest of two forced refreshes, loading until it ends', async () => {
    const slow = deferred<unknown>()
    const answers = [slow.promise, Promise.resolve([row('claude', 'chat', 9)])]
    let n = 0
    fw.on('usage_local', () => answers[Math.floor(n++ / 2)])
    const usage = useUsageStore()
    const first = usage.refresh(true)
    const second = usage.refresh(true)
    await second
    expect(usage.today[0].calls).toBe(9)
    slow.resolve([row('claude', 'chat', 1)])
    await first
    expect([usage.today[0].calls, usage.loading]).toEqual([9, false])
  })

  it('an older refresh finishing first leaves loading on', async () => {
    const slow = deferred<unknown>()
    let n = 0
    fw.on('usage_local', () => (n++ < 2 ? [] : slow.promise))
    const usage = useUsageStore()
    const first = usage.refresh(true)
    const second = usage.refresh(true)
    await first
    expect(usage.loading).toBe(true)
    slow.resolve([])
    await second
    expect(usage.loading).toBe(false)
  })

  it('a failed quota keeps the earlier figure and records the sentence', async () => {
    const usage = useUsageStore()
    await usage.refresh()
    fw.on('cc_usage', () => {
      throw 'Command Code 回覆 HTTP 500'
    })
    fw.on('or_usage', () => ({ limit: 'ten' }))
    await usage.refresh(true)
    expect(usage.cc?.plan).toBe('Pro')
    expect(usage.or?.limit).toBe(10)
    expect(usage.errors).toEqual({ commandcode: 'Command Code 回覆 HTTP 500', openrouter: '用量資料無法處理，請再試一次' })
    await usage.reload()
    expect([usage.cc, usage.or]).toEqual([null, null])
  })

  it('a ledger failure rejects with its sentence and keeps the lists', async () => {
    const usage = useUsageStore()
    await usage.refresh()
    fw.on('usage_local', () => {
      throw '用量紀錄尚未開啟'
    })
    await expect(usage.refresh(true)).rejects.toBe('用量紀錄尚未開啟')
    expect([usage.today.length, usage.loading, usage.ledgerError]).toEqual([1, false, '用量紀錄尚未開啟'])
    fw.on('usage_local', () => [{ provider: 'x' }])
    await expect(usage.refresh(true)).rejects.toBe('用量資料無法處理，請再試一次')
  })

  it('outside the app calls nothing', async () => {
    delete window.__fw
    await useUsageStore().refresh(true)
    expect(fw.calls).toEqual([])
  })
})
