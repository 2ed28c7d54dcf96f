// A room behind a door: the shell every room shares, its posters and sign, the
// furniture of its place, where residents stand and where extras sit.
import { CanvasTexture, Color, Group, PointLight, RepeatWrapping, SRGBColorSpace } from 'three'
import type { Rect } from '../freeX'
import { box, cylinder, material, merge, sign, type Glow } from '../toolkit'
import { DOORWAY, solidBox, WALL_H, type Ctx, type Seat, type Spot } from './blocks'
import { KOTO_FURNISH, KOTO_SEATS } from './kotoRooms'
import { TOWN_FURNISH, TOWN_SEATS } from './townRooms'
import { POSTERS, ROOM_STYLES, type RoomStyle } from './styles'

export { DOORWAY, WALL_H, seatRow, tableSeats, type Seat, type Spot } from './blocks'

export interface Room {
  group: Group
  walls: Rect[]
  w: number
  d: number
  spots: Spot[]
  seats: Seat[]
  lights: PointLight[]
}

/** Width of the back-wall sign: grows with the text but leaves a metre each side. */
export function signWidth(text: string, w: number): number {
  return Math.min(w - 2, 0.42 * [...text].length + 0.6)
}

/** Lightness offset of one floor plank, so neighbouring planks differ a little. */
export function plankShade(row: number, col: number): number {
  return (((5 * row + 3 * col) % 7) / 7 - 0.5) * 0.06
}

const POSTER_COLOURS: readonly [string, string][] = [
  ['#d8452f', '#fbfaf6'],
  ['#2b3a63', '#fff3c4'],
  ['#3a3f46', '#e9f2fb'],
]

export interface PosterPlace {
  side: 1 | -1
  y: number
  z: number
  vertical: boolean
  w: number
  h: number
  fg: string
  bg: string
}

/** Where poster i goes: alternate side walls, a second row lower and nearer the door. */
export function posterPlace(i: number, text: string): PosterPlace {
  const chars = [...text].length
  const later = i >= 2
  const vertical = chars <= 6 && i % 3 === 1
  const [fg, bg] = POSTER_COLOURS[i % 3]
  return {
    side: i % 2 === 0 ? 1 : -1,
    y: 1.45 - (later ? 0.55 : 0),
    z: (i % 2 === 0 ? -0.9 : 0.6) + (later ? 1.1 : 0),
    vertical,
    w: vertical ? 0.32 : Math.min(1.4, 0.2 * chars + 0.3),
    h: vertical ? 1 : 0.42,
    fg,
    bg,
  }
}

/** Walking walls of the shell: outside the back and side walls, and either side of the doorway. */
export function shellWalls(w: number, d: number): Rect[] {
  const r = (cx: number, cz: number, sx: number, sz: number): Rect => [cx - sx / 2, cz - sz / 2, cx + sx / 2, cz + sz / 2]
  return [
    r(0, -d / 2 - 0.5, w + 2, 1),
    r(-w / 2 - 0.5, 0, 1, d + 2),
    r(w / 2 + 0.5, 0, 1, d + 2),
    r(-(w / 4 + 0.65), d / 2 + 0.3, w / 2, 0.8),
    r(w / 4 + 0.65, d / 2 + 0.3, w / 2, 0.8),
  ]
}

/** Room lights never follow the phase; warm rooms are yellower and dimmer. */
export function roomLights(s: RoomStyle): PointLight[] {
  return [-1, 1].map((side) => {
    const l = new PointLight(s.warm ? '#ffd9a8' : '#fff4e6', s.warm ? 5 : 6, 9, 1.4)
    l.position.set((side * s.w) / 4, 2.2, -0.5)
    return l
  })
}

export function wainscotColour(wall: string): string {
  if (wall.toLowerCase() === '#4a4266') return '#3a3352'
  return '#' + new Color(wall).offsetHSL(0, -0.05, -0.07).getHexString()
}
function floorTexture(glow: Glow, s: RoomStyle): CanvasTexture {
  const c = glow.canvas(256)
  const ctx = c.getContext('2d')
  if (ctx) {
    ctx.fillStyle = s.floor
    ctx.fillRect(0, 0, 256, 256)
    if (s.wood) {
      for (let row = 0; row < 8; row++) {
        for (const col of [-1, 0, 1]) {
          ctx.fillStyle = '#' + new Color(s.floor).offsetHSL(0, 0, plankShade(row, col)).getHexString()
          ctx.fillRect(col * 192 + (row % 2 ? 96 : 0) + 1, row * 32 + 1, 190, 30)
        }
      }
    } else {
      ctx.fillStyle = 'rgba(0,0,0,.12)'
      for (let p = 0; p < 256; p += 64) {
        ctx.fillRect(p, 0, 2, 256)
        ctx.fillRect(0, p, 256, 2)
      }
    }
  }
  const t = new CanvasTexture(c)
  t.colorSpace = SRGBColorSpace
  t.wrapS = t.wrapT = RepeatWrapping
  t.repeat.set(s.w / 2, s.d / 2)
  return t
}

