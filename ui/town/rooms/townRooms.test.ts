// @vitest-environment node
import { describe, expect, it } from 'vitest'
import type { Rect } from '../freeX'
import { placesOf } from '../../data/places'
import { stubCanvases } from '../../testing/stubCanvas'
import { OPEN_AIR } from '../kit'
import { createGlow } from '../toolkit'
import { buildRoom, shellWalls, type Room } from './room'
import { FURNISHING } from './styles'

const SEATED = ['izakaya', 'ramen', 'cafe', 'library', 'station', 'cityhall', 'clinic', 'bank', 'hotel', 'karaoke', 'sento', 'salon', 'maid', 'hobby', 'airport', 'expo', 'cards']
const town = placesOf('town').filter((p) => !OPEN_AIR.has(p.key))
const glow = createGlow(stubCanvases().factory)
const rooms = new Map<string, Room>(town.map((p) => [p.key, buildRoom(p.key, glow, p.sign)]))

const grow = ([a, b, c, d]: Rect, m: number): Rect => [a - m, b - m, c + m, d + m]
const inside = (x: number, z: number, [a, b, c, d]: Rect) => x > a && x < c && z > b && z < d
/** The furniture's walls: what the room adds to its shell. */
const furniture = (r: Room) => r.walls.slice(shellWalls(r.w, r.d).length)

/** Cells a walker (walls grown by its own reach) can get to from the doorway. */
function reachable(r: Room): (x: number, z: number) => boolean {
  const step = 0.05
  const nx = Math.round(r.w / step)
  const nz = Math.round(r.d / step)
  const walls = r.walls.map((w) => grow(w, 0.22))
  const at = (i: number, k: number): [number, number] => [-r.w / 2 + (i + 0.5) * step, -r.d / 2 + (k + 0.5) * step]
  const free = (i: number, k: number) => i >= 0 && k >= 0 && i < nx && k < nz && !walls.some((w) => inside(...at(i, k), w))
  const seen = new Uint8Array(nx * nz)
  const todo: [number, number][] = [[Math.floor(nx / 2), nz - 2]]
  while (todo.length) {
    const [i, k] = todo.pop()!
    if (!free(i, k) || seen[k * nx + i]) continue
    seen[k * nx + i] = 1
    todo.push([i + 1, k], [i - 1, k], [i, k + 1], [i, k - 1])
  }
  return (x, z) => {
    const i = Math.floor((x + r.w / 2) / step)
    const k = Math.floor((z + r.d / 2) / step)
    return seen[k * nx + i] === 1
  }
}

describe('town rooms', () => {
  it('are all furnished with their own number of standing spots', () => {
    expect(rooms.size).toBe(29)
    for (const [key, r] of rooms) expect([key, r.spots.length]).toEqual([key, FURNISHING[key].spots])
  })

  it('seat extras only where there is seating', () => {
    for (const [key, r] of rooms) expect([key, r.seats.length > 0]).toEqual([key, SEATED.includes(key)])
    const iz = rooms.get('izakaya')!
    expect(iz.seats).toHaveLength(14)
    expect(iz.spots).toEqual([[-0.8, -2.2, 0], [-1.5, -0.7, Math.PI], [1.6, 1.25, 0]])
    const k = rooms.get('karaoke')!
    expect(k.spots).toEqual([[1.9, 0.6, -Math.PI / 2], [-1.9, 0.2, Math.PI / 2], [1.9, -1.2, -Math.PI / 2]])
    expect(k.seats.map(([x, z]) => [x, z])).toEqual([-1.6, -0.6, 0.4, 1.2].flatMap((z) => [[-2.7, z], [2.7, z]]))
  })

  it.each([...rooms.keys()])('%s: people stay in the room, off the furniture, and can be reached from the door', (key) => {
    const r = rooms.get(key)!
    const walls = furniture(r)
    const inRoom = (x: number, z: number) => Math.abs(x) < r.w / 2 - 0.1 && Math.abs(z) < r.d / 2 - 0.1
    for (const [x, z] of r.seats) {
      expect([x, z, inRoom(x, z)]).toEqual([x, z, true])
      expect([x, z, walls.filter((w) => inside(x, z, w))]).toEqual([x, z, []])
    }
    const reach = reachable(r)
    for (const [x, z] of r.spots) {
      expect([x, z, inRoom(x, z)]).toEqual([x, z, true])
      expect([x, z, walls.filter((w) => inside(x, z, w))]).toEqual([x, z, []])
      // the walker can come up to the spot (or right next to it)
      const near = [0, 1, 2, 3, 4, 5, 6, 7].some((j) => reach(x + 0.25 * Math.cos((j * Math.PI) / 4), z + 0.25 * Math.sin((j * Math.PI) / 4)))
      expect([x, z, reach(x, z) || near]).toEqual([x, z, true])
    }
  })

  it.each([...rooms.keys()])('%s: the doorway stays open and furniture stays inside the walls', (key) => {
    const r = rooms.get(key)!
    const doorway: Rect = [-0.65, r.d / 2 - 1.6, 0.65, r.d / 2 + 1]
    const overlaps = ([a, b, c, d]: Rect, [e, f, g, h]: Rect) => a < g && e < c && b < h && f < d
    for (const w of furniture(r)) {
      expect([w, overlaps(w, doorway)]).toEqual([w, false])
      const m = 0.06 - 1e-9
      expect([w, w[0] >= -r.w / 2 + m && w[2] <= r.w / 2 - m && w[1] >= -r.d / 2 + m && w[3] <= r.d / 2 - m]).toEqual([w, true])
    }
  })
})
