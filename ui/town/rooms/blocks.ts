// The pieces rooms are furnished with. Everything that should block walking goes
// through solidBox, so its footprint becomes a wall.
import { Group, LatheGeometry, Vector2, type Material, type Object3D } from 'three'
import type { Rect } from '../freeX'
import { box, cylinder, material, shade, sign, solid, type Glow, type Vec3 } from '../toolkit'
import type { RoomStyle } from './styles'

export const WALL_H = 2.5
export const DOORWAY = 1.3

/** [x, z, facing]; facing 0 looks toward the door. */
export type Spot = [number, number, number]
/** [x, z, facing, seat height]. */
export type Seat = [number, number, number, number]

export interface Ctx {
  glow: Glow
  g: Group
  s: RoomStyle
  walls: Rect[]
}

/** A box that also blocks walking over its footprint. */
export function solidBox(c: Ctx, size: Vec3, at: Vec3, colour: string | Material): void {
  box(c.g, size, at, typeof colour === 'string' ? material(colour) : colour)
  c.walls.push([at[0] - size[0] / 2, at[2] - size[2] / 2, at[0] + size[0] / 2, at[2] + size[2] / 2])
}

/** Lays out one room and answers where residents stand; the first spot is the staff's. */
export type Furnisher = (c: Ctx) => Spot[]

/** Seats in a row along x. */
export function seatRow(x: number, z: number, count: number, spacing: number, facing: number, height: number): Seat[] {
  return Array.from({ length: count }, (_, k) => [x + k * spacing, z, facing, height] as Seat)
}

/** Up to four seats round a table, each facing its centre. */
export function tableSeats(x: number, z: number, r: number, n: number, height = 0.32): Seat[] {
  const offsets: [number, number][] = [[0, -1], [0, 1], [-1, 0], [1, 0]]
  return offsets.slice(0, n).map(([ox, oz]) => {
    const sx = x + ox * r
    const sz = z + oz * r
    return [sx, sz, Math.atan2(x - sx, z - sz), height] as Seat
  })
}


export const GOODS = ['#d8452f', '#f2c94c', '#3fae74', '#3554d1', '#f08a3c', '#7a46c7', '#e9e8e3', '#c86b7a', '#4a8fa8']

export function counter(c: Ctx, x: number, z: number, len: number, colour: string, top = '#e9e6df'): void {
  solidBox(c, [len, 0.62, 0.55], [x, 0.31, z], colour)
  box(c.g, [len + 0.04, 0.05, 0.6], [x, 0.645, z], material(top), false)
}

export function shelf(c: Ctx, x: number, z: number, len: number, turned: boolean, colour: string, variant = 0): void {
  solidBox(c, turned ? [0.45, 1.2, len] : [len, 1.2, 0.45], [x, 0.6, z], colour)
  const n = Math.max(2, Math.round(len / 0.3))
  for (let row = 0; row < 3; row++) {
    for (let col = 0; col < n; col++) {
      const u = -len / 2 + (col + 0.5) * (len / n)
      const y = 0.35 + row * 0.22
      const m = material(GOODS[(7 * col + 3 * row + variant) % GOODS.length])
      if (turned) box(c.g, [0.1, 0.14, len / n - 0.05], [x + 0.24, y, z + u], m, false)
      else box(c.g, [len / n - 0.05, 0.14, 0.1], [x + u, y, z + 0.24], m, false)
    }
  }
}

export function table(c: Ctx, x: number, z: number, chairs: number, top = '#a0714f', size = 0.8): void {
  solidBox(c, [size, 0.05, size], [x, 0.48, z], top)
  cylinder(c.g, 0.05, 0.46, [x, 0.23, z], material('#3a3f46'), 6)
  const offs: [number, number][] = [[0, 1], [0, -1], [-1, 0], [1, 0]]
  for (const [ox, oz] of offs.slice(0, chairs)) {
    const r = size / 2 + 0.25
    box(c.g, [0.36, 0.05, 0.36], [x + ox * r, 0.44, z + oz * r], material('#6a4a35'))
    box(c.g, [0.3, 0.42, 0.3], [x + ox * r, 0.21, z + oz * r], material('#4a3324'), false)
  }
}

export function stools(c: Ctx, x: number, z: number, count: number, spacing = 0.55, colour = '#b8322a'): void {
  for (let i = 0; i < count; i++) {
    cylinder(c.g, 0.16, 0.06, [x + i * spacing, 0.42, z], material(colour), 10)
    cylinder(c.g, 0.03, 0.4, [x + i * spacing, 0.2, z], material('#3a3f46'), 6)
  }
}

