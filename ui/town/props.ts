// Small props shared by the builders and the scenery. Each adds meshes to a
// parent (or returns a group) built around its own origin, front facing +z.
import {
  BufferGeometry,
  ConeGeometry,
  CylinderGeometry,
  DoubleSide,
  ExtrudeGeometry,
  Float32BufferAttribute,
  Group,
  IcosahedronGeometry,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  Shape,
  SphereGeometry,
  TorusGeometry,
  type Object3D,
} from 'three'
import { box, cylinder, material, shade, sign, solid, type Glow, type Vec3 } from './toolkit'

const dark = () => material('#3a3f46')

/**
 * Two slabs sloping to the front and back with tile ribs and eaves, a ridge beam
 * along x and two triangular gable ends, over a w × d body; `zOff` shifts it in z.
 */
export function gableRoof(g: Object3D, w: number, d: number, wallH: number, roofH: number, tile: string, zOff = 0, gable = shade(tile, 0.45)): void {
  const half = d / 2 + 0.3
  const slope = Math.atan2(roofH, d / 2)
  const len = half / Math.cos(slope)
  const width = w + 0.5
  const tileM = material(tile)
  const ribM = material(shade(tile, -0.06))
  // the slab's centre sits half-way down its slope, lifted so its top meets the ridge
  const y = wallH + roofH - (half / 2) * Math.tan(slope)
  for (const s of [-1, 1]) {
    const slab = box(g, [width, 0.1, len], [0, y, zOff + (s * half) / 2], tileM)
    slab.rotation.x = s * slope
    const ribs = Math.max(2, Math.floor(width / 0.3))
    for (let i = 0; i <= ribs; i++) {
      const rib = box(g, [0.05, 0.05, len], [-width / 2 + (i * width) / ribs, y + 0.07 / Math.cos(slope), zOff + (s * half) / 2], ribM, false)
      rib.rotation.x = s * slope
    }
  }
  box(g, [width + 0.04, 0.16, 0.16], [0, wallH + roofH + 0.02, zOff], material(shade(tile, -0.1)))
  const tri = new Shape()
  tri.moveTo(-d / 2, 0)
  tri.lineTo(d / 2, 0)
  tri.lineTo(0, roofH)
  tri.closePath()
  for (const s of [-1, 1]) {
    const geo = new ExtrudeGeometry(tri, { depth: 0.04, bevelEnabled: false })
    const end = solid(g, geo, [s * (w / 2) - 0.02, wallH, zOff], material(gable))
    end.rotation.y = Math.PI / 2
  }
}

export type Face = 'front' | 'left' | 'right'

export interface WindowRowsSpec {
  face: Face
  w: number
  d: number
  cols: number
  rows: number
  /** height of the first row's centre and the step between rows */
  y: number
  step: number
  ww?: number
  wh?: number
  frame?: string
}

/** Framed windows in the glow set's window material, with sills, on one face of a body w × d. */
export function windowRows(glow: Glow, g: Object3D, s: WindowRowsSpec): void {
  const span = s.face === 'front' ? s.w : s.d
  const ww = s.ww ?? Math.min(0.7, (span / s.cols) * 0.6)
  const wh = s.wh ?? 0.62
  const frame = material(s.frame ?? '#5a5f66')
  const sill = material('#b9b6ae')
  for (let r = 0; r < s.rows; r++) {
    for (let c = 0; c < s.cols; c++) {
      const u = -span / 2 + (span * (c + 0.5)) / s.cols
      const y = s.y + r * s.step
      const put = (m: Mesh, out: number) => {
        if (s.face === 'front') m.position.set(u, m.position.y, s.d / 2 + out)
        else {
          const side = s.face === 'left' ? -1 : 1
          m.position.set(side * (s.w / 2 + out), m.position.y, -u)
          m.rotation.y = side * (Math.PI / 2)
        }
      }
      put(box(g, [ww + 0.1, wh + 0.1, 0.04], [0, y, 0], frame, false), 0.01)
      put(box(g, [ww, wh, 0.04], [0, y, 0], glow.windows, false), 0.03)
      put(box(g, [ww + 0.16, 0.05, 0.1], [0, y - wh / 2 - 0.05, 0], sill, false), 0.04)
    }
  }
}

