import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  WALK_AT_KEY,
  cardAction,
  createFade,
  labelOpacity,
  noSituation,
  saveWalkAt,
  scrimCloses,
  takeWalkAt,
  walkAction,
} from './walkHost'

describe('stored walk position', () => {
  afterEach(() => sessionStorage.clear())

  it('comes back for its own city, room and all', () => {
    saveWalkAt(sessionStorage, { x: 1.5, z: -2, yaw: 3, room: 'izakaya' }, 'koto')
    expect(JSON.parse(sessionStorage.getItem(WALK_AT_KEY)!)).toEqual({ x: 1.5, z: -2, yaw: 3, room: 'izakaya', city: 'koto' })
    expect(takeWalkAt(sessionStorage, 'koto')).toEqual({ x: 1.5, z: -2, yaw: 3, room: 'izakaya' })
    expect(sessionStorage.getItem(WALK_AT_KEY)).not.toBeNull()
  })

  it.each([
    ['the other city', { x: 1, z: 2, yaw: 0, city: 'koto' }, 'town', null],
    ['no city is the town', { x: 1, z: 2, yaw: 0 }, 'town', { x: 1, z: 2, yaw: 0 }],
    ['no city, shown koto', { x: 1, z: 2, yaw: 0 }, 'koto', null],
    ['a broken number', { x: 'a', z: 2, yaw: 0, city: 'town' }, 'town', null],
    ['not JSON', '{x', 'town', null],
  ] as const)('%s', (_, stored, city, want) => {
    sessionStorage.setItem(WALK_AT_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored))
    expect(takeWalkAt(sessionStorage, city)).toEqual(want)
    // what cannot be used here is gone, so it cannot come back later either
    expect(sessionStorage.getItem(WALK_AT_KEY) === null).toBe(want === null)
  })
})

describe('walk keys', () => {
  const door = (closed: boolean) => ({ room: null, door: 'izakaya', exit: false, closed })
  const exit = { room: 'izakaya', door: null, exit: true }
  it.each([
    ['e', 'kazuko', door(false), false, 'greet'],
    ['Enter', 'kazuko', noSituation, false, 'greet'],
    ['E', null, door(false), false, 'enter'],
    ['e', null, door(true), false, null],
    ['e', null, exit, false, 'leave'],
    ['e', null, noSituation, false, null],
    ['e', 'kazuko', door(false), true, null],
    ['Escape', null, noSituation, false, 'exit'],
    ['Escape', 'kazuko', noSituation, true, null],
    ['w', 'kazuko', door(false), false, null],
  ] as const)('%s near %s at %j, card %s → %s', (key, near, situation, meeting, want) => {
    expect(walkAction(key, { near, situation, meeting })).toBe(want)
  })

  it.each([
    ['Escape', 'loading', false, 3, { kind: 'close' }],
    ['Enter', 'greet', true, 3, { kind: 'resume' }],
    ['Enter', 'greet', false, 3, null],
    ['2', 'greet', false, 3, { kind: 'idea', index: 1 }],
    ['4', 'greet', false, 3, null],
    ['0', 'greet', false, 3, null],
    ['1', 'ready', false, 3, null],
  ] as const)('card: %s in %s (unfinished %s, %i ideas)', (key, state, unfinished, ideas, want) => {
    expect(cardAction(key, state, unfinished, ideas)).toEqual(want)
  })
})

describe('labels, fade and scrim', () => {
  afterEach(() => vi.useRealTimers())

  it.each([[0, 1], [7, 1], [8.5, 0.5], [10, 0], [12, 0]])('a label %s units away shows at %s', (d, o) => {
    expect(labelOpacity(d)).toBeCloseTo(o)
  })

  it('runs the room change under the cover and drops a second request meanwhile', () => {
    vi.useFakeTimers()
    const shown: boolean[] = []
    const done: string[] = []
    const fade = createFade((on) => shown.push(on))
    expect(fade.run(() => done.push('in'))).toBe(true)
    expect(fade.run(() => done.push('again'))).toBe(false)
    vi.advanceTimersByTime(219)
    expect(done).toEqual([])
    vi.advanceTimersByTime(1)
    expect(done).toEqual(['in'])
    expect(shown).toEqual([true])
    vi.advanceTimersByTime(60)
    expect(shown).toEqual([true, false])
    expect(fade.run(() => done.push('out'))).toBe(true)
  })

  it('the scrim ignores clicks within 400 ms of the selection', () => {
    expect(scrimCloses(1000, 1400)).toBe(false)
    expect(scrimCloses(1000, 1401)).toBe(true)
  })
})