export function menuStrips(c: Ctx, texts: readonly string[], x: number): void {
  texts.forEach((t, i) => {
    const m = sign(c.glow, t, 0.26, 0.9, '#f3ead8', '#2a211b', { serif: true, vertical: true })
    m.position.set(x + i * 0.32, 1.7, -c.s.d / 2 + 0.08)
    c.g.add(m)
  })
}

export function hangingSign(c: Ctx, text: string, x: number, z: number): void {
  const w = 0.25 * [...text].length + 0.3
  const m = sign(c.glow, text, w, 0.34, c.s.bg, c.s.fg, { serif: c.s.serif })
  m.position.set(x, 1.95, z)
  c.g.add(m)
  for (const s of [-1, 1]) box(c.g, [0.01, WALL_H - 2.12, 0.01], [x + (s * w) / 2.4, (WALL_H + 2.12) / 2, z], material('#3a3f46'), false)
}

export function bench(c: Ctx, x: number, z: number, len: number, colour = '#3c6fb0'): void {
  solidBox(c, [len, 0.06, 0.42], [x, 0.3, z], colour)
  box(c.g, [len, 0.4, 0.05], [x, 0.52, z + 0.2], material(colour), false)
  for (const s of [-1, 1]) box(c.g, [0.05, 0.3, 0.4], [x + (s * (len - 0.1)) / 2, 0.15, z], material('#3a3f46'), false)
}

export function tatami(c: Ctx, x: number, z: number, w: number, d: number): void {
  solidBox(c, [w, 0.16, d], [x, 0.08, z], '#c9c08a')
  const edge = material('#5a4334')
  for (const s of [-1, 1]) box(c.g, [w + 0.02, 0.165, 0.05], [x, 0.08, z + (s * d) / 2], edge, false)
  for (let u = -w / 2 + 0.9; u < w / 2; u += 0.9) box(c.g, [0.02, 0.005, d], [x + u, 0.163, z], material('#3e5a3a'), false)
}

// ---- koto pieces

/** A group hung on a side wall (−1 left, 1 right), its +z facing into the room. */
export function onSideWall(c: Ctx, side: 1 | -1, z: number): Group {
  const g = new Group()
  g.position.set(side * (c.s.w / 2 - 0.06), 0, z)
  g.rotation.y = -side * (Math.PI / 2)
  c.g.add(g)
  return g
}

/** Mats laid over the floor: dark cloth edging round the area and green seams every 0.9. */
export function tatamiFloor(c: Ctx, x: number, z: number, w: number, d: number): void {
  const edge = material('#5a4334')
  const seam = material('#3e5a3a')
  for (const s of [-1, 1]) {
    box(c.g, [w, 0.008, 0.06], [x, 0.004, z + (s * d) / 2], edge, false)
    box(c.g, [0.06, 0.008, d], [x + (s * w) / 2, 0.004, z], edge, false)
  }
  for (let u = -w / 2 + 0.9; u < w / 2 - 0.1; u += 0.9) box(c.g, [0.025, 0.006, d], [x + u, 0.003, z], seam, false)
  box(c.g, [w, 0.006, 0.025], [x, 0.003, z], seam, false)
}

/** A floor cushion 0.16 thick on whatever lies below it. */
export function floorCushion(c: Ctx, x: number, z: number, base = 0, colour = '#8a3a4a'): void {
  box(c.g, [0.52, 0.13, 0.52], [x, base + 0.065, z], material(colour), false)
  box(c.g, [0.42, 0.03, 0.42], [x, base + 0.145, z], material(shade(colour, 0.06)), false)
}

/** A paper screen facing +z: paper in a dark frame, slats every 0.45 both ways. */
export function paperScreen(g: Object3D, x: number, y: number, z: number, w: number, h: number): void {
  const wood = material('#4a3324')
  box(g, [w + 0.08, h + 0.08, 0.03], [x, y, z], wood, false)
  box(g, [w, h, 0.02], [x, y, z + 0.02], material('#f4efe2', { roughness: 0.95 }), false)
  const slat = material('#6a4a35')
  for (let u = -w / 2 + 0.45; u < w / 2 - 0.05; u += 0.45) box(g, [0.025, h, 0.02], [x + u, y, z + 0.035], slat, false)
  for (let v = -h / 2 + 0.45; v < h / 2 - 0.05; v += 0.45) box(g, [w, 0.025, 0.02], [x, y + v, z + 0.035], slat, false)
}