function shell(c: Ctx, text: string, key: string): void {
  const { g, s, glow } = c
  const { w, d } = s
  const wall = material(s.wall)
  const trim = material(s.trim)
  box(g, [w, 0.08, d], [0, -0.04, 0], material('#ffffff', { map: floorTexture(glow, s), roughness: 0.8 }), false)
  box(g, [w, WALL_H, 0.12], [0, WALL_H / 2, -d / 2], wall, false)
  for (const side of [-1, 1]) box(g, [0.12, WALL_H, d], [(side * w) / 2, WALL_H / 2, 0], wall, false)
  const piece = (w - DOORWAY) / 2
  for (const side of [-1, 1]) {
    const cx = side * (DOORWAY / 2 + piece / 2)
    box(g, [piece, WALL_H, 0.12], [cx, WALL_H / 2, d / 2], wall, false)
    box(g, [piece - 0.8, 0.9, 0.02], [cx, 1.35, d / 2 - 0.07], glow.windows, false)
    box(g, [piece - 0.7, 0.05, 0.12], [cx, 0.88, d / 2 - 0.1], trim, false)
    box(g, [0.04, 0.9, 0.04], [cx, 1.35, d / 2 - 0.09], trim, false)
  }
  box(g, [DOORWAY, WALL_H - 1.75, 0.12], [0, (WALL_H + 1.75) / 2, d / 2], wall, false)
  const frame = material('#3a3f46')
  for (const side of [-1, 1]) box(g, [0.06, 1.75, 0.16], [(side * DOORWAY) / 2, 0.875, d / 2], frame, false)
  box(g, [DOORWAY + 0.12, 0.06, 0.16], [0, 1.78, d / 2], frame, false)
  box(g, [w, 0.06, d], [0, WALL_H + 0.03, 0], wall, false)
  box(g, [w, 0.1, 0.02], [0, 0.05, -d / 2 + 0.07], trim, false)
  for (const x of [-w / 3, 0, w / 3]) box(g, [1.2, 0.02, 0.5], [x, WALL_H - 0.01, -0.5], glow.lamps, false)
  const sw = signWidth(text, w)
  const t = sign(glow, text, sw, 0.5, s.bg, s.fg, { serif: s.serif })
  t.position.set(0, WALL_H - 0.45, -d / 2 + 0.07)
  g.add(t)
  // fittings
  const wains = material(wainscotColour(s.wall))
  box(g, [w - 0.2, 0.85, 0.02], [0, 0.425, -d / 2 + 0.07], wains, false)
  for (const side of [-1, 1]) {
    box(g, [0.02, 0.85, d - 0.2], [side * (w / 2 - 0.07), 0.425, 0], wains, false)
    box(g, [0.03, 0.04, d - 0.2], [side * (w / 2 - 0.08), 0.88, 0], trim, false)
  }
  box(g, [w - 0.2, 0.04, 0.03], [0, 0.88, -d / 2 + 0.08], trim, false)
  box(g, [1, 0.01, 0.6], [0, 0.005, d / 2 - 0.5], material('#4a4f57'), false)
  solidBox(c, [0.3, 0.5, 0.3], [-DOORWAY / 2 - 0.4, 0.25, d / 2 - 0.35], '#5a5f66')
  for (let i = 0; i < 3; i++) cylinder(g, 0.02, 0.8, [-DOORWAY / 2 - 0.45 + i * 0.05, 0.6, d / 2 - 0.35], material(['#d8452f', '#2b3a63', '#3fae74'][i]), 5)
  solidBox(c, [0.3, 0.45, 0.3], [DOORWAY / 2 + 0.4, 0.225, d / 2 - 0.35], '#8e9297')
  box(g, [0.9, 0.25, 0.3], [w / 4, WALL_H - 0.15, -d / 2 + 0.3], material('#f2f1ec'), false)
  cylinder(g, 0.12, 0.06, [-w / 4, WALL_H - 0.03, 1], material('#e9e8e3'), 10)
  const face = cylinder(g, 0.18, 0.03, [-w / 2 + 0.08, 1.95, -1.6], material('#f5f3ee'), 14)
  face.rotation.z = Math.PI / 2
  box(g, [0.02, 0.6, 0.9], [w / 2 - 0.08, 1.5, 1.6], material('#b58a5a'), false)
  for (let i = 0; i < 5; i++) box(g, [0.01, 0.14, 0.14], [w / 2 - 0.1, 1.38 + (i % 2) * 0.2, 1.3 + i * 0.14], material(['#fff3c4', '#f5f3ee', '#e9f2fb', '#fbe0e6', '#f5f3ee'][i]), false)
  for (const side of [-1, 1]) {
    const x = side * (w / 2 - 0.45)
    solidBox(c, [0.5, 0.4, 0.5], [x, 0.2, d / 2 - 0.45], '#b5654a')
    box(g, [0.45, 0.5, 0.45], [x, 0.65, d / 2 - 0.45], material('#6b9558'))
  }
  ;(POSTERS[key] ?? []).forEach((p, i) => {
    const at = posterPlace(i, p)
    const m = sign(glow, p, at.w, at.h, at.bg, at.fg, { vertical: at.vertical })
    m.position.set(at.side * (w / 2 - 0.075), at.y, at.z)
    m.rotation.y = -at.side * (Math.PI / 2)
    g.add(m)
  })
}

export function seatsOf(key: string): Seat[] {
  const own = TOWN_SEATS[key] ?? KOTO_SEATS[key]
  return own ? own() : []
}

const BARE_SPOTS: Spot[] = [[0, -2, 0], [1, 1, 0], [-1, 1, 0]]

/** Builds the room of a place once; the caller keeps and later disposes it. */
export function buildRoom(key: string, glow: Glow, text: string): Room {
  const s = ROOM_STYLES[key]
  if (!s) throw new Error(`no room for ${key}`)
  const g = new Group()
  const c: Ctx = { glow, g, s, walls: [] }
  shell(c, text, key)
  const own = TOWN_FURNISH[key] ?? KOTO_FURNISH[key]
  const spots = own ? own(c) : BARE_SPOTS
  merge(g)
  // The scene lights the room with its own two lights, set from these.
  const lights = roomLights(s)
  return { group: g, walls: [...shellWalls(s.w, s.d), ...c.walls], w: s.w, d: s.d, spots, seats: seatsOf(key), lights }
}