/** Wall air conditioner; its back lies on the plane z = 0. */
export function airConditioner(g: Object3D, at: Vec3, turn = 0): Group {
  const u = new Group()
  box(u, [0.56, 0.42, 0.24], [0, 0, 0.12], material('#e9e8e2'))
  const fan = solid(u, new CylinderGeometry(0.14, 0.14, 0.02, 12), [0.1, 0, 0.245], material('#6d7177'), false)
  fan.rotation.x = Math.PI / 2
  u.position.set(at[0], at[1], at[2])
  u.rotation.y = turn
  g.add(u)
  return u
}

/** A pole with a vertical sign, 0.32 × 1.25, on a weighted foot. */
export function banner(glow: Glow, g: Object3D, text: string, at: Vec3, bg = '#d8452f', fg = '#ffffff'): Group {
  const b = new Group()
  cylinder(b, 0.025, 1.9, [-0.19, 0.95, 0], material('#c9ccd0', { metalness: 0.4 }), 6)
  box(b, [0.34, 0.12, 0.34], [-0.19, 0.06, 0], material('#4a4f57'))
  const s = sign(glow, text, 0.32, 1.25, bg, fg, { vertical: true })
  s.position.set(0, 1.18, 0)
  b.add(s)
  const back = sign(glow, text, 0.32, 1.25, bg, fg, { vertical: true })
  back.position.set(0, 1.18, -0.005)
  back.rotation.y = Math.PI
  b.add(back)
  b.position.set(at[0], at[1], at[2])
  g.add(b)
  return b
}

export function shrub(g: Object3D, at: Vec3, leaf = '#6b9558', pot = '#b5654a'): void {
  solid(g, new CylinderGeometry(0.2, 0.15, 0.3, 8), [at[0], at[1] + 0.15, at[2]], material(pot))
  const c = solid(g, new IcosahedronGeometry(0.3, 0), [at[0], at[1] + 0.52, at[2]], material(leaf))
  c.scale.set(1, 0.9, 1)
}

/** Standing A-board with the text on both faces. */
export function aBoard(glow: Glow, g: Object3D, text: string, at: Vec3, bg = '#2a211b', fg = '#f3e7cf'): Group {
  const a = new Group()
  const wood = material('#6a4a35')
  for (const s of [-1, 1]) {
    const leaf = new Group()
    box(leaf, [0.5, 0.8, 0.03], [0, -0.4, 0], wood)
    const t = sign(glow, text, 0.4, 0.6, bg, fg, { vertical: /[^\x00-\x7f]/.test(text) })
    t.position.set(0, -0.4, 0.02)
    leaf.add(t)
    leaf.position.set(0, 0.82, 0)
    leaf.rotation.x = -s * 0.2
    if (s < 0) leaf.rotation.y = Math.PI
    a.add(leaf)
  }
  a.position.set(at[0], at[1], at[2])
  g.add(a)
  return a
}

const MACHINE_COLOURS = ['#d8452f', '#f2f1ec', '#3554d1', '#3fae74']

/** A row of vending machines with lit panels, centred on `at`, facing +z. */
export function vendingMachines(glow: Glow, g: Object3D, n: number, at: Vec3, turn = 0): Group {
  const v = new Group()
  for (let i = 0; i < n; i++) {
    const x = (i - (n - 1) / 2) * 0.74
    box(v, [0.7, 1.5, 0.6], [x, 0.75, 0], material(MACHINE_COLOURS[(i + n) % MACHINE_COLOURS.length]))
    box(v, [0.56, 0.6, 0.02], [x, 1.08, 0.305], glow.lamps, false)
    box(v, [0.5, 0.14, 0.04], [x, 0.3, 0.3], dark(), false)
  }
  v.position.set(at[0], at[1], at[2])
  v.rotation.y = turn
  g.add(v)
  return v
}

