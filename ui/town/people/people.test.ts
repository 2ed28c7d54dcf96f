// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { planCrowd, stepWalker } from './crowdPlan'
import { HAIRS, SCARVES, SHIRTS, SHOES, SKINS, SKIRTS, crowdSeed, foldSeed, makeLook } from './look'
import { defaultSpots, freeSpot, placeInRoom, placeOutdoors, roomSeed, type RoomShape } from './placement'

describe('makeLook', () => {
  it('reads colours from the seed bits', () => {
    const f = makeLook(0, true, 30, 0)
    expect(f).toMatchObject({
      kimono: false, shirt: SHIRTS[0], skin: SKINS[0], skirt: SKIRTS[0], legs: '#2a2d33', shoes: SHOES[0],
      hair: HAIRS[0], scarf: SCARVES[0], sash: null, fringe: 1, back: 1, piece: 0, glasses: true,
    })
    // (s >>> 16) mod 3 = 1 shows bare legs under the skirt
    const bare = makeLook((1 << 16) | (1 << 10), true, 30, 0)
    expect(bare.legs).toBe(bare.skin)
    expect(makeLook(0, true, 8, 0)).toMatchObject({ piece: 1, glasses: false })
  })

  it('gives elders grey hair and glasses more often', () => {
    const s = 3 << 27 // (s >>> 27) = 3: a multiple of 3 but not of 7
    expect(makeLook(s, false, 30, 0).glasses).toBe(false)
    expect(makeLook(s, false, 65, 0)).toMatchObject({ glasses: true, hair: '#aeaba3', fringe: 0.6 })
    expect(makeLook(s, false, 72, 0).hair).toBe('#d9d6cf')
    expect(makeLook(s, true, 65, 0)).toMatchObject({ back: 0.8, piece: 1 })
  })

  it('dresses a share of people in kimono, fewer children', () => {
    const s = 50 << 24
    const k = makeLook(s, true, 30, 0.6)
    expect(k).toMatchObject({ kimono: true, legs: '#f4f1ea', skirt: null, scarf: null, piece: 1 })
    expect(k.sash).toMatch(/^#/)
    expect(makeLook(s, true, 10, 0.6).kimono).toBe(false)
  })

  it('styles hair by (s >>> 6) mod 3', () => {
    const cases: [number, number, number, number, number][] = [
      // style, male fringe, female back, female piece, sweep (bit 9 clear)
      [0, 1, 1, 0, 0],
      [1, 0.65, 1.5, 0, -0.3],
      [2, 0.4, 0.85, 2, 0],
    ]
    for (const [style, fringe, back, piece, sweep] of cases) {
      const s = style << 6
      expect(makeLook(s, false, 30, 0), `style ${style}`).toMatchObject({ fringe, back: 0, piece: 0, sweep })
      expect(makeLook(s, true, 30, 0), `style ${style}`).toMatchObject({ fringe: 1, back, piece })
    }
    expect(makeLook(10 << 6, false, 30, 0).sweep).toBe(0.3) // style 1, bit 9 set
  })

  it('never picks an undefined colour, whatever the seed', () => {
    for (const seed of [-1, -123456789, 0x80000000, 0xffffffff, 2 ** 40 + 5, crowdSeed(-20)]) {
      for (const look of [makeLook(seed, true, 30, 0.5), makeLook(seed, false, 70, 0.5)]) {
        for (const c of [look.shirt, look.skin, look.legs, look.shoes, look.hair]) expect(c, String(seed)).toMatch(/^#[0-9a-f]{6}$/)
      }
    }
    expect(crowdSeed(0)).toBe(3428989595)
    expect(crowdSeed(-20)).toBeGreaterThanOrEqual(0)
  })

  it('folds an id into an unsigned seed, the same every time', () => {
    expect(foldSeed('')).toBe(3)
    expect(foldSeed('ab')).toBe((3 * 31 + 97) * 31 + 98)
    const long = 'x'.repeat(40)
    expect(foldSeed(long)).toBe(foldSeed(long))
    expect(foldSeed(long)).toBeGreaterThanOrEqual(0)
    expect(foldSeed(long)).toBeLessThan(2 ** 32)
  })
})

describe('planCrowd', () => {
  const lane = { z: 2, from: -10, to: 10 }

  it('draws the first walkers of seed 7 in order', () => {
    const [a, b, c] = planCrowd([lane], 3)
    expect(a).toMatchObject({ lane: 0, size: 0.7, age: 8, seed: 3428989595, female: false })
    expect(a.x).toBeCloseTo(-6.316942, 5)
    expect(a.speed).toBeCloseTo(-0.641064, 5)
    expect(a.phase).toBeCloseTo(4.376224, 5)
    expect(b.x).toBeCloseTo(-2.016084, 5)
    expect(b.speed).toBeCloseTo(0.75203, 5)
    expect(b.size).toBeCloseTo(1.022142, 5)
    expect(b.age).toBe(30)
    expect(c.x).toBeCloseTo(6.600363, 5)
    expect(c.speed).toBeCloseTo(-0.599693, 5)
  })

  it('counts look seeds over all lanes, every seventh an elder', () => {
    const ws = planCrowd([lane, { z: -3, from: -5, to: 5 }], 4)
    expect(ws.map((w) => w.lane)).toEqual([0, 0, 0, 0, 1, 1, 1, 1])
    expect(ws[4].seed).toBe(crowdSeed(4))
    expect(ws.filter((w) => w.age === 68).length + ws.filter((w) => w.age === 8 && ws.indexOf(w) % 7 === 0).length).toBe(2)
  })

  it('turns round at the ends of the lane and faces the way it walks', () => {
    const w = planCrowd([lane], 1)[0]
    w.x = 9.9
    w.speed = 0.5
    expect(stepWalker(w, lane, 0.5, 0)).toMatchObject({ x: 10, facing: -Math.PI / 2 })
    expect(w.speed).toBe(-0.5)
    w.x = -9.9
    expect(stepWalker(w, lane, 0.5, 0)).toMatchObject({ x: -10, facing: Math.PI / 2 })
    const still = stepWalker(w, lane, 0, 0)
    expect(still.x).toBe(-10)
  })
})

const person = (id: string, gender: 'f' | 'm' = 'f', age = 30) => ({ id, gender, age })

describe('placeOutdoors', () => {
  it('puts residents on spots, the surplus 0.7 aside, then extras', () => {
    const spots = [[0, 0, 0.5], [4, 0, 1]] as const
    const list = placeOutdoors(
      [{ key: 'shrine', o: 0, z0: 0, spots }],
      () => [person('a'), person('b'), person('c')],
      () => 2,
    )
    expect(list.map((s) => [s.id, s.x, s.z, s.facing])).toEqual([
      ['a', 0, 0, 0.5], ['b', 4, 0, 1], ['c', 0.7, 0, 0.5],
      ['extra-shrine-0', 1.3, 0, 0],
      ['extra-shrine-1', 4 + Math.cos(2.4) * 1.3, Math.sin(2.4) * 1.1, 1.7],
    ])
    expect(list.slice(3).map((s) => [s.gender, s.age, s.extra])).toEqual([['m', 20, true], ['f', 37, true]])
  })

  it('uses the default spots for a missing or empty list, residents before extras', () => {
    const list = placeOutdoors(
      [{ key: 'park', o: 10, z0: 5, spots: [] }, { key: 'inari', o: -4, z0: 2 }],
      (k) => (k === 'park' ? [person('p')] : [person('q')]),
      (k) => (k === 'park' ? 1 : 0),
    )
    expect(list.map((s) => s.id)).toEqual(['p', 'q', 'extra-park-0'])
    expect(list[0]).toMatchObject({ x: 7.6, z: 5.6, facing: 0.6 })
    expect(list[1]).toMatchObject({ x: -4.9, z: 3.2, facing: 0 })
    expect(defaultSpots('park', 0, 0)).toHaveLength(5)
    expect(defaultSpots('teien', 0, 0)).toHaveLength(4)
  })
})

describe('freeSpot', () => {
  it('keeps a free point, else takes the first free point on the rings', () => {
    expect(freeSpot(0, 0, [], [])).toEqual([0, 0])
    // occupied at the point: the first ring point (0.25, 0) is still too near, the 0.75 ring is not
    const [x, z] = freeSpot(0, 0, [], [[0, 0]])
    expect(x).toBeCloseTo(0.75)
    expect(z).toBeCloseTo(0)
    // a wall grown by 0.3 covers x < 0.5: the first direction of ring 1 still lies inside it
    const p = freeSpot(0, 0, [[-1, -1, 0.2, 1]], [])
    expect(p[0]).toBeCloseTo(0.5)
  })

  it('returns the wanted point when nothing near is free', () => {
    expect(freeSpot(1, 1, [[-10, -10, 10, 10]], [])).toEqual([1, 1])
  })
})

describe('placeInRoom', () => {
  const room: RoomShape = {
    w: 8, d: 7, walls: [[-2, -2.2, 1, -1.4]],
    spots: [[0, -1, 0], [2, 1, 0.5]],
    seats: [[-2, 0, 0, 0.42], [-1, 0, 0, 0.42], [0, 2.7, 0, 0.42], [3, 0, 1, 0.42]],
  }

  it('keeps residents off furniture and each other, the surplus 0.8 aside', () => {
    const list = placeInRoom('izakaya', 'day', room, [person('a'), person('b'), person('c')], 0)
    expect(list.map((s) => s.id)).toEqual(['a', 'b', 'c'])
    // (0, -1) lies in the counter grown by 0.3; it moves to the nearest free ring point
    expect(list[0].z).toBeGreaterThanOrEqual(-1.1 + 0.0001)
    expect(list[1]).toMatchObject({ x: 2, z: 1, facing: 0.5 })
    for (const r of list) expect(r.x > -2.3 && r.x < 1.3 && r.z > -2.5 && r.z < -1.1, r.id).toBe(false)
    const open = { ...room, walls: [], spots: [[0, -1, 0]] as const }
    expect(placeInRoom('izakaya', 'day', open, [person('a'), person('b')], 0).map((s) => [s.x, s.z])).toEqual([[0, -1], [0.8, -1]])
    for (let i = 0; i < list.length; i++) for (let j = 0; j < i; j++) {
      expect(Math.hypot(list[i].x - list[j].x, list[i].z - list[j].z)).toBeGreaterThanOrEqual(0.7 - 1e-9)
    }
  })

  it('seats extras in a seeded order, never at the entrance, and stands the rest', () => {
    const a = placeInRoom('izakaya', 'day', room, [], 5)
    expect(a).toEqual(placeInRoom('izakaya', 'day', room, [], 5))
    const seated = a.filter((s) => s.seat !== undefined)
    // the seat at (0, 2.7) is within 0.5 of the entrance point (0, 2.7)
    expect(seated).toHaveLength(3)
    expect(seated.every((s) => s.z !== 2.7)).toBe(true)
    expect(a.slice(0, 3).every((s) => s.seat === 0.42)).toBe(true)
    expect(a.slice(3).every((s) => s.seat === undefined && s.extra)).toBe(true)
    expect(a.map((s) => s.id)).toEqual([0, 1, 2, 3, 4].map((l) => `extra-izakaya-${l}`))
    expect(roomSeed('izakaya', 'day')).not.toBe(roomSeed('izakaya', 'night'))
  })

  it('places no resident in a room without spots, and never divides by zero', () => {
    const bare: RoomShape = { w: 8, d: 7, walls: [], spots: [], seats: [] }
    expect(placeInRoom('x', 'day', bare, [person('a'), person('b')], 0)).toEqual([])
    const extras = placeInRoom('x', 'day', bare, [person('a')], 2)
    expect(extras.map((s) => s.id)).toEqual(['extra-x-0', 'extra-x-1'])
    expect(extras.every((s) => Number.isFinite(s.x) && Number.isFinite(s.z) && Math.abs(s.x) < 3)).toBe(true)
  })
})
