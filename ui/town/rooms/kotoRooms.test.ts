// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { placesOf } from '../../data/places'
import { stubCanvases } from '../../testing/stubCanvas'
import type { Rect } from '../freeX'
import { OPEN_AIR } from '../kit'
import { freeSpot } from '../people/placement'
import { createGlow } from '../toolkit'
import { KOTO_FURNISH, KOTO_SEATS } from './kotoRooms'
import { buildRoom, seatsOf } from './room'
import { FURNISHING } from './styles'

const koto = placesOf('koto').filter((p) => !OPEN_AIR.has(p.key))
// one glow per room, so what each room drew on its sign pages can be read back
const rooms = koto.map((p) => {
  const stubs = stubCanvases()
  const room = buildRoom(p.key, createGlow(stubs.factory), p.sign)
  return { key: p.key, room, drawn: stubs.made.flatMap((m) => m.texts.map((t) => t.text)).join('') }
})
const inside = (x: number, z: number, [a, b, c, d]: Rect, grow = 0) => x > a - grow && x < c + grow && z > b - grow && z < d + grow
/** what the furnishing (and the shell's own props) made solid, without the shell's walls */
const furniture = (walls: Rect[]) => walls.slice(5)

/** Cells of a 0.1 grid the walker can reach from where it enters, walls grown as it sees them. */
function reachable(w: number, d: number, walls: Rect[]): (x: number, z: number) => boolean {
  const step = 0.1
  const nx = Math.round(w / step)
  const nz = Math.round(d / step)
  const centre = (i: number, n: number, size: number) => -size / 2 + (i + 0.5) * (size / n)
  const open = (i: number, k: number) => !walls.some((r) => inside(centre(i, nx, w), centre(k, nz, d), r, 0.22))
  const cell = (x: number, z: number): [number, number] => [Math.floor((x + w / 2) / step), Math.floor((z + d / 2) / step)]
  const seen = new Set<number>()
  const [x0, z0] = freeSpot(0, d / 2 - 0.8, walls, [])
  const queue = [cell(x0, z0)]
  seen.add(queue[0][0] * nz + queue[0][1])
  while (queue.length) {
    const [i, k] = queue.pop()!
    for (const [di, dk] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
      const a = i + di
      const b = k + dk
      if (a < 0 || b < 0 || a >= nx || b >= nz || seen.has(a * nz + b) || !open(a, b)) continue
      seen.add(a * nz + b)
      queue.push([a, b])
    }
  }
  return (x, z) => {
    const [i, k] = cell(x, z)
    return seen.has(i * nz + k)
  }
}

describe('koto rooms', () => {
  it('has its own furnishing and a seat list for each of the 23 rooms', () => {
    expect(koto).toHaveLength(23)
    const keys = koto.map((p) => p.key).sort()
    expect(Object.keys(KOTO_FURNISH).sort()).toEqual(keys)
    expect(Object.keys(KOTO_SEATS).sort()).toEqual(keys)
    for (const { key } of koto) expect([key, seatsOf(key).length === 0]).toEqual([key, key === 'miyage' || key === 'kotto'])
  })

  it.each(rooms)('$key: its texts, spots, seats and doorway', ({ key, room, drawn }) => {
    const { w, d, spots, seats, walls } = room
    for (const t of FURNISHING[key].texts) expect([t, drawn.includes(t)]).toEqual([t, true])
    expect(spots).toHaveLength(FURNISHING[key].spots)
    const reach = reachable(w, d, walls)
    for (const [x, z, f] of spots) {
      expect([x, z, f].every(Number.isFinite)).toBe(true)
      expect(Math.abs(x) < w / 2 - 0.3 && Math.abs(z) < d / 2 - 0.3).toBe(true)
      // free as the placement sees it, so residents stand where they were put
      expect([x, z, walls.filter((r) => inside(x, z, r, 0.3))]).toEqual([x, z, []])
      for (const [ex, ez] of [[0, d / 2 - 0.8], [0, d / 2 - 1.5]]) expect(Math.hypot(x - ex, z - ez)).toBeGreaterThanOrEqual(0.7)
      expect([x, z, reach(x, z)]).toEqual([x, z, true])
    }
    for (const [x, z, f, h] of seats) {
      expect([x, z, f, h].every(Number.isFinite)).toBe(true)
      expect(Math.abs(x) < w / 2 - 0.2 && Math.abs(z) < d / 2 - 0.2).toBe(true)
      expect([x, z, walls.filter((r) => inside(x, z, r))]).toEqual([x, z, []])
    }
    // nothing stands in the doorway or just inside it
    const doorway: Rect = [-0.65, d / 2 - 1.6, 0.65, d / 2 + 0.5]
    expect(furniture(walls).filter(([a, b, c, e]) => a < doorway[2] && c > doorway[0] && b < doorway[3] && e > doorway[1])).toEqual([])
    for (const r of walls) expect(r.every(Number.isFinite)).toBe(true)
  })

  it('stands the ryokan staff behind the front counter and seats the tea and writing rooms on cushions', () => {
    const by = new Map(rooms.map((r) => [r.key, r.room]))
    expect(by.get('ryokan')!.spots).toEqual([[-2.2, -3, 0], [0.2, 0.2, 0.4], [-3.2, 1.6, Math.PI / 2], [0.9, 2, -0.5]])
    expect(by.get('ryokan')!.walls.some((r) => inside(-2.2, -2.3, r))).toBe(true)
    expect(by.get('sadou')!.seats).toEqual([0, 1, 2, 3].map((k) => [-1.8 + k, 0.7, Math.PI, 0.16]))
    expect(by.get('shodo')!.seats).toEqual([[-2.3, 0.32], [0, 0.32], [2.3, 0.32], [-2.3, 1.82], [2.3, 1.82]].map(([x, z]) => [x, z, Math.PI, 0.16]))
  })
})