/** A paper floor lamp: a lit paper box on four legs. */
export function paperLamp(c: Ctx, x: number, z: number, base = 0): void {
  solidBox(c, [0.36, 0.04, 0.36], [x, base + 0.02, z], '#3a2a20')
  const wood = material('#3a2a20')
  for (const [dx, dz] of [[-1, -1], [-1, 1], [1, -1], [1, 1]]) box(c.g, [0.03, 0.72, 0.03], [x + dx * 0.16, base + 0.38, z + dz * 0.16], wood, false)
  box(c.g, [0.3, 0.46, 0.3], [x, base + 0.45, z], c.glow.lamps, false)
  box(c.g, [0.36, 0.03, 0.36], [x, base + 0.73, z], wood, false)
}

/** A low table, its top 0.33 above its base. */
export function lowTable(c: Ctx, x: number, z: number, w: number, d: number, base = 0, colour = '#5a3e2c'): void {
  solidBox(c, [w, 0.05, d], [x, base + 0.305, z], colour)
  const leg = material(shade(colour, -0.06))
  for (const sx of [-1, 1]) for (const sz of [-1, 1]) box(c.g, [0.06, 0.28, 0.06], [x + sx * (w / 2 - 0.07), base + 0.14, z + sz * (d / 2 - 0.07)], leg, false)
}

export const BENCH_SEAT = 0.43

/**
 * Where people sit on a bench along a line through (x, z): facing 0 or π runs it
 * along x, ±π/2 along z. The seat points sit on the front edge of its solid base.
 */
export function benchSeats(x: number, z: number, len: number, facing: number): Seat[] {
  const n = Math.max(1, Math.floor(len / 0.6))
  const alongX = Math.abs(Math.sin(facing)) < 0.5
  return Array.from({ length: n }, (_, k) => {
    const u = -len / 2 + ((k + 0.5) * len) / n
    return (alongX ? [x + u, z, facing, BENCH_SEAT] : [x, z + u, facing, BENCH_SEAT]) as Seat
  })
}

/** The bench under those seats: a solid base behind the seat points, a board and an optional back. */
export function seatBench(c: Ctx, x: number, z: number, len: number, facing: number, colour = '#6a4a35', back = true, top = colour): void {
  const bx = -Math.sin(facing)
  const bz = -Math.cos(facing)
  const alongX = Math.abs(bz) > 0.5
  const size = (l: number, h: number, dd: number): [number, number, number] => (alongX ? [l, h, dd] : [dd, h, l])
  const at = (o: number, y: number): [number, number, number] => [x + bx * o, y, z + bz * o]
  solidBox(c, size(len, 0.37, 0.31), at(0.175, 0.185), shade(colour, -0.08))
  box(c.g, size(len + 0.04, 0.06, 0.44), at(0.12, 0.4), material(top))
  if (back) box(c.g, size(len, 0.46, 0.05), at(0.305, 0.66), material(colour))
}

/** A hanging scroll facing +z: text on paper with a cloth border and rods. */
export function hangingScroll(c: Ctx, g: Object3D, text: string, x: number, y: number, z: number, w: number, h: number): void {
  box(g, [w + 0.12, h + 0.3, 0.01], [x, y, z], material('#6b5a3a'), false)
  const paper = sign(c.glow, text, w, h, '#f3ede0', '#2a211b', { serif: true, vertical: true })
  paper.position.set(x, y, z + 0.01)
  g.add(paper)
  const rod = material('#2a211b')
  box(g, [w + 0.16, 0.03, 0.03], [x, y + h / 2 + 0.16, z + 0.01], rod, false)
  const end = cylinder(g, 0.025, w + 0.26, [x, y - h / 2 - 0.16, z + 0.015], rod, 6)
  end.rotation.z = Math.PI / 2
}

/** A turned pot or jar standing at a point (no footprint). */
export function pot(g: Object3D, at: Vec3, r: number, h: number, colour: string): void {
  const profile = [[0.001, 0], [0.7, 0], [0.95, 0.25], [1, 0.5], [0.85, 0.8], [0.55, 0.92], [0.6, 1]].map(([a, b]) => new Vector2(a * r, b * h))
  solid(g, new LatheGeometry(profile, 12), at, material(colour, { roughness: 0.45 }))
}

/** A large jar on the floor, which blocks walking. */
export function floorJar(c: Ctx, x: number, z: number, r: number, h: number, colour: string): void {
  solidBox(c, [r * 1.5, 0.03, r * 1.5], [x, 0.015, z], '#3a2a20')
  pot(c.g, [x, 0.03, z], r, h, colour)
}

/** A row of tall bottles along x. */
export function bottles(g: Object3D, x: number, y: number, z: number, n: number, spacing: number, colours: readonly string[] = ['#2f5a3a', '#6a3a22', '#e9e6df']): void {
  for (let i = 0; i < n; i++) {
    const m = material(colours[i % colours.length], { roughness: 0.3 })
    cylinder(g, 0.05, 0.26, [x + i * spacing, y + 0.13, z], m, 8)
    cylinder(g, 0.02, 0.1, [x + i * spacing, y + 0.31, z], m, 6)
  }
}

