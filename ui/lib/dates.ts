// Study days are local calendar dates written YYYY-MM-DD; they compare as text.

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

function parts(day: string): [number, number, number] {
  const [y, m, d] = day.split('-').map(Number)
  return [y, m, d]
}

// Calendar arithmetic on a UTC date: no local midnight can be skipped or doubled
// by a daylight-saving change, and the local calendar has the same days.
function calendar(day: string, n: number): Date {
  const [y, m, d] = parts(day)
  const t = new Date(0)
  t.setUTCFullYear(y, m - 1, d + n)
  return t
}

/** The local day of a moment (default now). */
export function localDate(at: Date | number = new Date()): string {
  const t = typeof at === 'number' ? new Date(at) : at
  return `${pad(t.getFullYear(), 4)}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`
}

/** The day n calendar days after the given day (n may be negative). */
export function addDays(day: string, n: number): string {
  const t = calendar(day, n)
  return `${pad(t.getUTCFullYear(), 4)}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`
}

/** The Monday of the day's week. */
export function weekStart(day: string): string {
  const weekday = calendar(day, 0).getUTCDay()
  return addDays(day, -((weekday + 6) % 7))
}

/**
 * Consecutive active days ending at the given day; when that day is not active
 * (yet), the run ending the day before.
 */
export function countStreak(active: (day: string) => boolean, day: string): number {
  let d = active(day) ? day : addDays(day, -1)
  let n = 0
  while (active(d)) {
    n++
    d = addDays(d, -1)
  }
  return n
}
