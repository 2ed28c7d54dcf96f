import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { FakeNative } from '../testing/fakeNative'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('./native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

const at = (day: number, h: number, m: number) => new Date(2025, 2, day, h, m)

/** A fresh page with `stored` as the saved preferences. */
async function page(stored?: string) {
  if (stored !== undefined) localStorage.setItem('tv.reminder', stored)
  vi.resetModules()
  return import('./reminder')
}

const notices = () => native.fake.calls.filter((c) => c.command === 'notify').map((c) => c.args)
const body = (n: number) => ({ title: 'Tavelo', body: `今天有 ${n} 個字到期，花幾分鐘複習一下吧。` })

beforeEach(() => {
  localStorage.clear()
  native.fake = new FakeNative()
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('reminder preferences', () => {
  it.each([
    [undefined, { on: true, time: '20:00' }],
    ['{"on": false}', { on: false, time: '20:00' }],
    ['{"time": "07:30"}', { on: true, time: '07:30' }],
    ['{"time": "8pm", "on": "yes"}', { on: true, time: '20:00' }],
    ['{"time": "24:00"}', { on: true, time: '20:00' }],
    ['not json', { on: true, time: '20:00' }],
  ])('%s reads as %j', async (stored, prefs) => {
    const { reminderPrefs } = await page(stored)
    expect({ ...reminderPrefs }).toEqual(prefs)
  })

  it('writes every change back at once', async () => {
    const { reminderPrefs } = await page()
    reminderPrefs.time = '06:15'
    expect(JSON.parse(localStorage.getItem('tv.reminder')!)).toEqual({ on: true, time: '06:15' })
  })
})

describe('checkReminder', () => {
  it('sends once a day, at or after the chosen time', async () => {
    const { checkReminder } = await page()
    vi.setSystemTime(at(5, 19, 59))
    checkReminder(3)
    expect(notices()).toEqual([])
    vi.setSystemTime(at(5, 20, 0))
    checkReminder(3)
    vi.setSystemTime(at(5, 23, 0))
    checkReminder(8)
    expect(notices()).toEqual([body(3)])
    expect(localStorage.getItem('tv.reminderSent')).toBe('2025-03-05')
    vi.setSystemTime(at(6, 21, 0))
    checkReminder(1)
    expect(notices()).toEqual([body(3), body(1)])
  })

  it.each([
    ['off', '{"on": false}', 5],
    ['nothing due', undefined, 0],
  ])('sends nothing and marks nothing when %s', async (_, stored, count) => {
    const { checkReminder } = await page(stored)
    vi.setSystemTime(at(5, 22, 0))
    checkReminder(count)
    expect(notices()).toEqual([])
    expect(localStorage.getItem('tv.reminderSent')).toBeNull()
  })

  it('falls back to 20:00 when the time does not read as HH:MM', async () => {
    const { checkReminder, reminderPrefs } = await page()
    reminderPrefs.time = '7'
    vi.setSystemTime(at(5, 19, 59))
    checkReminder(2)
    expect(notices()).toEqual([])
    vi.setSystemTime(at(5, 20, 0))
    checkReminder(2)
    expect(notices()).toEqual([body(2)])
  })

  it('keeps the day marked when the notification fails', async () => {
    const { checkReminder } = await page()
    native.fake.failNotify = 'no notification server'
    vi.setSystemTime(at(5, 20, 30))
    checkReminder(2)
    await Promise.resolve()
    checkReminder(2)
    expect(notices()).toHaveLength(1)
  })
})

describe('watchReminder', () => {
  it('checks at once, on each change of the count and every minute, until stopped', async () => {
    const { watchReminder, startReminder } = await page()
    expect(startReminder).toBe(watchReminder)
    vi.setSystemTime(at(5, 19, 58))
    const due = ref(0)
    const stop = watchReminder(due)
    due.value = 4
    await nextTick()
    expect(notices()).toEqual([]) // before the time
    await vi.advanceTimersByTimeAsync(2 * 60_000)
    expect(notices()).toEqual([body(4)])
    stop()
    vi.setSystemTime(at(6, 19, 59))
    await vi.advanceTimersByTimeAsync(5 * 60_000)
    expect(notices()).toHaveLength(1)
  })

  it('sends on a rise of the count after the time', async () => {
    const { watchReminder } = await page()
    vi.setSystemTime(at(5, 21, 0))
    const due = ref(0)
    const stop = watchReminder(due)
    expect(notices()).toEqual([])
    due.value = 2
    await nextTick()
    expect(notices()).toEqual([body(2)])
    stop()
  })

  it('does nothing outside the app', async () => {
    native.fake.inApp = false
    const { watchReminder } = await page()
    vi.setSystemTime(at(5, 21, 0))
    const stop = watchReminder(ref(3))
    await vi.advanceTimersByTimeAsync(120_000)
    stop()
    expect(notices()).toEqual([])
  })
})

it('testNotification sends the test text', async () => {
  const { testNotification } = await page()
  await expect(testNotification()).resolves.toBeNull()
  expect(notices()).toEqual([{ title: 'Tavelo', body: '通知可以正常顯示。' }])
})