/** Glass for a case, kept out of the merge since it is see-through; thin dark edges. */
export function glassBox(c: Ctx, at: Vec3, size: Vec3): void {
  const keep = new Group()
  keep.userData.keep = true
  box(keep, size, at, material('#d8ecf2', { transparent: true, opacity: 0.28, roughness: 0.1, depthWrite: false }), false)
  c.g.add(keep)
  const edge = material('#3a3f46')
  const [w, h, d] = size
  for (const sx of [-1, 1]) for (const sz of [-1, 1]) box(c.g, [0.025, h, 0.025], [at[0] + (sx * w) / 2, at[1], at[2] + (sz * d) / 2], edge, false)
  box(c.g, [w + 0.03, 0.025, d + 0.03], [at[0], at[1] + h / 2, at[2]], edge, false)
}

/** A display case: a solid cabinet with a glass box on it; answers the height of the shelf inside. */
export function glassCase(c: Ctx, x: number, z: number, w: number, d: number, colour = '#5a3e2c', base = 0.75, glass = 0.45): number {
  solidBox(c, [w, base, d], [x, base / 2, z], colour)
  glassBox(c, [x, base + glass / 2, z], [w, glass, d])
  return base
}

/**
 * Open wooden shelving 0.45 deep: sides, boards and a solid plinth under its
 * footprint; `put` is called for every place on every board.
 */
export function openShelf(c: Ctx, x: number, z: number, len: number, turned: boolean, put: (at: Vec3, row: number, col: number) => void, h = 1.2, rows = 3, colour = '#6a4a35'): void {
  const m = material(colour)
  const dims = (l: number, hh: number, dd: number): [number, number, number] => (turned ? [dd, hh, l] : [l, hh, dd])
  solidBox(c, dims(len, 0.08, 0.45), [x, 0.04, z], shade(colour, -0.06))
  for (const s of [-1, 1]) box(c.g, dims(0.04, h, 0.45), turned ? [x, h / 2, z + (s * len) / 2] : [x + (s * len) / 2, h / 2, z], m, false)
  const cols = Math.max(2, Math.round(len / 0.3))
  for (let r = 0; r < rows; r++) {
    const y = 0.08 + (r * (h - 0.08)) / rows
    if (r > 0) box(c.g, dims(len, 0.03, 0.45), [x, y, z], m, false)
    for (let k = 0; k < cols; k++) {
      const u = -len / 2 + ((k + 0.5) * len) / cols
      put(turned ? [x, y + 0.015, z + u] : [x + u, y + 0.015, z], r, k)
    }
  }
  box(c.g, dims(len, 0.03, 0.45), [x, h, z], m, false)
}

/** Shoe lockers (doors) or an open shoe rack (slippers) along a side wall. */
export function shoeShelf(c: Ctx, side: 1 | -1, z: number, len: number, h: number, doors: boolean): void {
  const x = side * (c.s.w / 2 - 0.27)
  const face = x - side * 0.225
  solidBox(c, [0.45, h, len], [x, h / 2, z], doors ? '#c9b48a' : '#6a4a35')
  const rows = Math.max(2, Math.round(h / 0.24))
  const cols = Math.max(2, Math.round(len / 0.4))
  for (let r = 0; r < rows; r++) {
    for (let k = 0; k < cols; k++) {
      const y = ((r + 0.5) * h) / rows
      const u = z - len / 2 + ((k + 0.5) * len) / cols
      if (doors) {
        box(c.g, [0.015, h / rows - 0.04, len / cols - 0.04], [face - side * 0.008, y, u], material('#e6d8b4'), false)
        box(c.g, [0.02, 0.05, 0.08], [face - side * 0.02, y + 0.04, u], material('#3a3f46'), false)
      } else {
        box(c.g, [0.05, h / rows - 0.03, len], [face - side * 0.01, y, z], material('#3a2a20'), false)
        box(c.g, [0.22, 0.05, 0.1], [face - side * 0.05, y - h / rows / 2 + 0.06, u - 0.06], material(['#2b3a63', '#b8322a', '#6f8a4a'][(r + k) % 3]), false)
        box(c.g, [0.22, 0.05, 0.1], [face - side * 0.05, y - h / rows / 2 + 0.06, u + 0.06], material(['#2b3a63', '#b8322a', '#6f8a4a'][(r + k) % 3]), false)
      }
    }
  }
}
