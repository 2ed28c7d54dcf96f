// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { shellWalls } from './bareRoom'
import { placeReport, randomStart, residentsSeen, turnFacings, walkStep, type WalkState, type WalkWorld } from './walk'

const at = (x: number, z: number, yaw = 0): WalkState => ({ x, z, yaw, pitch: -0.06, stride: 0 })

function hold(s: WalkState, keys: string[], frames: number, world: WalkWorld, dt = 0.05): WalkState {
  const set = new Set(keys)
  for (let i = 0; i < frames; i++) s = walkStep(s, set, dt, world).state
  return s
}

const open: WalkWorld = { walls: [], standers: [] }
// yaw 0 looks toward -z; forward (-sin, -cos)
const towardPlusXZ = (-3 * Math.PI) / 4

describe('walkStep', () => {
  it('walks 2.8 a second, 5.5 with Shift, at most 0.05 s a frame', () => {
    expect(hold(at(0, 0), ['KeyW'], 20, open).z).toBeCloseTo(-2.8)
    expect(hold(at(0, 0), ['ArrowUp', 'ShiftRight'], 20, open).z).toBeCloseTo(-5.5)
    expect(walkStep(at(0, 0), new Set(['KeyW']), 1, open).state.z).toBeCloseTo(-0.14)
    expect(hold(at(0, 0), ['KeyW', 'KeyS'], 5, open)).toMatchObject({ x: 0, z: 0 })
  })

  it('strafes with A and D, turns on the spot with the arrows', () => {
    expect(hold(at(0, 0), ['KeyD'], 10, open).x).toBeCloseTo(1.4)
    const turned = hold(at(0, 0), ['ArrowLeft'], 10, open)
    expect(turned).toMatchObject({ x: 0, z: 0 })
    expect(turned.yaw).toBeCloseTo(0.9)
    expect(hold(at(0, 0), ['ArrowRight'], 10, open).yaw).toBeCloseTo(-0.9)
  })

  it('stops at a wall corner and slides along a wall face', () => {
    const world: WalkWorld = { walls: [[0, 0, 2, 2]], standers: [] }
    // straight at the corner: it slides round it and never enters the grown wall
    let s = at(-1, -1, towardPlusXZ)
    for (let i = 0; i < 60; i++) {
      s = hold(s, ['KeyW'], 1, world)
      expect(s.x > -0.22 && s.x < 2.22 && s.z > -0.22 && s.z < 2.22, `frame ${i}`).toBe(false)
    }
    expect(s.x).toBeGreaterThan(2.22)
    const slid = hold(at(-0.5, 0.5, towardPlusXZ), ['KeyW'], 10, world)
    expect(slid.x).toBeLessThanOrEqual(-0.22)
    expect(slid.z).toBeGreaterThan(1.3)
  })

  it('lets a walker inside a wall walk out', () => {
    const world: WalkWorld = { walls: [[-1, -1, 1, 1]], standers: [] }
    expect(hold(at(0, 0), ['KeyW'], 20, world).z).toBeCloseTo(-2.8)
  })

  it('stops 1.05 from a resident and 0.45 from an extra, and can always step back', () => {
    const r: WalkWorld = { walls: [], standers: [{ x: 0, z: 0 }] }
    const s = hold(at(0, 4), ['KeyW'], 60, r)
    expect(s.z).toBeGreaterThanOrEqual(1.05)
    expect(s.z).toBeLessThan(1.05 + 0.14)
    const e = hold(at(0, 4), ['KeyW'], 60, { walls: [], standers: [{ x: 0, z: 0, extra: true }] })
    expect(e.z).toBeGreaterThanOrEqual(0.45)
    expect(e.z).toBeLessThan(0.6)
    expect(hold(at(0, 0.5), ['KeyS'], 1, r).z).toBeCloseTo(0.64)
  })

  it('keeps the walker inside the town bounds', () => {
    const world: WalkWorld = { walls: [], standers: [], bounds: { hx: 10, nz: 8, hz: 12 } }
    expect(hold(at(0, 0), ['KeyW'], 200, world).z).toBeGreaterThanOrEqual(-7.4)
    expect(hold(at(0, 0, Math.PI), ['KeyW'], 200, world).z).toBeLessThanOrEqual(11.4)
  })

  it('keeps the walker in a room even through the doorway', () => {
    const w = 8
    const d = 7
    const walls = shellWalls(w, d)
    const room: WalkWorld = { walls, standers: [], room: { w, d } }
    const out = hold(at(0, 0, Math.PI), ['KeyW'], 100, room)
    expect(out.z).toBeLessThanOrEqual(d / 2 - 0.5)
    expect(out.z).toBeGreaterThan(d / 2 - 1.1)
  })

  it('bobs the head with the stride, never with reduced motion', () => {
    const s = walkStep(at(0, 0), new Set(['KeyW']), 0.05, open)
    expect(s.state.stride).toBeCloseTo(0.14 * 3.2)
    expect(s.bob).toBeCloseTo(Math.sin(0.448) * 0.025)
    expect(walkStep(at(0, 0), new Set(['KeyW']), 0.05, open, true).bob).toBe(0)
  })
})

