import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeNative } from '../testing/fakeNative'
import { freshPage } from '../testing/freshPage'
import type { Write } from '../lib/studyData'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

const card = (due: string, last = '') => ({ due, interval: 1, ease: 2.5, reps: 0, lapses: 0, last })

/** A fresh page over a database holding `seed`, with the clock at `now`. */
async function page(seed: Write[] = [], now = new Date(2025, 2, 5, 10, 0)) {
  vi.setSystemTime(now)
  const { db, sent } = await freshPage(native, seed)
  const study = (await import('./study')).useStudyStore()
  return { study, db, sent }
}

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('study store', () => {
  it('loads the record and the plan and level documents', async () => {
    const { study } = await page([
      { kind: 'putDay', day: '2025-03-04', items: 5, right: 4, talks: 1 },
      { kind: 'putCard', wordId: 'w', card: card('2025-03-05') },
      { kind: 'addCorrection', said: 's', better: 'b', at: 1 },
      { kind: 'addTalk', title: 't', at: 2 },
      { kind: 'setMeta', key: 'plan', value: { day: '2025-03-05', done: ['talk'], picks: ['quiz'] } },
      { kind: 'setMeta', key: 'level', value: 'N3' },
    ])
    expect(study.ready).toBe(false)
    await study.load()
    expect(study.ready).toBe(true)
    expect(study.days).toEqual({ '2025-03-04': { items: 5, right: 4, talks: 1 } })
    expect(Object.keys(study.cards)).toEqual(['w'])
    expect(study.corrections).toEqual([{ said: 's', better: 'b', at: 1 }])
    expect(study.talks).toEqual([{ title: 't', at: 2 }])
    expect([...study.doneToday]).toEqual(['talk'])
    expect(study.todayPicks).toEqual(['quiz'])
    expect(study.level).toBe('N3')
  })

  it('writes nothing and changes nothing until it has loaded', async () => {
    const { study, sent } = await page([{ kind: 'putDay', day: '2025-03-05', items: 9, right: 9, talks: 0 }])
    native.fake.failSnapshot = '資料庫錯誤：locked'
    await expect(study.load()).rejects.toBe('資料庫錯誤：locked')
    study.recordAnswer('w', true)
    study.recordTalk('t')
    study.addCorrection({ said: 's', better: 'b' })
    study.markDone('talk')
    study.setPicks(['quiz'])
    study.level = 'N2'
    expect(await sent()).toEqual([])
    expect([study.days, study.cards, study.talks, study.corrections]).toEqual([{}, {}, [], []])
    expect(study.doneToday.size).toBe(0)
  })

  it('counts answers and moves cards, in one batch per answer', async () => {
    const { study, sent } = await page([{ kind: 'putDay', day: '2025-03-05', items: 2, right: 1, talks: 1 }])
    await study.load()
    study.recordAnswer('', true) // counts, touches no card
    study.recordAnswer('w', true)
    await Promise.resolve()
    study.recordAnswer('w', true) // promoted already today: unchanged card, still written
    const batches = await sent()
    const promoted = { due: '2025-03-07', interval: 2, ease: 2.55, reps: 1, lapses: 0, last: '2025-03-05' }
    expect(batches).toEqual([
      [
        { kind: 'putDay', day: '2025-03-05', items: 3, right: 2, talks: 1 },
        { kind: 'putDay', day: '2025-03-05', items: 4, right: 3, talks: 1 },
        { kind: 'putCard', wordId: 'w', card: promoted },
      ],
      [
        { kind: 'putDay', day: '2025-03-05', items: 5, right: 4, talks: 1 },
        { kind: 'putCard', wordId: 'w', card: promoted },
      ],
    ])
    expect(study.cards.w).toEqual(promoted)
  })

  it('counts an answer right after midnight to the new day', async () => {
    const { study, sent } = await page([], new Date(2025, 2, 5, 23, 59, 30))
    await study.load()
    vi.setSystemTime(new Date(2025, 2, 6, 0, 0, 5)) // the minute check has not run yet
    study.recordAnswer('w', false)
    expect(study.today).toBe('2025-03-06')
    expect((await sent())[0][0]).toEqual({ kind: 'putDay', day: '2025-03-06', items: 1, right: 0, talks: 0 })
    expect(study.cards.w.last).toBe('2025-03-06')
  })

  it('moves today forward with the minute check', async () => {
    const { study } = await page([], new Date(2025, 2, 5, 23, 59, 30))
    vi.advanceTimersByTime(60_000)
    expect(study.today).toBe('2025-03-06')
  })

  it('writes a level change with its time in one call, once per new value', async () => {
    const { study, sent } = await page([{ kind: 'setMeta', key: 'level', value: 'N4' }])
    study.level = 'N1' // before the load: not written, and replaced
    await study.load()
    expect(study.level).toBe('N4')
    study.level = 'N4'
    study.level = 'N3'
    await Promise.resolve()
    study.level = 'N3'
    expect(await sent()).toEqual([
      [
        { kind: 'setMeta', key: 'level', value: 'N3' },
        { kind: 'setMeta', key: 'levelAt', value: Date.now() },
      ],
    ])
  })

  it('ticks a plan key once a day and starts a fresh plan after midnight', async () => {
    const { study, sent } = await page([
      { kind: 'setMeta', key: 'plan', value: { day: '2025-03-05', done: ['quiz'], picks: ['kana'] } },
    ])
    await study.load()
    study.markDone('talk')
    study.markDone('talk')
    expect(await sent()).toEqual([
      [{ kind: 'setMeta', key: 'plan', value: { day: '2025-03-05', done: ['quiz', 'talk'], picks: ['kana'] } }],
    ])
    vi.setSystemTime(new Date(2025, 2, 6, 0, 1))
    study.markDone('talk')
    expect(study.todayPicks).toBeNull()
    study.setPicks(['conj', 'reg'])
    const batches = await sent()
    expect(batches[1]).toEqual([
      { kind: 'setMeta', key: 'plan', value: { day: '2025-03-06', done: ['talk'] } },
      { kind: 'setMeta', key: 'plan', value: { day: '2025-03-06', done: ['talk'], picks: ['conj', 'reg'] } },
    ])
    expect(study.todayPicks).toEqual(['conj', 'reg'])
  })

  it('keeps the 30 newest talks and 50 newest corrections', async () => {
    const { study, sent } = await page()
    await study.load()
    for (let i = 1; i <= 31; i++) study.recordTalk('t' + i)
    for (let i = 1; i <= 51; i++) study.addCorrection({ said: 's' + i, better: 'b' })
    expect(study.talks).toHaveLength(30)
    expect([study.talks[0].title, study.talks[29].title]).toEqual(['t31', 't2'])
    expect([study.corrections.length, study.corrections[0].said]).toEqual([50, 's51'])
    expect(study.days['2025-03-05']).toEqual({ items: 0, right: 0, talks: 31 })
    const [batch] = await sent()
    expect(batch.slice(0, 2)).toEqual([
      { kind: 'putDay', day: '2025-03-05', items: 0, right: 0, talks: 1 },
      { kind: 'addTalk', title: 't1', at: Date.now() },
    ])
    const snap = await native.fake.db.snapshot()
    expect([snap.talks.length, snap.corrections.length]).toEqual([30, 50])
  })

  it('does not roll memory back when loaded again', async () => {
    const { study } = await page([{ kind: 'putDay', day: '2025-03-05', items: 1, right: 1, talks: 0 }])
    await study.load()
    study.recordAnswer('', true)
    await study.load()
    expect(study.days['2025-03-05'].items).toBe(2)
  })

  it('lists due words by due day, equal days in card order, and only up to today', async () => {
    const { study } = await page([
      { kind: 'putCard', wordId: 'late', card: card('2025-03-05') },
      { kind: 'putCard', wordId: 'b', card: card('2025-03-01') },
      { kind: 'putCard', wordId: 'a', card: card('2025-03-01') },
      { kind: 'putCard', wordId: 'future', card: card('2025-03-06') },
    ])
    await study.load()
    expect(study.dueIds).toEqual(['b', 'a', 'late'])
    study.recordAnswer('b', true)
    expect(study.dueIds).toEqual(['a', 'late'])
    study.adoptCards({ x: card('2025-03-05'), z: card('2025-01-01') })
    expect(study.dueIds).toEqual(['z', 'x'])
    study.recordAnswer('y', false) // a new card: due tomorrow
    study.recordAnswer('x', false)
    vi.setSystemTime(new Date(2025, 2, 6, 9, 0))
    vi.advanceTimersByTime(60_000)
    expect(study.dueIds).toEqual(['z', 'x', 'y']) // x and y both due today: map order
  })

  it('counts the streak, the week and the heat map from the days', async () => {
    // 2025-03-05 is a Wednesday
    const { study } = await page([
      { kind: 'putDay', day: '2025-03-04', items: 9, right: 0, talks: 0 },
      { kind: 'putDay', day: '2025-03-03', items: 0, right: 0, talks: 2 },
      { kind: 'putDay', day: '2025-03-02', items: 0, right: 0, talks: 0 },
      { kind: 'putDay', day: '2025-03-01', items: 24, right: 0, talks: 0 },
      { kind: 'putDay', day: '2024-09-09', items: 25, right: 0, talks: 0 },
    ])
    await study.load()
    expect([study.streak, study.activeToday, study.talksThisWeek]).toEqual([2, false, 2])
    study.recordAnswer('', true)
    expect([study.streak, study.activeToday]).toEqual([3, true])

    const heat = study.heat
    expect(heat).toHaveLength(182)
    expect(heat[0]).toEqual({ day: '2024-09-09', future: false, items: 25, talks: 0, lv: 3 })
    expect(heat.slice(-5).map((c) => [c.day, c.future])).toEqual([
      ['2025-03-05', false],
      ['2025-03-06', true],
      ['2025-03-07', true],
      ['2025-03-08', true],
      ['2025-03-09', true],
    ])
    const lv = Object.fromEntries(heat.map((c) => [c.day, c.lv]))
    expect([lv['2025-03-01'], lv['2025-03-02'], lv['2025-03-03'], lv['2025-03-04'], lv['2025-03-05']]).toEqual([2, 0, 2, 1, 1])
  })
})