export function bicycle(g: Object3D, at: Vec3, turn = 0, colour = '#3554d1'): Group {
  const b = new Group()
  const tyre = material('#26272b')
  for (const x of [-0.32, 0.32]) solid(b, new TorusGeometry(0.2, 0.025, 5, 14), [x, 0.22, 0], tyre, false)
  const frame = material(colour)
  const bar = box(b, [0.62, 0.04, 0.04], [0, 0.36, 0], frame, false)
  bar.rotation.z = 0.15
  box(b, [0.04, 0.3, 0.04], [-0.12, 0.42, 0], frame, false)
  box(b, [0.18, 0.04, 0.1], [-0.12, 0.58, 0], tyre, false)
  box(b, [0.04, 0.04, 0.36], [0.28, 0.62, 0], material('#9a9ea4'), false)
  b.position.set(at[0], at[1], at[2])
  b.rotation.y = turn
  g.add(b)
  return b
}

/** A railing round a flat roof at height y; the variant picks a water tank and roof boxes. */
export function roofRailing(g: Object3D, w: number, d: number, y: number, variant = 0): void {
  const rail = material('#aeb3b5', { metalness: 0.3 })
  const inset = 0.12
  const x0 = w / 2 - inset
  const z0 = d / 2 - inset
  for (const [len, x, z, rot] of [
    [w - 2 * inset, 0, z0, 0],
    [w - 2 * inset, 0, -z0, 0],
    [d - 2 * inset, x0, 0, 1],
    [d - 2 * inset, -x0, 0, 1],
  ] as const) {
    const r = box(g, [len, 0.04, 0.04], [x, y + 0.42, z], rail, false)
    if (rot) r.rotation.y = Math.PI / 2
  }
  for (const [px, pz] of [
    [x0, z0],
    [-x0, z0],
    [x0, -z0],
    [-x0, -z0],
    [0, z0],
    [0, -z0],
  ])
    box(g, [0.04, 0.42, 0.04], [px, y + 0.21, pz], rail, false)
  if (variant % 3 === 0) {
    cylinder(g, 0.32, 0.6, [-w / 4, y + 0.5, -d / 5], material('#d9d6cf'), 10)
    box(g, [0.5, 0.2, 0.5], [-w / 4, y + 0.1, -d / 5], material('#8a8d92'))
  }
  if (variant % 2 === 1) box(g, [0.7, 0.4, 0.5], [w / 4, y + 0.2, -d / 6], material('#c9ccc8'))
}

/** A round paper lantern in the lantern (red) or lamp (white) material, with dark caps. */
export function hangingLantern(glow: Glow, g: Object3D, at: Vec3, kind: 'lanterns' | 'lamps' = 'lanterns', r = 0.18): Mesh {
  const l = solid(g, new SphereGeometry(r, 10, 8), at, glow[kind])
  l.scale.set(1, 1.35, 1)
  const cap = material('#2a211b')
  cylinder(g, r * 0.55, 0.05, [at[0], at[1] + r * 1.35, at[2]], cap, 8)
  cylinder(g, r * 0.55, 0.05, [at[0], at[1] - r * 1.35, at[2]], cap, 8)
  return l
}

/** A window pane behind vertical bars, centred at `at` on a front face. */
export function latticeWindow(glow: Glow, g: Object3D, w: number, h: number, at: Vec3, wood = '#3a2a20'): void {
  box(g, [w, h, 0.03], [at[0], at[1], at[2]], glow.windows, false)
  const m = material(wood)
  const n = Math.max(3, Math.round(w / 0.1))
  for (let i = 0; i <= n; i++) box(g, [0.03, h, 0.04], [at[0] - w / 2 + (i * w) / n, at[1], at[2] + 0.03], m, false)
  box(g, [w + 0.06, 0.05, 0.06], [at[0], at[1] + h / 2, at[2] + 0.03], m, false)
  box(g, [w + 0.06, 0.05, 0.06], [at[0], at[1] - h / 2, at[2] + 0.03], m, false)
}