describe('place report', () => {
  const doors = [{ key: 'cafe', x: 0, z: 0 }]
  it('reports the exit only at the way out facing it', () => {
    const room = { key: 'cafe', d: 7 }
    expect(placeReport(0, 3.5 - 1.0, Math.PI, room, doors, () => false).exit).toBe(true)
    expect(placeReport(0, 3.5 - 1.2, Math.PI, room, doors, () => false).exit).toBe(false)
    expect(placeReport(0, 3.5 - 1.0, 0, room, doors, () => false).exit).toBe(false)
    expect(placeReport(1.2, 3.5 - 1.0, Math.PI, room, doors, () => false)).toEqual({ room: 'cafe', door: null, exit: false })
  })

  it('reports a door within 1.5 while looking toward it, with whether it is closed', () => {
    expect(placeReport(0, 1, 0, null, doors, () => true)).toEqual({ room: null, door: 'cafe', exit: false, closed: true })
    expect(placeReport(0, 1, Math.PI, null, doors, () => true).door).toBeNull()
    expect(placeReport(0, 1.6, 0, null, doors, () => true).door).toBeNull()
  })
})

describe('people near the walker', () => {
  const people = [
    { id: 'a', x: 0, z: -2, facing: 1 },
    { id: 'b', x: 0, z: 2, facing: 0 },
    { id: 'e', x: 0, z: -1, facing: 0, extra: true },
    { id: 'far', x: 0, z: -11, facing: 0 },
    { id: 'seated', x: 3, z: -1, facing: 0, seat: 0.42 },
  ]

  it('labels residents ahead within 10, greets the nearest in front, never extras', () => {
    const { seen, near } = residentsSeen(people, 0, 0, 0)
    expect(seen.map((s) => people[s.index].id)).toEqual(['a', 'seated'])
    expect(near).toBe(0)
    expect(residentsSeen(people, 0, 0, Math.PI).near).toBe(1)
  })

  it('turns standing residents toward the walker and keeps the turn', () => {
    const stored: number[] = []
    for (let i = 0; i < 40; i++) turnFacings(people, stored, 0, 0, 0.05)
    expect(stored[0]).toBeCloseTo(0, 2) // toward +z, where the walker is
    expect(stored[2]).toBe(0)
    expect(stored[4]).toBe(0)
    for (let i = 0; i < 40; i++) turnFacings(people, stored, 0, 20, 0.05)
    expect(stored[0]).toBeCloseTo(0, 2)
  })
})

describe('randomStart', () => {
  const world = { walls: [[-1, -1, 1, 1]] as [number, number, number, number][], standers: [{ x: 5, z: 5 }], bounds: { hx: 10, nz: 10, hz: 10 } }
  it('skips candidates in walls, near people or past the edges', () => {
    const bad: [number, number, number][] = [[0, 0, 0], [5, 5.5, 0], [9.5, 0, 0], [0, 9.5, 0]]
    expect(randomStart(bad, () => 0, world, [1, 2, 3])).toEqual([1, 2, 3])
    expect(randomStart([...bad, [3, 3, 0.3]], () => 0.99, world, [1, 2, 3])).toEqual([3, 3, 0.3])
  })
})
