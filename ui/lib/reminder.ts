// The daily study reminder: one system notification a day, at or after the
// chosen time, while words are due.
import { reactive, watch, type WatchSource } from 'vue'
import { localDate } from './dates'
import { inApp, invoke } from './native'
import { isRecord } from './studyData'

export const REMINDER_KEY = 'tv.reminder'
export const REMINDER_SENT_KEY = 'tv.reminderSent'
const DEFAULT_TIME = '20:00'
const CHECK_EVERY = 60_000

export interface ReminderPrefs {
  on: boolean
  /** hour:minute on the 24-hour clock */
  time: string
}

function readPrefs(): ReminderPrefs {
  const prefs: ReminderPrefs = { on: true, time: DEFAULT_TIME }
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(REMINDER_KEY) ?? 'null')
    if (isRecord(stored)) {
      if (typeof stored.on === 'boolean') prefs.on = stored.on
      if (typeof stored.time === 'string' && minuteOfDay(stored.time) !== null) prefs.time = stored.time
    }
  } catch {
    // unreadable: the defaults
  }
  return prefs
}

/** Minutes since midnight of an HH:MM text, or null when it does not read as one. */
export function minuteOfDay(time: string): number | null {
  const m = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(time)
  return m ? Number(m[1]) * 60 + Number(m[2]) : null
}

export const reminderPrefs: ReminderPrefs = reactive(readPrefs())

watch(
  reminderPrefs,
  (p) => {
    try {
      localStorage.setItem(REMINDER_KEY, JSON.stringify({ on: p.on, time: p.time }))
    } catch {
      // storage refused: the preference lasts for this page
    }
  },
  { deep: true, flush: 'sync' },
)

// Also kept in memory, so a storage that refuses writes cannot make the
// reminder repeat every minute.
let sentToday = ''

function sentDay(): string {
  try {
    return localStorage.getItem(REMINDER_SENT_KEY) ?? sentToday
  } catch {
    return sentToday
  }
}

export function checkReminder(count: number): void {
  if (!reminderPrefs.on || !(count > 0)) return
  const now = new Date()
  const at = minuteOfDay(reminderPrefs.time) ?? (minuteOfDay(DEFAULT_TIME) as number)
  if (now.getHours() * 60 + now.getMinutes() < at) return
  const today = localDate(now)
  if (sentDay() === today || sentToday === today) return
  sentToday = today
  try {
    localStorage.setItem(REMINDER_SENT_KEY, today)
  } catch {
    // remembered in memory for this page
  }
  invoke('notify', { title: 'Tavelo', body: `今天有 ${count} 個字到期，花幾分鐘複習一下吧。` }).catch(() => {})
}

/** Checks now, on every change of the due count and every minute; returns the stop. */
export function watchReminder(count: WatchSource<number>): () => void {
  if (!inApp()) return () => {}
  const read = typeof count === 'function' ? count : () => count.value
  const stopWatch = watch(count, (n) => checkReminder(n), { immediate: true })
  const timer = setInterval(() => checkReminder(read()), CHECK_EVERY)
  return () => {
    stopWatch()
    clearInterval(timer)
  }
}

/** The same function under the name the shell uses. */
export const startReminder = watchReminder

export function testNotification(): Promise<unknown> {
  return invoke('notify', { title: 'Tavelo', body: '通知可以正常顯示。' })
}