/** A split curtain over a doorway: plain strips, or a sign when it carries text. */
export function noren(glow: Glow, g: Object3D, w: number, h: number, at: Vec3, colour = '#2b3a63', text = ''): void {
  box(g, [w + 0.1, 0.04, 0.04], [at[0], at[1] + h / 2 + 0.02, at[2]], material('#6a4a35'), false)
  if (text) {
    const s = sign(glow, text, w, h, colour, '#f3efe2', { serif: true, vertical: false })
    s.position.set(at[0], at[1], at[2] + 0.01)
    g.add(s)
    return
  }
  const strips = 3
  for (let i = 0; i < strips; i++) {
    const sw = w / strips - 0.03
    box(g, [sw, h, 0.02], [at[0] - w / 2 + (i + 0.5) * (w / strips), at[1], at[2]], material(colour), false)
  }
}

export function stoneLantern(glow: Glow, g: Object3D, at: Vec3, s = 1): void {
  const stone = material('#a9a49a')
  const [x, y, z] = at
  box(g, [0.42 * s, 0.12 * s, 0.42 * s], [x, y + 0.06 * s, z], stone)
  cylinder(g, 0.08 * s, 0.55 * s, [x, y + 0.39 * s, z], stone, 6)
  box(g, [0.34 * s, 0.08 * s, 0.34 * s], [x, y + 0.7 * s, z], stone)
  box(g, [0.24 * s, 0.22 * s, 0.24 * s], [x, y + 0.85 * s, z], glow.lamps, false)
  solid(g, new ConeGeometry(0.3 * s, 0.22 * s, 6), [x, y + 1.07 * s, z], stone)
  solid(g, new SphereGeometry(0.05 * s, 6, 4), [x, y + 1.2 * s, z], stone)
}

/** A lantern on a wooden post; returns where its light sits, 1.8 above the ground. */
export function streetLantern(glow: Glow, g: Object3D, x: number, z: number): Vec3 {
  const wood = material('#4a3324')
  cylinder(g, 0.05, 1.6, [x, 0.8, z], wood, 6)
  box(g, [0.28, 0.36, 0.28], [x, 1.8, z], glow.lamps, false)
  box(g, [0.36, 0.06, 0.36], [x, 2.01, z], wood)
  box(g, [0.3, 0.05, 0.3], [x, 1.6, z], wood, false)
  return [x, 1.8, z]
}

/** A pole with a lamp globe; returns the light position 2.1 above the ground. */
export function streetLamp(glow: Glow, g: Object3D, x: number, z: number): Vec3 {
  const metal = material('#6d7177', { metalness: 0.4 })
  cylinder(g, 0.05, 2.2, [x, 1.1, z], metal, 6)
  box(g, [0.36, 0.05, 0.05], [x + 0.12, 2.2, z], metal, false)
  solid(g, new SphereGeometry(0.13, 8, 6), [x + 0.26, 2.1, z], glow.lamps, false)
  return [x + 0.26, 2.1, z]
}

export function torii(g: Object3D, at: Vec3, w = 2.4, h = 2.5, colour = '#d8452f'): void {
  const red = material(colour)
  const [x, y, z] = at
  for (const s of [-1, 1]) {
    cylinder(g, 0.11, h, [x + (s * w) / 2, y + h / 2, z], red, 10)
    cylinder(g, 0.15, 0.2, [x + (s * w) / 2, y + 0.1, z], material('#2a2522'), 10)
  }
  box(g, [w + 0.9, 0.14, 0.26], [x, y + h + 0.02, z], material('#2a2522'))
  box(g, [w + 0.7, 0.18, 0.24], [x, y + h - 0.12, z], red)
  box(g, [w + 0.3, 0.12, 0.16], [x, y + h - 0.55, z], red)
}

export function bench(g: Object3D, at: Vec3, turn = 0, w = 1.3): Group {
  const b = new Group()
  const wood = material('#9a6a44')
  const leg = material('#4a4f57', { metalness: 0.3 })
  box(b, [w, 0.06, 0.4], [0, 0.42, 0], wood)
  box(b, [w, 0.26, 0.05], [0, 0.64, -0.2], wood)
  for (const s of [-1, 1]) box(b, [0.06, 0.42, 0.38], [(s * (w - 0.2)) / 2, 0.21, 0], leg, false)
  b.position.set(at[0], at[1], at[2])
  b.rotation.y = turn
  g.add(b)
  return b
}

