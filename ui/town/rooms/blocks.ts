// The pieces rooms are furnished with. Everything that should block walking goes
// through solidBox, so its footprint becomes a wall.
import { Group, IcosahedronGeometry, LatheGeometry, Vector2, type Material, type Object3D } from 'three'
import type { Rect } from '../freeX'
import { hangingLantern } from '../props'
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

/** Seat height on `stools`. */
export const STOOL_SEAT = 0.46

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

/** A paper lantern hung from the ceiling. */
export function lantern(c: Ctx, x: number, z: number, kind: 'lanterns' | 'lamps' = 'lanterns'): void {
  hangingLantern(c.glow, c.g, [x, 2.1, z], kind, 0.14)
}

export function hangingSign(c: Ctx, text: string, x: number, z: number): void {
  const w = 0.25 * [...text].length + 0.3
  const m = sign(c.glow, text, w, 0.34, c.s.bg, c.s.fg, { serif: c.s.serif })
  m.position.set(x, 1.95, z)
  c.g.add(m)
  for (const s of [-1, 1]) box(c.g, [0.01, WALL_H - 2.12, 0.01], [x + (s * w) / 2.4, (WALL_H + 2.12) / 2, z], material('#3a3f46'), false)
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

/** Seat height on a `floorCushion` laid on the floor. */
export const CUSHION_SEAT = 0.16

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

export interface TableLook {
  /** height of the top above the base */
  h?: number
  /** what it stands on, e.g. a raised mat floor */
  base?: number
  colour?: string
  top?: string
  /** legs, or a solid body (a stand) under a thin top */
  legs?: boolean
}

/** A low table or stand that blocks walking. */
export function lowTable(c: Ctx, x: number, z: number, w: number, d: number, look: TableLook = {}): void {
  const { h = 0.33, base = 0, colour = '#5a3e2c', top = colour, legs = true } = look
  if (!legs) {
    solidBox(c, [w, h - 0.04, d], [x, base + (h - 0.04) / 2, z], colour)
    box(c.g, [w + 0.04, 0.04, d + 0.04], [x, base + h - 0.02, z], material(top), false)
    return
  }
  solidBox(c, [w, 0.05, d], [x, base + h - 0.025, z], top)
  const leg = material(shade(colour, -0.06))
  for (const sx of [-1, 1]) for (const sz of [-1, 1]) box(c.g, [0.06, h - 0.05, 0.06], [x + sx * (w / 2 - 0.07), base + (h - 0.05) / 2, z + sz * (d / 2 - 0.07)], leg, false)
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

export const BOTTLES = ['#2f5a3a', '#6a3a22', '#e9e6df']

/** Small round things in a row along x: cups and jars, or with a neck, bottles. */
export function row(g: Object3D, x: number, y: number, z: number, n: number, step: number, r: number, h: number, colours: readonly string[] = GOODS, neck = false): void {
  for (let i = 0; i < n; i++) {
    const m = material(colours[i % colours.length], neck ? { roughness: 0.3 } : {})
    cylinder(g, r, h, [x + i * step, y + h / 2, z], m, 8)
    if (neck) cylinder(g, r * 0.4, h * 0.38, [x + i * step, y + h * 1.19, z], m, 6)
  }
}

/** Clear glass of cases and cabinets; one material, so one draw call a room, and it hides nothing behind it. */
export const glass = () => material('#cfe6f0', { transparent: true, opacity: 0.3, roughness: 0.1, depthWrite: false })

/** A box of glass with thin edges (pass `edge` null for none, e.g. where posts already frame it). */
export function glassBox(c: Ctx, at: Vec3, size: Vec3, edge: string | null = '#3a3f46'): void {
  box(c.g, size, at, glass(), false)
  if (!edge) return
  const m = material(edge)
  const [w, h, d] = size
  for (const sx of [-1, 1]) for (const sz of [-1, 1]) box(c.g, [0.025, h, 0.025], [at[0] + (sx * w) / 2, at[1], at[2] + (sz * d) / 2], m, false)
  box(c.g, [w + 0.03, 0.025, d + 0.03], [at[0], at[1] + h / 2, at[2]], m, false)
}

/** A display case: a solid cabinet with a glass box on it; answers the height of the shelf inside. */
export function glassCase(c: Ctx, x: number, z: number, w: number, d: number, colour = '#5a3e2c', base = 0.75, high = 0.45): number {
  solidBox(c, [w, base, d], [x, base / 2, z], colour)
  glassBox(c, [x, base + high / 2, z], [w, high, d])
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

// ---- more pieces
// Pieces below are made facing +z around their own origin; `place` turns and moves them.

/** A point of a piece at (x, z) turned by `turn`, from the piece's own (u, v). */
export function toRoom(x: number, z: number, turn: number, u: number, v: number): [number, number] {
  const cos = Math.cos(turn)
  const sin = Math.sin(turn)
  return [x + u * cos + v * sin, z - u * sin + v * cos]
}

/** Builds a piece facing +z, then turns it by quarter turns and moves it to (x, z); its walls follow. */
export function place(c: Ctx, x: number, z: number, turn: number, build: (p: Ctx) => void): void {
  const g = new Group()
  const p: Ctx = { ...c, g, walls: [] }
  build(p)
  g.position.set(x, 0, z)
  g.rotation.y = turn
  c.g.add(g)
  for (const [a, b, e, f] of p.walls) {
    const [x1, z1] = toRoom(x, z, turn, a, b)
    const [x2, z2] = toRoom(x, z, turn, e, f)
    c.walls.push([Math.min(x1, x2), Math.min(z1, z2), Math.max(x1, x2), Math.max(z1, z2)])
  }
}

const SOFA_DEPTH = 0.7
const BENCH_DEPTH = 0.44

export interface SeatingLook {
  sofa?: boolean
  /** a bench without a back, e.g. a shop's bench out front */
  back?: boolean
  /** the seat board, when it differs from the back */
  top?: string
  /** a bench's base and legs: metal unless given */
  frame?: string
}

/**
 * A bench (or sofa) whose sitters face `turn`. Only the base under its back half
 * blocks walking, so the seats in front of it stay off the walls.
 */
export function seating(c: Ctx, x: number, z: number, turn: number, len: number, colour: string, look: SeatingLook = {}): void {
  const { sofa = false, back = true, top = colour, frame = '#3a3f46' } = look
  place(c, x, z, turn, (p) => {
    const d = sofa ? SOFA_DEPTH : BENCH_DEPTH
    const cloth = material(colour)
    solidBox(p, [len - 0.1, 0.3, d / 2], [0, 0.15, -d / 4], sofa ? shade(colour, -0.12) : frame)
    box(p.g, [len, sofa ? 0.14 : 0.06, d], [0, sofa ? 0.35 : 0.37, 0], material(top))
    if (back) box(p.g, [len, sofa ? 0.5 : 0.4, sofa ? 0.16 : 0.05], [0, 0.6, -d / 2 + (sofa ? 0.08 : 0.03)], cloth)
    if (sofa) for (const s of [-1, 1]) box(p.g, [0.14, 0.3, d], [(s * (len - 0.14)) / 2, 0.5, 0], cloth)
    else for (const s of [-1, 1]) box(p.g, [0.05, 0.34, d - 0.04], [(s * (len - 0.12)) / 2, 0.17, 0], material(frame), false)
  })
}

/** The seats of a `seating` piece, evenly along it: one every 0.6 unless told. */
export function benchSeats(x: number, z: number, turn: number, len: number, sofa = false, n = Math.max(1, Math.floor(len / 0.6))): Seat[] {
  const v = sofa ? 0.1 : 0.06
  return Array.from({ length: n }, (_, k) => {
    const [sx, sz] = toRoom(x, z, turn, -len / 2 + ((k + 0.5) * len) / n, v)
    return [sx, sz, turn, sofa ? 0.44 : 0.42] as Seat
  })
}

/** A loose chair whose sitter faces `turn`; chairs never block walking. */
export function chair(c: Ctx, x: number, z: number, turn: number, colour = '#3a3f46'): void {
  place(c, x, z, turn, (p) => {
    box(p.g, [0.4, 0.05, 0.4], [0, 0.44, 0], material(colour))
    box(p.g, [0.4, 0.42, 0.04], [0, 0.68, -0.19], material(colour))
    for (const [u, v] of [[-1, -1], [1, -1], [-1, 1], [1, 1]]) box(p.g, [0.03, 0.44, 0.03], [u * 0.17, 0.22, v * 0.17], material('#5a5f66'), false)
  })
}

/** Seat height on a `chair` or a `table` chair. */
export const CHAIR_SEAT = 0.47

/** The lit face of a screen; one material for every screen in a room. */
export const screenFace = () => material('#1c2c44', { emissive: '#4a86c8', emissiveIntensity: 0.7, roughness: 0.3 })

/** A framed, lit screen hung flat at `at`, facing +z (turn it with `place` or pass `turn`). */
export function screen(c: Ctx, w: number, h: number, at: Vec3, turn = 0): void {
  place(c, at[0], at[2], turn, (p) => {
    box(p.g, [w + 0.08, h + 0.08, 0.05], [0, at[1], 0], material('#1d1f24'), false)
    box(p.g, [w, h, 0.01], [0, at[1], 0.028], screenFace(), false)
  })
}

/** A framed board with a text, e.g. a menu, a timetable or a number display. */
export function board(c: Ctx, text: string, w: number, h: number, at: Vec3, bg: string, fg: string, turn = 0, frame = '#3a2a20'): void {
  place(c, at[0], at[2], turn, (p) => {
    box(p.g, [w + 0.08, h + 0.08, 0.04], [0, at[1], 0], material(frame), false)
    const t = sign(p.glow, text, w, h, bg, fg, { serif: p.s.serif })
    t.position.set(0, at[1], 0.025)
    p.g.add(t)
  })
}

/** A map on a wall: land, water, coloured lines with stations, and a label. */
export function mapPanel(c: Ctx, label: string, w: number, h: number, at: Vec3, turn = 0): void {
  place(c, at[0], at[2], turn, (p) => {
    const y = at[1]
    box(p.g, [w + 0.08, h + 0.08, 0.03], [0, y, 0], material('#3a3f46'), false)
    box(p.g, [w, h, 0.01], [0, y, 0.02], material('#eef0e6'), false)
    box(p.g, [w * 0.3, h * 0.35, 0.012], [w * 0.3, y - h * 0.28, 0.021], material('#9cc8e0'), false)
    box(p.g, [w * 0.2, h * 0.25, 0.012], [-w * 0.28, y + h * 0.12, 0.021], material('#b9d8a0'), false)
    ;['#d8452f', '#3fae74', '#3554d1', '#f2c94c'].forEach((col, i) => {
      const m = material(col)
      box(p.g, [w * 0.85, 0.025, 0.014], [0, y - h * 0.3 + i * h * 0.17, 0.024], m, false)
      box(p.g, [0.025, h * 0.6, 0.014], [-w * 0.3 + i * w * 0.2, y - h * 0.02, 0.024], m, false)
      for (let k = 0; k < 4; k++) box(p.g, [0.05, 0.05, 0.016], [-w * 0.36 + k * w * 0.24, y - h * 0.3 + i * h * 0.17, 0.026], material('#ffffff'), false)
    })
    const t = sign(p.glow, label, Math.min(w * 0.5, 0.2 * [...label].length + 0.2), 0.16, '#2f3640', '#ffffff')
    t.position.set(-w / 2 + 0.3, y + h / 2 - 0.12, 0.03)
    p.g.add(t)
  })
}

/** A ticket machine: lit touch panel, buttons, coin slot and ticket tray. */
export function ticketMachine(c: Ctx, x: number, z: number, turn: number, colour = '#3c6fb0'): void {
  place(c, x, z, turn, (p) => {
    solidBox(p, [0.6, 1.35, 0.45], [0, 0.675, 0], colour)
    box(p.g, [0.62, 0.12, 0.5], [0, 1.4, 0.02], material('#2f3640'))
    box(p.g, [0.42, 0.3, 0.02], [0, 1.05, 0.23], screenFace(), false)
    for (let i = 0; i < 8; i++) box(p.g, [0.08, 0.05, 0.02], [-0.18 + (i % 4) * 0.12, 0.82 - Math.floor(i / 4) * 0.08, 0.23], material(GOODS[i % GOODS.length]), false)
    box(p.g, [0.12, 0.04, 0.03], [0.18, 0.62, 0.235], material('#1d1f24'), false)
    box(p.g, [0.36, 0.1, 0.06], [0, 0.35, 0.24], material('#1d1f24'), false)
  })
}

/** A tall cabinet with doors or drawers and handles. */
export function cabinet(c: Ctx, x: number, z: number, turn: number, w: number, h: number, colour = '#c9ccd0', drawers = 3): void {
  place(c, x, z, turn, (p) => {
    solidBox(p, [w, h, 0.42], [0, h / 2, 0], colour)
    for (let i = 1; i < drawers; i++) box(p.g, [w - 0.04, 0.015, 0.01], [0, (i * h) / drawers, 0.215], material('#7d858d'), false)
    for (let i = 0; i < drawers; i++) box(p.g, [w * 0.3, 0.03, 0.03], [0, ((i + 0.75) * h) / drawers, 0.225], material('#5a5f66'), false)
  })
}

/** A potted plant that blocks walking. */
export function pottedPlant(c: Ctx, x: number, z: number, s = 1): void {
  solidBox(c, [0.4 * s, 0.45 * s, 0.4 * s], [x, 0.225 * s, z], '#b5654a')
  const leaves = solid(c.g, new IcosahedronGeometry(0.32 * s, 0), [x, 0.75 * s, z], material('#5f8a4e'))
  leaves.scale.set(1, 1.3, 1)
}

/** A standing desk for filling in forms, with pens and a tray of slips. */
export function writingDesk(c: Ctx, x: number, z: number, turn: number, len = 1.2): void {
  place(c, x, z, turn, (p) => {
    solidBox(p, [len, 0.05, 0.55], [0, 0.95, 0], '#c9bba6')
    box(p.g, [len - 0.1, 0.9, 0.04], [0, 0.47, -0.2], material('#8e9297'))
    box(p.g, [len, 0.25, 0.04], [0, 1.1, -0.26], material('#8e9297'), false)
    for (let i = 0; i < 3; i++) box(p.g, [0.21, 0.01, 0.3], [-len / 3 + (i * len) / 3, 0.98, 0.05], material('#fbfaf6'), false)
    for (const s of [-1, 1]) cylinder(p.g, 0.012, 0.14, [(s * len) / 2.5, 1.03, -0.12], material('#2b3a63'), 5)
  })
}

/** A stack of shopping or bath baskets. */
export function baskets(c: Ctx, x: number, z: number, n = 4, colour = '#d8452f'): void {
  solidBox(c, [0.46, 0.26, 0.34], [x, 0.13, z], colour)
  for (let i = 1; i < n; i++) box(c.g, [0.46, 0.05, 0.34], [x, 0.26 + i * 0.05, z], material(colour), false)
  box(c.g, [0.02, 0.16, 0.3], [x - 0.15, 0.26 + n * 0.05, z], material('#3a3f46'), false)
}

/** A cold cabinet of drinks behind lit glass doors. */
export function fridge(c: Ctx, x: number, z: number, turn: number, len: number, h = 1.75): void {
  place(c, x, z, turn, (p) => {
    solidBox(p, [len, h, 0.6], [0, h / 2, 0], '#d9dcdf')
    const doors = Math.max(1, Math.round(len / 0.65))
    const dw = len / doors
    for (let i = 0; i < doors; i++) {
      const u = -len / 2 + (i + 0.5) * dw
      box(p.g, [dw - 0.08, h - 0.35, 0.02], [u, h / 2 + 0.05, 0.305], p.glow.lamps, false)
      for (let row = 0; row < 4; row++) {
        for (let k = 0; k < 4; k++) {
          cylinder(p.g, 0.035, 0.2, [u - dw / 2 + 0.12 + k * ((dw - 0.24) / 3), 0.48 + row * ((h - 0.6) / 4), 0.33], material(GOODS[(3 * i + row + 2 * k) % GOODS.length]), 6)
        }
      }
      box(p.g, [0.02, 0.3, 0.03], [u + dw / 2 - 0.07, h / 2, 0.33], material('#8e9297'), false)
    }
  })
}

/** A glass-topped showcase of small goods on three glass shelves. */
export function showcase(c: Ctx, x: number, z: number, turn: number, len: number, h = 1.4, goods = GOODS): void {
  place(c, x, z, turn, (p) => {
    const base = glassCase(p, 0, 0, len, 0.5, '#2a2d33', 0.7, h - 0.7)
    for (let row = 0; row < 3; row++) {
      const y = base + 0.02 + row * ((h - base) / 3)
      box(p.g, [len - 0.04, 0.015, 0.46], [0, y, 0], material('#e9ecf0'), false)
      const n = Math.round(len / 0.18)
      for (let k = 0; k < n; k++) box(p.g, [0.09, 0.12, 0.02], [-len / 2 + (k + 0.5) * (len / n), y + 0.07, 0.05 - (k % 2) * 0.12], material(goods[(k + 2 * row) % goods.length]), false)
    }
  })
}
