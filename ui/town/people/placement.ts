// Where residents and extras stand: outdoors at the open-air places' spots and
// inside rooms at spots and seats, kept clear of furniture and of each other.
import type { Rect } from '../freeX'
import { parkMiller } from '../rng'

export type Spot = readonly [number, number, number]
export type Seat = readonly [number, number, number, number]

export interface StanderRecord {
  id: string
  x: number
  z: number
  facing: number
  gender: 'f' | 'm'
  age: number
  seat?: number
  extra?: boolean
}

export interface Person {
  id: string
  gender: 'f' | 'm'
  age: number
}

export interface OpenAirPlace {
  key: string
  /** centre x of the footprint */
  o: number
  z0: number
  spots?: readonly Spot[]
}

export function defaultSpots(key: string, o: number, z0: number): Spot[] {
  if (key === 'park') {
    return [[o - 2.4, z0 + 0.6, 0.6], [o + 2.6, z0 - 1.4, -0.8], [o + 0.4, z0 + 1.8, Math.PI], [o - 1.2, z0 - 1.6, 0.3], [o + 1.6, z0 + 0.8, -1.2]]
  }
  return [[o - 0.9, z0 + 1.2, 0], [o + 1.1, z0 + 0.4, -0.5], [o + 0.2, z0 + 2.9, Math.PI], [o - 1.4, z0 + 2.4, 0.4]]
}

/** Residents of every place first, then every place's extras. */
export function placeOutdoors(
  places: readonly OpenAirPlace[],
  residentsAt: (key: string) => readonly Person[],
  crowdCount: (key: string) => number,
): StanderRecord[] {
  const residents: StanderRecord[] = []
  const extras: StanderRecord[] = []
  for (const p of places) {
    // An empty list is as good as none: the defaults keep n above zero.
    const spots = p.spots && p.spots.length > 0 ? p.spots : defaultSpots(p.key, p.o, p.z0)
    const n = spots.length
    residentsAt(p.key).forEach((r, a) => {
      const [x, z, f] = spots[a % n]
      residents.push({ id: r.id, x: x + (a >= n ? 0.7 : 0), z, facing: f, gender: r.gender, age: r.age })
    })
    const count = crowdCount(p.key)
    for (let i = 0; i < count; i++) {
      const [x, z] = spots[(i + 2) % n]
      extras.push({
        id: `extra-${p.key}-${i}`,
        x: x + Math.cos(2.4 * i) * 1.3,
        z: z + Math.sin(2.4 * i) * 1.1,
        facing: 1.7 * i,
        gender: i % 2 === 1 ? 'f' : 'm',
        age: 20 + ((17 * i) % 50),
        extra: true,
      })
    }
  }
  return [...residents, ...extras]
}

function inGrown(x: number, z: number, r: Rect, g: number): boolean {
  return x > r[0] - g && x < r[2] + g && z > r[1] - g && z < r[3] + g
}

/** The wanted point when free, else the first free point on rings around it. */
export function freeSpot(x: number, z: number, walls: readonly Rect[], occupied: readonly (readonly [number, number])[]): [number, number] {
  const free = (px: number, pz: number): boolean =>
    !walls.some((w) => inGrown(px, pz, w, 0.3)) && occupied.every(([ox, oz]) => Math.hypot(px - ox, pz - oz) >= 0.7)
  if (free(x, z)) return [x, z]
  for (let k = 1; k <= 11; k++) {
    const r = 0.25 * k
    for (let j = 0; j < 16; j++) {
      const a = (2 * Math.PI * j) / 16
      const px = x + Math.cos(a) * r
      const pz = z + Math.sin(a) * r
      if (free(px, pz)) return [px, pz]
    }
  }
  return [x, z]
}

export function roomSeed(key: string, phase: string): number {
  const text = key + phase
  let h = 7
  for (let i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) % 2147483647
  return h === 0 ? 1 : h
}

export interface RoomShape {
  w: number
  d: number
  walls: readonly Rect[]
  spots: readonly Spot[]
  seats: readonly Seat[]
}

export function placeInRoom(
  key: string,
  phase: string,
  room: RoomShape,
  residents: readonly Person[],
  count: number,
): StanderRecord[] {
  const { w, d, walls, spots, seats } = room
  const occupied: [number, number][] = [[0, d / 2 - 0.8], [0, d / 2 - 1.5]]
  const out: StanderRecord[] = []
  const n = spots.length
  // A room without spots has nowhere to put residents (and nothing to divide by).
  if (n > 0) residents.forEach((r, h) => {
    const [sx, sz, f] = spots[h % n]
    const [x, z] = freeSpot(sx + (h >= n ? 0.8 : 0), sz, walls, occupied)
    occupied.push([x, z])
    out.push({ id: r.id, x, z, facing: f, gender: r.gender, age: r.age })
  })
  const value = parkMiller(roomSeed(key, phase))
  const open = seats.filter(([x, z]) => occupied.every(([ox, oz]) => Math.hypot(x - ox, z - oz) >= 0.5))
  // Fisher–Yates from the back, one draw per swap.
  for (let i = open.length - 1; i > 0; i--) {
    const j = Math.min(i, Math.floor(value() * (i + 1)))
    ;[open[i], open[j]] = [open[j], open[i]]
  }
  let next = 0
  for (let l = 0; l < count; l++) {
    const female = value() < 0.45
    const age = 18 + Math.floor(value() * 55)
    const id = `extra-${key}-${l}`
    const gender = female ? 'f' : 'm'
    if (next < open.length) {
      const [x, z, facing, seat] = open[next++]
      occupied.push([x, z])
      out.push({ id, x, z, facing, gender, age, seat, extra: true })
    } else {
      const wx = (value() - 0.5) * (w - 2)
      const wz = -d / 2 + 1.2 + value() * (d - 3)
      const [x, z] = freeSpot(wx, wz, walls, occupied)
      occupied.push([x, z])
      out.push({ id, x, z, facing: Math.PI + (value() - 0.5) * 2, gender, age, extra: true })
    }
  }
  return out
}
