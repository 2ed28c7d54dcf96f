// Runs every case in several time zones by switching process.env.TZ, which
// Node applies to Date at once; the offset check proves each switch took.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { addDays, countStreak, localDate, weekStart } from './dates'

const zones: [string, number, [string, string][]][] = [
  // zone, getTimezoneOffset() on 2025-07-01, moments just around local midnights
  ['Asia/Taipei', -480, [['2024-12-31T16:00:00Z', '2025-01-01'], ['2024-12-31T15:59:59Z', '2024-12-31']]],
  [
    'America/New_York',
    240,
    [
      ['2025-03-09T04:59:59Z', '2025-03-08'],
      ['2025-03-09T05:00:00Z', '2025-03-09'], // the day clocks spring forward
      ['2025-03-10T03:59:59Z', '2025-03-09'],
      ['2025-03-10T04:00:00Z', '2025-03-10'],
    ],
  ],
  // Chile moves its clocks at midnight: 2024-09-08 has no 00:00.
  ['America/Santiago', 240, [['2024-09-08T03:59:59Z', '2024-09-07'], ['2024-09-08T04:00:00Z', '2024-09-08']]],
  ['Europe/Berlin', -120, [['2025-03-29T23:00:00Z', '2025-03-30'], ['2025-10-25T22:00:00Z', '2025-10-26']]],
  ['Australia/Lord_Howe', -630, [['2024-12-31T12:59:59Z', '2024-12-31'], ['2024-12-31T13:00:00Z', '2025-01-01']]],
]

const saved = process.env.TZ

describe.each(zones)('in %s', (zone, offset, moments) => {
  beforeAll(() => {
    process.env.TZ = zone
  })
  afterAll(() => {
    process.env.TZ = saved
  })

  it('is really in that zone', () => {
    expect(new Date('2025-07-01T00:00:00Z').getTimezoneOffset()).toBe(offset)
  })

  it.each(moments)('localDate(%s) is %s', (iso, day) => {
    expect(localDate(new Date(iso))).toBe(day)
    expect(localDate(Date.parse(iso))).toBe(day)
  })

  it.each([
    ['2024-02-28', 1, '2024-02-29'],
    ['2024-02-29', 1, '2024-03-01'],
    ['2025-02-28', 1, '2025-03-01'],
    ['2025-01-01', -1, '2024-12-31'],
    ['2025-01-31', 30, '2025-03-02'],
    ['2024-12-31', 366, '2026-01-01'],
    ['2025-03-08', 1, '2025-03-09'],
    ['2025-03-09', 1, '2025-03-10'],
    ['2024-09-07', 1, '2024-09-08'],
    ['2024-09-08', -1, '2024-09-07'],
    ['2025-10-26', -1, '2025-10-25'],
    ['2025-03-30', 0, '2025-03-30'],
  ] as const)('addDays(%s, %i) is %s', (day, n, want) => {
    expect(addDays(day, n)).toBe(want)
  })

  it.each([
    ['2025-03-09', '2025-03-03'], // a Sunday: the Monday six days earlier
    ['2025-03-10', '2025-03-10'],
    ['2025-01-01', '2024-12-30'],
    ['2024-09-08', '2024-09-02'],
    ['2025-03-29', '2025-03-24'],
  ])('weekStart(%s) is %s', (day, monday) => {
    expect(weekStart(day)).toBe(monday)
  })
})

describe('countStreak', () => {
  const on = (...days: string[]) => (d: string) => days.includes(d)
  it.each([
    [on('2025-03-01', '2025-02-28', '2025-02-26'), 2], // today counts, a gap ends the run
    [on('2025-02-28', '2025-02-27'), 2], // nothing yet today: up to yesterday
    [on('2025-02-27'), 0],
    [on(), 0],
    [on('2025-03-01'), 1],
  ])('%#', (active, n) => {
    expect(countStreak(active, '2025-03-01')).toBe(n)
  })
})