export const POLE_HEIGHT = 5.4

/** A concrete utility pole with a cross-arm and three insulators; returns their tops. */
export function utilityPole(g: Object3D, x: number, z: number, transformer = false): Vec3[] {
  cylinder(g, 0.1, POLE_HEIGHT, [x, POLE_HEIGHT / 2, z], material('#b7b3aa'), 8)
  box(g, [1.3, 0.08, 0.1], [x, POLE_HEIGHT - 0.35, z], material('#6d7177'))
  const tops: Vec3[] = []
  for (const o of [-0.55, 0, 0.55]) {
    cylinder(g, 0.035, 0.12, [x + o, POLE_HEIGHT - 0.25, z], material('#e9e6dd'), 6)
    tops.push([x + o, POLE_HEIGHT - 0.19, z])
  }
  if (transformer) cylinder(g, 0.2, 0.55, [x, POLE_HEIGHT - 1.3, z + 0.28], material('#9aa0a4'), 10)
  return tops
}

/** Sagging wires between consecutive points, 16 segments each, as one line batch. */
export function wires(spans: [Vec3, Vec3, number][]): LineSegments {
  const pts: number[] = []
  for (const [a, b, sag] of spans) {
    for (let i = 0; i < 16; i++) {
      for (const t of [i / 16, (i + 1) / 16]) {
        pts.push(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t - sag * 4 * t * (1 - t), a[2] + (b[2] - a[2]) * t)
      }
    }
  }
  const geo = new BufferGeometry()
  geo.setAttribute('position', new Float32BufferAttribute(pts, 3))
  return new LineSegments(geo, new LineBasicMaterial({ color: '#2a2d33', transparent: true, opacity: 0.55 }))
}

// ---- trees ----

export type TreeKind = 'green' | 'deep' | 'sakura' | 'momiji' | 'willow' | 'pine'

const CROWN: Record<string, string> = { green: '#86ab6c', deep: '#6b9558', sakura: '#f0b6c5' }

function crown(g: Object3D, r: number, at: Vec3, colour: string, squash = 1): Mesh {
  const m = solid(g, new IcosahedronGeometry(r, 1), at, material(colour))
  m.scale.set(1, squash, 1)
  return m
}

/** A tree of a kind at (x, z), scaled; crowns are faceted. */
export function tree(g: Object3D, kind: TreeKind, x: number, z: number, s = 1): void {
  const bark = material(kind === 'sakura' ? '#5a3b32' : '#6b4a32')
  if (kind === 'willow') {
    cylinder(g, 0.09 * s, 1.9 * s, [x, 0.95 * s, z], bark, 6)
    crown(g, 0.75 * s, [x, 2.1 * s, z], '#9cbf6a', 0.7)
    const leaf = material('#8fb35e')
    for (let i = 0; i < 9; i++) {
      const a = (i / 9) * Math.PI * 2
      box(g, [0.07 * s, 1.2 * s, 0.07 * s], [x + Math.cos(a) * 0.62 * s, 1.55 * s, z + Math.sin(a) * 0.62 * s], leaf, false)
    }
    return
  }
  if (kind === 'pine') {
    const trunk = cylinder(g, 0.1 * s, 2 * s, [x + 0.15 * s, 1 * s, z], bark, 6)
    trunk.rotation.z = -0.16
    const needle = '#4f7a48'
    for (const [dx, y, r] of [
      [0.05, 1.5, 0.7],
      [0.4, 2.0, 0.55],
      [0.25, 2.45, 0.4],
    ])
      crown(g, r * s, [x + dx * s, y * s, z], needle, 0.35)
    return
  }
  if (kind === 'momiji') {
    cylinder(g, 0.08 * s, 1.3 * s, [x, 0.65 * s, z], bark, 6)
    crown(g, 0.62 * s, [x, 1.65 * s, z], '#d9542c', 0.8)
    crown(g, 0.45 * s, [x + 0.4 * s, 1.45 * s, z + 0.15 * s], '#e8762f', 0.8)
    crown(g, 0.42 * s, [x - 0.35 * s, 1.5 * s, z - 0.2 * s], '#c8412f', 0.8)
    return
  }
  cylinder(g, 0.09 * s, 1.2 * s, [x, 0.6 * s, z], bark, 6)
  crown(g, 0.8 * s, [x, 1.7 * s, z], CROWN[kind], 0.85)
  if (kind !== 'sakura') crown(g, 0.55 * s, [x + 0.3 * s, 2.3 * s, z - 0.1 * s], shade(CROWN[kind], 0.04), 0.85)
}

