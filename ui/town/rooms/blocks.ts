// The pieces rooms are furnished with. Everything that should block walking goes
// through solidBox, so its footprint becomes a wall.
import type { Group, Material } from 'three'
import type { Rect } from '../freeX'
import { box, cylinder, material, sign, type Glow, type Vec3 } from '../toolkit'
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
  box(c.g, [0.5, 0.08, 0.5], [x + 0.2, 0.2, z], material('#8a3a4a'))
}