// ---- steam ----

export interface Steam {
  group: Group
  animate: (t: number) => void
}

/** A puff's size at phase p of its rise: it swells, then thins away. */
export function puffScale(p: number): number {
  return (0.5 + 1.3 * p) * (1 - 0.75 * p * p)
}

/** Puffs rising from a point; kept out of the merge because they move. */
export function steam(n: number, radius: number, rise: number, origin: Vec3): Steam {
  const group = new Group()
  group.userData.keep = true
  const puff = material('#ffffff', { transparent: true, opacity: 0.5, depthWrite: false, side: DoubleSide })
  const puffs: Mesh[] = []
  for (let i = 0; i < n; i++) {
    const m = new Mesh(new IcosahedronGeometry(0.22, 0), puff)
    m.position.set(origin[0] + Math.cos(2.4 * i) * radius, origin[1], origin[2] + Math.sin(2.4 * i) * radius * 0.6)
    group.add(m)
    puffs.push(m)
  }
  const animate = (t: number) => {
    puffs.forEach((m, i) => {
      const p = (0.22 * t + i / n) % 1
      m.position.y = origin[1] + p * rise
      m.scale.setScalar(puffScale(p))
    })
  }
  animate(0)
  return { group, animate }
}

// ---- place props ----

/** A red paper lantern with a dark cap, hung in front of a face. */
export function redLantern(glow: Glow, g: Object3D, at: Vec3, r = 0.22): void {
  const l = solid(g, new SphereGeometry(r, 12, 10), at, glow.lanterns)
  l.scale.set(1, 1.35, 1)
  cylinder(g, r * 0.6, 0.08, [at[0], at[1] + r * 1.35, at[2]], material('#2a211b'), 10)
  cylinder(g, r * 0.5, 0.06, [at[0], at[1] - r * 1.35, at[2]], material('#2a211b'), 10)
}

/** Stacked plastic crates. */
export function crates(g: Object3D, at: Vec3, n = 2, colour = '#c9a227'): void {
  const m = material(colour)
  for (let i = 0; i < n; i++) box(g, [0.5, 0.3, 0.36], [at[0], at[1] + 0.15 + i * 0.31, at[2]], m)
}

/** A low table or stand with goods on it (boxes of mixed colours). */
export function displayStand(g: Object3D, at: Vec3, w = 0.9, goods: readonly string[] = ['#d8452f', '#e9b949', '#3fae74']): void {
  const [x, y, z] = at
  box(g, [w, 0.06, 0.5], [x, y + 0.7, z], material('#9a6a44'))
  for (const s of [-1, 1]) box(g, [0.05, 0.7, 0.45], [x + (s * (w - 0.08)) / 2, y + 0.35, z], material('#6a4a35'), false)
  goods.forEach((c, i) => box(g, [w / goods.length - 0.06, 0.14, 0.36], [x - w / 2 + (i + 0.5) * (w / goods.length), y + 0.8, z], material(c), false))
}

/** A standing figure: mannequin, statue or display figure. */
export function figure(g: Object3D, at: Vec3, body = '#e9e1d0', head = '#f2d6bf', s = 1): void {
  const [x, y, z] = at
  cylinder(g, 0.14 * s, 0.05 * s, [x, y + 0.025 * s, z], material('#4a4f57'), 10)
  cylinder(g, 0.025 * s, 0.5 * s, [x, y + 0.3 * s, z], material('#4a4f57'), 6)
  solid(g, new CylinderGeometry(0.12 * s, 0.2 * s, 0.7 * s, 10), [x, y + 0.85 * s, z], material(body))
  solid(g, new SphereGeometry(0.1 * s, 10, 8), [x, y + 1.3 * s, z], material(head))
}

/** A wooden barrel lying or standing. */
export function barrel(g: Object3D, at: Vec3, r = 0.28, h = 0.5): void {
  solid(g, new CylinderGeometry(r, r, h, 12), [at[0], at[1] + h / 2, at[2]], material('#9a6a44'))
  for (const f of [0.15, 0.85]) cylinder(g, r + 0.01, 0.04, [at[0], at[1] + h * f, at[2]], material('#3a3f46'), 12)
}

/** A red parasol over a red bench. */
export function parasolBench(g: Object3D, at: Vec3, turn = 0): Group {
  const p = new Group()
  const red = material('#c8322a')
  box(p, [1.4, 0.08, 0.5], [0, 0.45, 0], red)
  for (const s of [-1, 1]) box(p, [0.06, 0.45, 0.45], [s * 0.6, 0.22, 0], material('#4a3324'), false)
  cylinder(p, 0.025, 2.1, [0.3, 1.05, -0.1], material('#4a3324'), 6)
  solid(p, new ConeGeometry(0.95, 0.4, 12), [0.3, 2.1, -0.1], material('#d8452f', { side: DoubleSide }))
  p.position.set(...at)
  p.rotation.y = turn
  g.add(p)
  return p
}

/** A string of small lanterns hung between two points, sagging at the middle. */
export function lanternString(glow: Glow, g: Object3D, from: Vec3, to: Vec3, n: number, r = 0.09): void {
  for (let i = 0; i < n; i++) {
    const u = (i + 0.5) / n
    const sag = 0.25 * Math.sin(Math.PI * u)
    const l = solid(g, new SphereGeometry(r, 8, 6), [from[0] + (to[0] - from[0]) * u, from[1] + (to[1] - from[1]) * u - sag - r, from[2] + (to[2] - from[2]) * u], glow.lanterns, false)
    l.scale.set(1, 1.3, 1)
  }
}

/** A market or fair stall: counter, posts, a striped canopy and its sign. */
export function stall(glow: Glow, g: Object3D, text: string, at: Vec3, w = 1.8, colour = '#d8452f'): Group {
  const s = new Group()
  const wood = material('#8a6244')
  box(s, [w, 0.85, 0.7], [0, 0.425, 0], wood)
  box(s, [w + 0.06, 0.05, 0.76], [0, 0.87, 0], material('#e9e1d0'), false)
  for (const x of [-w / 2 + 0.05, w / 2 - 0.05]) for (const z of [-0.3, 0.3]) box(s, [0.06, 1.9, 0.06], [x, 0.95, z], wood, false)
  for (let i = 0; i < 6; i++) {
    const c = box(s, [w / 6 + 0.01, 0.05, 1], [-w / 2 + (i + 0.5) * (w / 6), 1.95, 0.1], material(i % 2 ? '#f5f3ee' : colour))
    c.rotation.x = 0.18
  }
  const t = sign(glow, text, Math.min(w - 0.1, 0.3 * [...text].length + 0.3), 0.32, '#f5f3ee', '#2a211b', { serif: true })
  // above the canopy's front edge, where it is seen from the street and from above
  box(s, [Math.min(w - 0.1, 0.3 * [...text].length + 0.3) + 0.06, 0.38, 0.04], [0, 2.2, 0.52], material('#3a2a20'), false)
  t.position.set(0, 2.2, 0.545)
  s.add(t)
  box(s, [w - 0.2, 0.1, 0.3], [0, 0.95, 0.1], material('#e9b949'), false)
  s.position.set(...at)
  g.add(s)
  return s
}

/** A round wall clock facing +z. */
export function clock(g: Object3D, at: Vec3, r = 0.3): void {
  const face = solid(g, new CylinderGeometry(r, r, 0.06, 20), at, material('#f5f3ee'), false)
  face.rotation.x = Math.PI / 2
  const rim = solid(g, new TorusGeometry(r, 0.03, 5, 20), at, material('#3a3f46'), false)
  rim.position.z += 0.03
  box(g, [0.03, r * 0.7, 0.02], [at[0], at[1] + r * 0.3, at[2] + 0.04], material('#2a2522'), false)
  const hand = box(g, [r * 0.55, 0.03, 0.02], [at[0] + r * 0.25, at[1], at[2] + 0.04], material('#2a2522'), false)
  hand.rotation.z = 0.3
}

/** A two-wheeled rickshaw, shafts to the front. */
export function rickshaw(g: Object3D, at: Vec3, turn = 0): Group {
  const r = new Group()
  for (const x of [-0.42, 0.42]) {
    const w = solid(r, new TorusGeometry(0.42, 0.03, 5, 16), [x, 0.44, 0], material('#2a211b'), false)
    w.rotation.y = Math.PI / 2
  }
  box(r, [0.75, 0.1, 0.6], [0, 0.55, 0], material('#2a211b'))
  box(r, [0.75, 0.5, 0.12], [0, 0.85, -0.28], material('#8a1f1a'))
  box(r, [0.72, 0.08, 0.5], [0, 0.66, 0], material('#b8322a'), false)
  const hood = solid(r, new CylinderGeometry(0.38, 0.38, 0.76, 10, 1, true, 0, Math.PI), [0, 1.05, -0.12], material('#2a211b', { side: DoubleSide }))
  hood.rotation.z = Math.PI / 2
  for (const x of [-0.34, 0.34]) box(r, [0.04, 0.04, 1.3], [x, 0.55, 0.9], material('#2a211b'), false)
  r.position.set(...at)
  r.rotation.y = turn
  g.add(r)
  return r
}

/** A flat-bottomed roofed pleasure boat, long axis along x. */
export function roofedBoat(glow: Glow, g: Object3D, at: Vec3, len = 3.2): void {
  const [x, y, z] = at
  box(g, [len, 0.3, 1], [x, y + 0.15, z], material('#6a4a35'))
  box(g, [len - 0.6, 0.5, 0.86], [x, y + 0.55, z], glow.windows, false)
  for (let i = 0; i <= 5; i++) box(g, [0.05, 0.5, 0.9], [x - (len - 0.6) / 2 + (i * (len - 0.6)) / 5, y + 0.55, z], material('#3a2a20'), false)
  box(g, [len - 0.3, 0.08, 1.1], [x, y + 0.84, z], material('#3c4049'))
  for (const s of [-1, 1]) hangingLantern(glow, g, [x + (s * (len - 0.8)) / 2, y + 0.65, z + 0.5], 'lanterns', 0.08)
}

/** A rack of vertical sticks or posts, e.g. bamboo swords, ema boards, spools. */
export function rack(g: Object3D, at: Vec3, w: number, n: number, item: string, frame = '#6a4a35', h = 1): void {
  const [x, y, z] = at
  const m = material(frame)
  for (const s of [-1, 1]) box(g, [0.05, h, 0.05], [x + (s * w) / 2, y + h / 2, z], m, false)
  box(g, [w + 0.05, 0.05, 0.05], [x, y + h, z], m, false)
  box(g, [w + 0.05, 0.05, 0.05], [x, y + h * 0.45, z], m, false)
  const it = material(item)
  for (let i = 0; i < n; i++) box(g, [(w / n) * 0.6, h * 0.3, 0.05], [x - w / 2 + (i + 0.5) * (w / n), y + h * 0.75, z + 0.04], it, false)
}

/** A plain ground patch whose top sits a little above the walk. */
export function patch(g: Object3D, w: number, d: number, colour: string, at: Vec3 = [0, 0, 0]): void {
  box(g, [w, 0.05, d], [at[0], at[1] + 0.025, at[2]], material(colour), false)
}
