// Furnishing of the old capital's rooms: one case per room, each laid out with the
// shared blocks and answering where residents stand (the staff first).
import { CylinderGeometry, Group, IcosahedronGeometry, SphereGeometry, TorusGeometry, type Object3D } from 'three'
import { noren } from '../props'
import { box, cylinder, material, shade, sign, solid, type Vec3 } from '../toolkit'
import {
  benchSeats, BOTTLES, CHAIR_SEAT, counter, CUSHION_SEAT, floorCushion, floorJar, glassBox, glassCase, hangingScroll, hangingSign, lantern, lowTable, menuStrips, onSideWall,
  openShelf, paperLamp, paperScreen, pot, row, seatRow, seating, shelf, shoeShelf, solidBox, STOOL_SEAT, stools, table, tableSeats, tatami, tatamiFloor,
  type Ctx, type Furnisher, type Seat, type Spot,
} from './blocks'

const PI = Math.PI
const WOOD_FRAME = '#4a3324'
const GOLD = () => material('#d4a53c', { metalness: 0.6, roughness: 0.35 })

// Seating shared by a room's furniture and its seat list.
type BenchAt = readonly [x: number, z: number, turn: number, len: number]
type StoolsAt = readonly [x: number, z: number, count: number, spacing: number]
type TableAt = readonly [x: number, z: number, chairs: number]
const stoolSeats = ([x, z, n, sp]: StoolsAt, facing = PI) => seatRow(x, z, n, sp, facing, STOOL_SEAT)
const chairSeats = (list: readonly TableAt[]) => list.flatMap(([x, z, n]) => tableSeats(x, z, 0.65, n, CHAIR_SEAT))
const cushionSeats = (list: readonly (readonly [number, number, number])[]) => list.map(([x, z, f]) => [x, z, f, CUSHION_SEAT] as Seat)

const RYOKAN_BENCH: BenchAt = [2.6, 2.22, PI, 1.8]
const ONSEN_BENCHES: BenchAt[] = [[-3.02, -1.2, PI / 2, 1.8], [3.02, 0.6, -PI / 2, 1.8]]
const KIMONO_STOOLS: StoolsAt = [-2.2, -1.55, 3, 0.6]
const CHAYA_TABLES: TableAt[] = [[-2.5, 0.3, 2], [2.5, 0.3, 2], [2.5, -1.7, 2]]
const SADOU_ROW = () => seatRow(-1.8, 0.7, 4, 1, PI, CUSHION_SEAT)
const RYOTEI_STOOLS: StoolsAt = [-3.3, -0.95, 6, 0.55]
const SAKAGURA_STOOLS: StoolsAt = [1.55, -1.0, 4, 0.55]
const KOBO_WHEELS = [-3.0, -1.8, -0.6]
const GEKIJO_BENCH: BenchAt = [-3.3, 1.52, PI, 2]
const ANNAI_TABLES: TableAt[] = [[1.3, 0.5, 2]]
const DOJO_BENCH: BenchAt = [-3.87, 0.4, PI / 2, 2.4]
const HAKUBUTSU_BENCH: BenchAt = [0.6, 1.02, PI, 1.6]
const ORI_LOOMS = [-1.8, 0.9]
const WAGASHI_BENCH: BenchAt = [-3.57, 1.4, PI / 2, 1.8]
const OCHAYA_CUSHIONS = [[-1.2, 0.25, PI], [-0.4, 0.25, PI], [-1.95, -0.4, PI / 2]] as const
const OBANZAI_STOOLS: StoolsAt = [-2.6, -0.95, 5, 0.55]
const OBANZAI_TABLES: TableAt[] = [[2.4, -1.0, 4], [-2.3, 1.6, 2]]
const SOBA_TABLES: TableAt[] = [[-2.2, 0.3, 2], [2.4, 0.6, 2], [-2.2, 2.0, 2]]
const SHODO_DESKS = [[-2.3, 0.32], [0, 0.32], [2.3, 0.32], [-2.3, 1.82], [2.3, 1.82]] as const
const FURUHON_STOOL: StoolsAt = [-3.3, 1.9, 1, 0.55]
const KOTOEKI_BENCHES: BenchAt[] = [[-2.6, 0.72, PI, 2], [2.4, 2.12, PI, 2]]
const YADO_STOOLS: StoolsAt = [1.45, -0.6, 4, 0.55]

/** Where extras sit; every koto room has a list, some of them empty. */
export const KOTO_SEATS: Readonly<Record<string, () => Seat[]>> = {
  ryokan: () => benchSeats(...RYOKAN_BENCH),
  onsen: () => ONSEN_BENCHES.flatMap((b) => benchSeats(...b)),
  kimono: () => stoolSeats(KIMONO_STOOLS),
  chaya: () => chairSeats(CHAYA_TABLES),
  sadou: SADOU_ROW,
  miyage: () => [],
  ryotei: () => stoolSeats(RYOTEI_STOOLS),
  sakagura: () => stoolSeats(SAKAGURA_STOOLS),
  kobo: () => KOBO_WHEELS.map((x) => [x, 0.2, PI, STOOL_SEAT] as Seat),
  gekijo: () => benchSeats(...GEKIJO_BENCH),
  annai: () => chairSeats(ANNAI_TABLES),
  dojo: () => benchSeats(...DOJO_BENCH),
  hakubutsu: () => benchSeats(...HAKUBUTSU_BENCH),
  ori: () => ORI_LOOMS.map((z) => [-2.6, z + 0.95, PI, STOOL_SEAT] as Seat),
  kotto: () => [],
  wagashi: () => benchSeats(...WAGASHI_BENCH),
  ochaya: () => cushionSeats(OCHAYA_CUSHIONS),
  obanzai: () => [...stoolSeats(OBANZAI_STOOLS), ...chairSeats(OBANZAI_TABLES)],
  soba: () => chairSeats(SOBA_TABLES),
  shodo: () => SHODO_DESKS.map(([x, z]) => [x, z, PI, CUSHION_SEAT] as Seat),
  furuhon: () => stoolSeats(FURUHON_STOOL, PI / 2),
  kotoeki: () => KOTOEKI_BENCHES.flatMap((b) => benchSeats(...b)),
  yado: () => stoolSeats(YADO_STOOLS),
}

// ---- pieces only one room has

/** A kimono hung flat on a rod, sleeves spread, facing +z. */
function kimonoPanel(g: Object3D, x: number, top: number, z: number, colour: string, obi: string): void {
  const rod = cylinder(g, 0.02, 1.4, [x, top, z + 0.03], material('#2a211b'), 6)
  rod.rotation.z = PI / 2
  const cloth = material(colour)
  box(g, [1.25, 0.42, 0.02], [x, top - 0.24, z], cloth, false)
  box(g, [0.62, 1.35, 0.02], [x, top - 0.72, z], cloth, false)
  box(g, [0.64, 0.15, 0.03], [x, top - 0.68, z + 0.005], material(obi), false)
  for (const s of [-1, 1]) {
    const collar = box(g, [0.06, 0.5, 0.025], [x + s * 0.08, top - 0.3, z + 0.01], material('#f3efe2'), false)
    collar.rotation.z = s * 0.35
  }
  for (const s of [-1, 1]) box(g, [0.22, 0.3, 0.025], [x + s * 0.4, top - 0.3, z + 0.008], material(shade(colour, 0.08)), false)
}

/** A weaving loom, the weaver's side toward +z. */
function loom(c: Ctx, x: number, z: number, cloth: string, stripe: string): void {
  const wood = material('#6a4a35')
  solidBox(c, [1.1, 0.1, 1.3], [x, 0.05, z], '#5a3e2c')
  for (const sx of [-1, 1]) {
    box(c.g, [0.08, 1.6, 0.08], [x + sx * 0.5, 0.8, z - 0.6], wood, false)
    box(c.g, [0.08, 0.9, 0.08], [x + sx * 0.5, 0.45, z + 0.6], wood, false)
    box(c.g, [0.06, 0.06, 1.26], [x + sx * 0.5, 0.88, z], wood, false)
  }
  // warp threads from the high back beam down to the breast beam, crossed by the heddle frame
  const warpBeam = cylinder(c.g, 0.07, 1.06, [x, 1.5, z - 0.6], wood, 10)
  warpBeam.rotation.z = PI / 2
  const slope = Math.atan2(1.5 - 0.9, 1.05)
  const len = Math.hypot(1.5 - 0.9, 1.05)
  for (let i = 0; i < 15; i++) {
    const t = box(c.g, [0.012, 0.012, len], [x - 0.42 + i * 0.06, 1.2, z - 0.07], material(i % 3 ? '#efe6d4' : stripe), false)
    t.rotation.x = slope
  }
  box(c.g, [1.0, 0.05, 0.05], [x, 1.42, z - 0.2], wood, false)
  box(c.g, [1.0, 0.05, 0.05], [x, 0.98, z - 0.2], wood, false)
  for (const sx of [-1, 1]) box(c.g, [0.04, 0.5, 0.04], [x + sx * 0.48, 1.2, z - 0.2], wood, false)
  // the woven cloth on the breast beam, rolled up below
  const woven = box(c.g, [0.86, 0.02, 0.38], [x, 0.98, z + 0.3], material(cloth), false)
  woven.rotation.x = slope
  for (let k = 0; k < 3; k++) {
    const band = box(c.g, [0.86, 0.025, 0.05], [x, 0.985 - k * 0.065, z + 0.2 + k * 0.11], material(stripe), false)
    band.rotation.x = slope
  }
  box(c.g, [1.02, 0.08, 0.08], [x, 0.88, z + 0.55], wood, false)
  const roll = cylinder(c.g, 0.09, 0.9, [x, 0.5, z + 0.5], material(cloth), 10)
  roll.rotation.z = PI / 2
}

function pottersWheel(c: Ctx, x: number, z: number): void {
  solidBox(c, [0.55, 0.34, 0.55], [x, 0.17, z], '#6d7177')
  cylinder(c.g, 0.3, 0.06, [x, 0.36, z], material('#4a4f57'), 16)
  cylinder(c.g, 0.22, 0.04, [x, 0.4, z], material('#9aa0a4', { metalness: 0.4 }), 16)
  pot(c.g, [x, 0.42, z], 0.1, 0.16, '#a8744f')
}

function kiln(c: Ctx, x: number, z: number): void {
  solidBox(c, [1.5, 1.0, 1.1], [x, 0.5, z], '#9a5a3a')
  const brick = material('#8a4a32')
  for (let r = 0; r < 5; r++) box(c.g, [1.52, 0.02, 1.12], [x, 0.2 * r + 0.1, z], brick, false)
  const dome = solid(c.g, new CylinderGeometry(0.55, 0.55, 1.5, 14, 1, false, 0, PI), [x, 1.0, z], material('#9a5a3a'))
  dome.rotation.z = PI / 2
  dome.rotation.y = PI / 2
  box(c.g, [0.26, 0.9, 0.26], [x + 0.45, 1.45, z - 0.35], brick)
  box(c.g, [0.62, 0.5, 0.04], [x, 0.5, z + 0.56], material('#2a2522'), false)
  // the fire in the opening glows on its own, kept apart from the merged room
  const fire = new Group()
  fire.userData.keep = true
  box(fire, [0.46, 0.34, 0.02], [x, 0.48, z + 0.585], material('#ff9a4a', { emissive: '#ff6a1a', emissiveIntensity: 1.6 }), false)
  c.g.add(fire)
  for (let i = 0; i < 4; i++) box(c.g, [0.14, 0.06, 0.14], [x - 0.6 + i * 0.4, 0.03, z + 0.75], material('#4a3324'), false)
}

function brewingTank(c: Ctx, x: number, z: number): void {
  solidBox(c, [1.3, 0.1, 1.3], [x, 0.05, z], '#4a3324')
  cylinder(c.g, 0.62, 1.6, [x, 0.9, z], material('#a87a4a'), 20)
  cylinder(c.g, 0.64, 0.05, [x, 1.72, z], material('#6a4a35'), 20)
  for (const y of [0.35, 0.85, 1.35]) {
    const hoop = solid(c.g, new TorusGeometry(0.625, 0.028, 5, 24), [x, y, z], material('#3a2a20'))
    hoop.rotation.x = PI / 2
  }
}

function cedarBall(c: Ctx, x: number, z: number): void {
  box(c.g, [0.015, 0.3, 0.015], [x, 2.35, z], material('#3a2a20'), false)
  solid(c.g, new IcosahedronGeometry(0.28, 2), [x, 1.95, z], material('#4f6b3a'))
  box(c.g, [0.1, 0.28, 0.02], [x, 1.55, z], material('#d9bd8e'), false)
}

/** A seated gilded figure with a halo, on its plinth. */
function statue(c: Ctx, x: number, z: number, scale = 1.4): void {
  solidBox(c, [1.5, 0.45, 1.2], [x, 0.225, z], '#3a2a20')
  const f = new Group()
  f.position.set(x, 0.45, z)
  f.scale.setScalar(scale)
  c.g.add(f)
  const gold = GOLD()
  cylinder(f, 0.4, 0.16, [0, 0.08, 0], gold, 16)
  for (let i = 0; i < 8; i++) {
    const petal = solid(f, new SphereGeometry(0.12, 8, 6), [Math.cos((i * PI) / 4) * 0.34, 0.15, Math.sin((i * PI) / 4) * 0.34], gold)
    petal.scale.set(1, 0.4, 1)
  }
  const legs = solid(f, new SphereGeometry(0.3, 12, 8), [0, 0.26, 0.04], gold)
  legs.scale.set(1, 0.35, 0.7)
  solid(f, new CylinderGeometry(0.15, 0.24, 0.5, 12), [0, 0.55, 0], gold)
  solid(f, new SphereGeometry(0.12, 12, 10), [0, 0.92, 0], gold)
  solid(f, new SphereGeometry(0.05, 8, 6), [0, 1.05, 0], gold)
  for (const s of [-1, 1]) {
    const arm = box(f, [0.08, 0.32, 0.08], [s * 0.2, 0.52, 0.06], gold)
    arm.rotation.z = s * 0.25
  }
  const halo = solid(f, new CylinderGeometry(0.3, 0.3, 0.02, 24), [0, 0.92, -0.16], material('#c8963a', { metalness: 0.6, roughness: 0.35 }))
  halo.rotation.x = PI / 2
  solid(f, new TorusGeometry(0.32, 0.02, 5, 24), [0, 0.92, -0.15], gold)
  const aureole = solid(f, new CylinderGeometry(0.48, 0.48, 0.02, 24), [0, 0.58, -0.2], material('#b8862f', { metalness: 0.6, roughness: 0.4 }))
  aureole.rotation.x = PI / 2
}

/** A folding screen of leaves set in a zig-zag on a base height, facing +z. */
function foldingScreen(c: Ctx, x: number, z: number, leaves: number, base: number, h = 1.4): void {
  const gold = GOLD()
  const frame = material('#2a211b')
  for (let i = 0; i < leaves; i++) {
    const lx = x + (i - (leaves - 1) / 2) * 0.76
    const leaf = new Group()
    leaf.position.set(lx, base + h / 2, z)
    leaf.rotation.y = i % 2 ? 0.22 : -0.22
    box(leaf, [0.78, h, 0.03], [0, 0, 0], frame, false)
    box(leaf, [0.72, h - 0.06, 0.02], [0, 0, 0.01], gold, false)
    // a pine bough painted across the middle leaves
    if (i > 0 && i < leaves - 1) box(leaf, [0.5, 0.16, 0.005], [0, (i % 3) * 0.18 - 0.1, 0.022], material('#3e5a3a'), false)
    c.g.add(leaf)
  }
}

function shamisen(g: Object3D, at: Vec3, turn: number): void {
  const s = new Group()
  box(s, [0.2, 0.22, 0.08], [0, 0.11, 0], material('#6a4a35'), false)
  box(s, [0.17, 0.19, 0.085], [0, 0.11, 0], material('#efe6d0'), false)
  box(s, [0.03, 0.85, 0.03], [0, 0.64, 0], material('#2a211b'), false)
  const head = box(s, [0.05, 0.16, 0.035], [0, 1.12, -0.02], material('#2a211b'), false)
  head.rotation.x = -0.4
  for (const y of [1.08, 1.13, 1.18]) box(s, [0.14, 0.015, 0.015], [0, y, -0.03], material('#e9e1d0'), false)
  s.position.set(...at)
  s.rotation.set(-0.25, turn, 0)
  g.add(s)
}

function drum(c: Ctx, x: number, z: number): void {
  solidBox(c, [0.8, 0.1, 0.6], [x, 0.05, z], '#3a2a20')
  for (const s of [-1, 1]) box(c.g, [0.08, 0.6, 0.08], [x + s * 0.34, 0.4, z], material('#3a2a20'), false)
  const body = solid(c.g, new CylinderGeometry(0.36, 0.36, 0.44, 18), [x, 0.85, z], material('#8a3a22'))
  body.rotation.x = PI / 2
  for (const s of [-1, 1]) {
    const head = solid(c.g, new CylinderGeometry(0.37, 0.37, 0.02, 18), [x, 0.85, z + s * 0.23], material('#e9dcc0'))
    head.rotation.x = PI / 2
  }
  for (const s of [-1, 1]) {
    const stick = cylinder(c.g, 0.02, 0.4, [x + s * 0.12, 0.13, z + 0.4], material('#d9bd8e'), 6)
    stick.rotation.z = PI / 2
  }
}

/** A small shrine on a shelf high on the back wall. */
function shrineShelf(c: Ctx, x: number, y: number): void {
  const z = -c.s.d / 2 + 0.06
  const wood = material('#d9bd8e')
  box(c.g, [1.3, 0.05, 0.38], [x, y, z + 0.19], wood, false)
  for (const s of [-1, 1]) box(c.g, [0.04, 0.2, 0.3], [x + s * 0.55, y - 0.12, z + 0.15], wood, false)
  box(c.g, [0.42, 0.3, 0.24], [x, y + 0.17, z + 0.16], wood, false)
  for (const s of [-1, 1]) {
    const roof = box(c.g, [0.5, 0.03, 0.2], [x, y + 0.36, z + 0.16 + s * 0.08], material('#4a4f57'), false)
    roof.rotation.x = s * 0.5
  }
  box(c.g, [0.14, 0.18, 0.01], [x, y + 0.14, z + 0.285], material('#3a2a20'), false)
  for (const s of [-1, 1]) {
    box(c.g, [0.08, 0.16, 0.08], [x + s * 0.38, y + 0.1, z + 0.2], material('#3e6b3a'), false)
    cylinder(c.g, 0.035, 0.08, [x + s * 0.28, y + 0.065, z + 0.3], material('#f5f3ee'), 8)
  }
  const rope = cylinder(c.g, 0.025, 1.3, [x, y - 0.02, z + 0.39], material('#e0cf8f'), 6)
  rope.rotation.z = PI / 2
  for (const s of [-0.35, 0, 0.35]) box(c.g, [0.05, 0.14, 0.01], [x + s, y - 0.12, z + 0.4], material('#f5f3ee'), false)
}

/** Straw-wrapped sake barrels stacked two high. */
function barrels(c: Ctx, x: number, z: number): void {
  solidBox(c, [1.5, 0.04, 0.6], [x, 0.02, z], '#4a3324')
  const straw = material('#d9c48a')
  const put = (bx: number, y: number) => {
    cylinder(c.g, 0.26, 0.46, [bx, y + 0.23, z], straw, 12)
    cylinder(c.g, 0.265, 0.03, [bx, y + 0.1, z], material('#3a2a20'), 12)
    cylinder(c.g, 0.265, 0.03, [bx, y + 0.38, z], material('#3a2a20'), 12)
    box(c.g, [0.2, 0.2, 0.01], [bx, y + 0.24, z + 0.265], material('#b8322a'), false)
  }
  for (const bx of [-0.5, 0, 0.5]) put(x + bx, 0.04)
  for (const bx of [-0.25, 0.25]) put(x + bx, 0.5)
}

/** A wooden chest of drawers against the back wall. */
function chestOfDrawers(c: Ctx, x: number, w: number, h: number): void {
  const z = -c.s.d / 2 + 0.3
  solidBox(c, [w, h, 0.45], [x, h / 2, z], '#6a4326')
  const rows = 4
  for (let r = 0; r < rows; r++) {
    const y = ((r + 0.5) * h) / rows
    for (const k of r === 0 ? [-1, 1] : [0]) {
      const dw = r === 0 ? w / 2 - 0.06 : w - 0.08
      box(c.g, [dw, h / rows - 0.05, 0.02], [x + k * (w / 4), y, z + 0.23], material('#7d5230'), false)
      box(c.g, [0.12, 0.04, 0.03], [x + k * (w / 4), y, z + 0.25], material('#2a2522', { metalness: 0.5 }), false)
    }
  }
}

function bookcase(c: Ctx, x: number, z: number, len: number, turned: boolean, h: number, seed: number): void {
  const spines = ['#6a3a22', '#8a6a3c', '#3e4a3a', '#7a2e2a', '#c9b48a', '#2b3a63', '#5a4334', '#9a7a4a']
  // both faces of a free-standing case show books
  const faces = turned ? [-1, 1] : [1]
  openShelf(c, x, z, len, turned, (at, r, k) => {
    for (let b = 0; b < 3; b++) {
      const i = (7 * k + 3 * r + b + seed) % spines.length
      const bh = 0.2 + ((i * 5 + b) % 4) * 0.03
      for (const f of faces) {
        if (turned) box(c.g, [0.2, bh, 0.07], [at[0] + f * 0.11, at[1] + bh / 2, at[2] - 0.08 + b * 0.08], material(spines[i]), false)
        else box(c.g, [0.07, bh, 0.28], [at[0] - 0.08 + b * 0.08, at[1] + bh / 2, at[2] + 0.06], material(spines[i]), false)
      }
    }
  }, h, 5, '#5a3e2c')
}

/** A flat board on the back wall facing +z with a sign over coloured patches: the town map. */
function mapBoard(c: Ctx, x: number, y: number, title: string): void {
  const z = -c.s.d / 2 + 0.07
  box(c.g, [1.56, 1.0, 0.03], [x, y, z], material('#3a3f46'), false)
  box(c.g, [1.46, 0.7, 0.02], [x, y - 0.1, z + 0.02], material('#e9e4c8'), false)
  box(c.g, [1.46, 0.06, 0.005], [x, y - 0.12, z + 0.032], material('#79b4c9'), false)
  for (const [dx, dy, col] of [[-0.5, 0.05, '#86ab6c'], [0.35, 0.08, '#86ab6c'], [-0.1, -0.3, '#d8c9a0'], [0.5, -0.3, '#d8c9a0']] as const) box(c.g, [0.3, 0.18, 0.005], [x + dx, y + dy - 0.1, z + 0.032], material(col), false)
  for (const [dx, dy] of [[-0.4, -0.2], [0.1, 0.1], [0.45, -0.05], [-0.2, 0.14]]) cylinder(c.g, 0.03, 0.01, [x + dx, y + dy - 0.1, z + 0.036], material('#d8452f'), 8).rotation.x = PI / 2
  const t = sign(c.glow, title, 1.4, 0.2, '#2f5fb3', '#ffffff')
  t.position.set(x, y + 0.38, z + 0.03)
  c.g.add(t)
}

/** A dark screen on the back wall; a route line with stops when asked. */
function wallScreen(c: Ctx, x: number, y: number, w: number, h: number, route = false): void {
  const z = -c.s.d / 2 + 0.07
  box(c.g, [w + 0.1, h + 0.1, 0.05], [x, y, z], material('#26272b'), false)
  box(c.g, [w, h, 0.02], [x, y, z + 0.03], material('#1f3a5a'), false)
  if (route) {
    box(c.g, [w - 0.3, 0.04, 0.01], [x, y - 0.1, z + 0.045], material('#3fae74'), false)
    for (let i = 0; i < 7; i++) cylinder(c.g, 0.045, 0.01, [x - (w - 0.3) / 2 + (i * (w - 0.3)) / 6, y - 0.1, z + 0.05], material('#f5f3ee'), 10).rotation.x = PI / 2
  } else {
    for (let i = 0; i < 3; i++) box(c.g, [w * 0.7, 0.06, 0.01], [x - w * 0.1, y + h * 0.25 - i * 0.16, z + 0.045], material('#9ec9e0'), false)
  }
}

const backZ = (c: Ctx, off: number) => -c.s.d / 2 + off

// ---- the rooms

function ryokan(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  counter(c, -2.2, -2.3, 2.4, '#5a3e2c', '#c8a27a')
  // the key board behind the front counter
  box(c.g, [1.3, 0.7, 0.03], [-2.2, 1.45, B + 0.08], material('#6a4a35'), false)
  for (let i = 0; i < 12; i++) {
    box(c.g, [0.06, 0.12, 0.02], [-2.7 + (i % 6) * 0.2, 1.58 - Math.floor(i / 6) * 0.28, B + 0.105], material(i % 5 === 2 ? '#6a4a35' : '#d9bd8e'), false)
    cylinder(c.g, 0.012, 0.04, [-2.7 + (i % 6) * 0.2, 1.66 - Math.floor(i / 6) * 0.28, B + 0.11], material('#c9ccd0', { metalness: 0.5 }), 5)
  }
  box(c.g, [0.22, 0.04, 0.3], [-1.6, 0.69, -2.3], material('#f5f3ee'), false)
  hangingSign(c, 'いらっしゃいませ', -2.2, -1.75)
  // the guest room corner: tatami, a low table with cushions, a paper window and a lamp
  tatami(c, 2.95, -1.95, 2.7, 3.0)
  lowTable(c, 2.95, -1.9, 1.1, 0.7, { base: 0.16 })
  for (const [x, z] of [[2.95, -1.1], [2.95, -2.7], [2.0, -1.9], [3.9, -1.9]]) floorCushion(c, x, z, 0.16)
  cylinder(c.g, 0.06, 0.08, [2.8, 0.53, -1.9], material('#e9e1d0'), 10)
  cylinder(c.g, 0.05, 0.06, [3.1, 0.52, -1.85], material('#3e5a3a'), 10)
  paperScreen(c.g, 2.95, 1.35, B + 0.07, 2.2, 1.3)
  paperLamp(c, 4.05, -3.1, 0.16)
  shoeShelf(c, -1, 1.6, 1.4, 0.9, false)
  seating(c, ...RYOKAN_BENCH, '#6a4a35', { frame: WOOD_FRAME })
  solidBox(c, [0.45, 0.5, 0.45], [0.7, 0.25, -3.3], '#b5654a')
  solid(c.g, new IcosahedronGeometry(0.38, 1), [0.7, 0.85, -3.3], material('#6b9558'))
  return [[-2.2, -3, 0], [0.2, 0.2, 0.4], [-3.2, 1.6, PI / 2], [0.9, 2, -0.5]]
}

function onsen(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  for (const [x, col, text] of [[-2.2, '#2b3a63', '男'], [2.2, '#b8322a', '女']] as const) {
    box(c.g, [1.1, 1.95, 0.02], [x, 0.975, B + 0.07], material('#2a211b'), false)
    noren(c.glow, c.g, 1.0, 0.95, [x, 1.4, B + 0.1], col, text)
  }
  counter(c, 0, -2.45, 1.8, '#6a4a35', '#c8a27a')
  box(c.g, [0.3, 0.05, 0.2], [0.5, 0.69, -2.45], material('#e9e1d0'), false)
  shoeShelf(c, -1, 1.3, 2.0, 1.15, true)
  // a glass-fronted drinks cabinet, its shelves lit
  solidBox(c, [0.55, 1.7, 0.7], [3.95, 0.85, 2.55], '#e9e8e2')
  box(c.g, [0.02, 1.2, 0.56], [3.665, 1.0, 2.55], c.glow.lamps, false)
  for (let r = 0; r < 3; r++) for (let k = 0; k < 4; k++) cylinder(c.g, 0.04, 0.16, [3.63, 0.55 + r * 0.4, 2.34 + k * 0.14], material(['#f5f3ee', '#e9b949', '#8a5a2a'][r]), 8)
  openShelf(c, 3.95, -2.5, 1.2, true, (at, r) => {
    for (let t = 0; t < 3; t++) box(c.g, [0.34, 0.06, 0.26], [at[0], at[1] + 0.035 + t * 0.065, at[2]], material(r === 1 ? '#9ec9e0' : '#f5f3ee'), false)
  })
  for (const b of ONSEN_BENCHES) seating(c, ...b, '#8a6a4f', { frame: WOOD_FRAME })
  return [[0, -3.12, 0], [-2.2, -1.6, 0.3], [2.2, -1.6, -0.3], [-3.0, 1.6, PI / 2], [1.6, 1.4, -0.6], [3.2, -1.0, -PI / 2]]
}

function kimono(c: Ctx): Spot[] {
  counter(c, -1.6, -2.3, 2.4, '#6a4a35', '#e9e1d0')
  for (let i = 0; i < 4; i++) box(c.g, [0.3, 0.04, 0.22], [-2.5 + i * 0.55, 0.69, -2.3], material(['#b84a5a', '#2b3a63', '#e9b949', '#6f8a4a'][i]), false)
  shelf(c, 1.9, backZ(c, 0.35), 2.4, false, '#6a4a35', 5)
  tatami(c, 2.6, -0.7, 2.0, 1.8)
  // a robe on its stand by the fitting tatami
  const wood = material('#3a2a20')
  for (const s of [-1, 1]) box(c.g, [0.05, 1.6, 0.3], [3.1 + s * 0.6, 0.96, -1.3], wood, false)
  box(c.g, [1.4, 0.05, 0.05], [3.1, 1.74, -1.3], wood, false)
  kimonoPanel(c.g, 3.1, 1.7, -1.27, '#2b3a63', '#e9b949')
  stools(c, ...KIMONO_STOOLS, '#6a4a35')
  kimonoPanel(onSideWall(c, -1, -2.6), 0, 2.05, 0.02, '#b84a5a', '#f2c94c')
  kimonoPanel(onSideWall(c, -1, 2.2), 0, 2.05, 0.02, '#5b4a78', '#f3efe2')
  kimonoPanel(onSideWall(c, 1, -2.6), 0, 2.05, 0.02, '#e08aa0', '#3e5a3a')
  return [[-1.6, -3.0, 0], [2.6, 0.9, -0.4], [-3.0, 0.4, PI / 2], [0.6, -0.6, PI]]
}

function chaya(c: Ctx): Spot[] {
  counter(c, -1.2, -2.3, 3.0, '#5a3e2c', '#c8a27a')
  for (let i = 0; i < 3; i++) {
    cylinder(c.g, 0.08, 0.07, [-2.2 + i * 0.5, 0.7, -2.3], material('#3e6b3a'), 10)
    box(c.g, [0.2, 0.03, 0.2], [-0.4 + i * 0.25, 0.68, -2.35], material('#2a211b'), false)
  }
  menuStrips(c, ['お抹茶', 'わらび餅', 'あんみつ', 'ぜんざい'], 1.3)
  for (const [x, z, n] of CHAYA_TABLES) {
    table(c, x, z, n, '#7a5a42')
    cylinder(c.g, 0.05, 0.07, [x - 0.1, 0.54, z], material('#3e6b3a'), 10)
    box(c.g, [0.14, 0.02, 0.14], [x + 0.15, 0.52, z], material('#e9e1d0'), false)
  }
  lantern(c, -1.2, -1.4)
  lantern(c, 1.2, 1.6)
  return [[-1.2, -3.0, 0], [-1.2, -1.5, PI], [0.9, 0.2, 0.5], [1.2, -1.0, -0.8], [-3.2, 1.8, 0.6]]
}

function sadou(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  tatamiFloor(c, 0, 0, c.s.w - 0.3, c.s.d - 0.3)
  // the alcove: a raised board, its post, the scroll and a flower
  solidBox(c, [1.6, 0.12, 0.6], [-2.2, 0.06, B + 0.3], '#4a3324')
  box(c.g, [0.1, 2.45, 0.1], [-1.35, 1.225, B + 0.6], material('#5a3e2c'), false)
  box(c.g, [1.7, 0.12, 0.05], [-2.2, 2.0, B + 0.6], material('#5a3e2c'), false)
  hangingScroll(c, c.g, '一期一会', -2.2, 1.3, B + 0.08, 0.4, 0.9)
  pot(c.g, [-1.8, 0.12, B + 0.3], 0.08, 0.28, '#3a4a5a')
  box(c.g, [0.02, 0.35, 0.02], [-1.8, 0.55, B + 0.3], material('#3e6b3a'), false)
  solid(c.g, new SphereGeometry(0.05, 8, 6), [-1.8, 0.74, B + 0.3], material('#f5f3ee'))
  // the hearth with its kettle, and the tea things beside it
  solidBox(c, [0.6, 0.03, 0.6], [0, 0.015, -1.2], '#3a2a20')
  box(c.g, [0.46, 0.02, 0.46], [0, 0.032, -1.2], material('#cfc7b8'), false)
  const kettle = solid(c.g, new SphereGeometry(0.2, 14, 10), [0, 0.2, -1.2], material('#2a2522', { metalness: 0.4 }))
  kettle.scale.set(1, 0.85, 1)
  cylinder(c.g, 0.07, 0.05, [0, 0.37, -1.2], material('#2a2522'), 10)
  const handle = solid(c.g, new TorusGeometry(0.14, 0.012, 4, 16, PI), [0, 0.37, -1.2], material('#2a2522'))
  handle.rotation.y = PI / 2
  box(c.g, [0.5, 0.02, 0.3], [0.65, 0.01, -1.15], material('#6a4a35'), false)
  pot(c.g, [0.55, 0.02, -1.15], 0.08, 0.1, '#6a3a22')
  cylinder(c.g, 0.04, 0.08, [0.75, 0.06, -1.1], material('#2a211b'), 10)
  pot(c.g, [0.8, 0, -1.55], 0.11, 0.22, '#c8c0a8')
  box(c.g, [0.01, 0.01, 0.24], [0.62, 0.03, -1.32], material('#d9bd8e'), false)
  for (const [x, z] of SADOU_ROW()) floorCushion(c, x, z, 0, '#5b4a78')
  paperScreen(onSideWall(c, -1, 0.2), 0, 1.3, 0.02, 1.8, 1.2)
  paperLamp(c, 2.9, -2.8)
  return [[0, -2.1, 0], [-2.4, -1.2, 0.6], [2.2, -0.6, -0.8]]
}

function miyage(c: Ctx): Spot[] {
  counter(c, 2.2, -2.2, 2.6, '#8a6a4f', '#e9e1d0')
  for (let i = 0; i < 5; i++) box(c.g, [0.32, 0.1, 0.22], [1.2 + i * 0.45, 0.72, -2.25], material(['#c8322a', '#f2c94c', '#3e6b3a', '#f5f3ee', '#b85a78'][i]), false)
  box(c.g, [0.45, 0.03, 0.3], [1.4, 0.685, -2.05], material('#2a211b'), false)
  hangingSign(c, '試食どうぞ', 1.6, -1.55)
  shelf(c, -2.3, backZ(c, 0.3), 2.6, false, '#8a6a4f', 1)
  shelf(c, -3.97, 0.6, 2.0, true, '#8a6a4f', 4)
  shelf(c, -0.95, 0.3, 1.8, true, '#8a6a4f', 7)
  lantern(c, 2.2, -1.2)
  return [[2.2, -2.9, 0], [1.4, -1.0, PI], [-2.2, -1.6, -0.5]]
}

function ryotei(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  counter(c, -1.8, -1.6, 3.6, '#5a3e2c', '#d9bd8e')
  // the two-tier shelf behind the chef: bottles above, dishes below
  for (const y of [1.1, 1.55]) box(c.g, [3.6, 0.05, 0.32], [-1.8, y, B + 0.18], material('#5a3e2c'), false)
  row(c.g, -3.4, 1.575, B + 0.18, 10, 0.35, 0.05, 0.26, BOTTLES, true)
  for (let i = 0; i < 8; i++) cylinder(c.g, 0.13, 0.03, [-3.4 + i * 0.45, 1.14, B + 0.2], material(['#f5f3ee', '#2b3a63', '#b8743a'][i % 3]), 12)
  for (let i = 0; i < 4; i++) cylinder(c.g, 0.12, 0.02, [-3.0 + i * 0.8, 0.68, -1.6], material('#f5f3ee'), 12)
  stools(c, ...RYOTEI_STOOLS, '#3a2a20')
  // the tatami room behind its lattice screen
  tatami(c, 2.75, -1.55, 2.65, 3.5)
  lowTable(c, 2.9, -1.8, 1.2, 0.7, { base: 0.16, colour: '#2a211b' })
  for (const [x, z] of [[2.9, -1.0], [2.9, -2.6], [1.95, -1.8], [3.85, -1.8]]) floorCushion(c, x, z, 0.16, '#8e2f2a')
  solidBox(c, [0.06, 1.9, 2.4], [1.35, 0.95, -2.1], '#3a2a20')
  for (let i = 0; i < 9; i++) box(c.g, [0.08, 1.9, 0.03], [1.35, 0.95, -3.2 + i * 0.27], material('#5a3e2c'), false)
  lantern(c, -2.8, -1.6)
  lantern(c, -0.8, -1.6)
  solidBox(c, [0.45, 0.5, 0.45], [3.8, 0.25, 1.0], '#5a5f66')
  solid(c.g, new IcosahedronGeometry(0.35, 1), [3.8, 0.8, 1.0], material('#6b9558'))
  return [[-1.8, -2.5, 0], [-2.8, -2.5, 0], [0.6, -0.6, PI / 2], [2.6, 0.9, PI], [-2.4, 1.4, 0.3], [1.0, 2.0, -0.4]]
}

function sakagura(c: Ctx): Spot[] {
  for (const x of [-3.6, -2.25, -0.9]) brewingTank(c, x, -2.75)
  // a ladder up the last tank
  for (const s of [-1, 1]) box(c.g, [0.04, 1.8, 0.04], [-0.9 + s * 0.2, 0.9, -2.05], material('#6a4a35'), false)
  for (let i = 0; i < 6; i++) box(c.g, [0.4, 0.03, 0.03], [-0.9, 0.2 + i * 0.28, -2.05], material('#6a4a35'), false)
  counter(c, 2.4, -1.8, 2.8, '#3a2a20', '#c8a27a')
  row(c.g, 1.3, 0.67, -1.85, 6, 0.4, 0.05, 0.26, ['#2f5a3a', '#6a3a22', '#2b3a63'], true)
  for (let i = 0; i < 4; i++) cylinder(c.g, 0.035, 0.05, [1.6 + i * 0.45, 0.7, -1.62], material('#f5f3ee'), 8)
  stools(c, ...SAKAGURA_STOOLS, '#3a2a20')
  openShelf(c, 2.4, backZ(c, 0.3), 2.4, false, (at) => row(c.g, at[0], at[1], at[2], 1, 0, 0.05, 0.26, ['#2f5a3a', '#6a3a22'], true))
  barrels(c, -3.3, 2.0)
  cedarBall(c, 0.6, -1.2)
  return [[2.4, -2.6, 0], [1.8, -0.4, PI], [-1.6, -1.4, PI], [-1.2, 1.2, 0.4]]
}

function kobo(c: Ctx): Spot[] {
  kiln(c, 2.9, -2.7)
  for (const x of KOBO_WHEELS) {
    pottersWheel(c, x, -0.45)
    stools(c, x, 0.2, 1, 0.55, '#6a4a35')
  }
  // the work table with its pots
  solidBox(c, [1.6, 0.06, 0.7], [0, 0.75, -1.9], '#8a6a4f')
  for (const sx of [-1, 1]) for (const sz of [-1, 1]) box(c.g, [0.06, 0.72, 0.06], [sx * 0.72, 0.36, -1.9 + sz * 0.28], material('#5a3e2c'), false)
  for (let i = 0; i < 6; i++) pot(c.g, [-0.6 + (i % 3) * 0.6 + (i > 2 ? 0.3 : 0), 0.78, -1.9 + (i > 2 ? 0.15 : -0.15)], 0.09 + (i % 2) * 0.02, 0.18 + (i % 3) * 0.04, ['#a8744f', '#c8c0a8', '#6a3a22', '#3a4a5a', '#b8743a', '#e9e1d0'][i])
  openShelf(c, -2.6, backZ(c, 0.3), 2.4, false, (at, r, k) => pot(c.g, at, 0.08, 0.14 + ((r + k) % 3) * 0.03, ['#3a4a5a', '#a8744f', '#6f8a4a', '#e9e1d0', '#6a3a22'][(r * 3 + k) % 5]), 1.4)
  counter(c, 2.5, -0.7, 2.4, '#6a4a35', '#d9bd8e')
  for (let i = 0; i < 3; i++) pot(c.g, [1.8 + i * 0.6, 0.67, -0.7], 0.08, 0.12, ['#3a4a5a', '#6f8a4a', '#b8743a'][i])
  for (const [x, z, col] of [[3.6, 1.0, '#6a3a22'], [3.6, 1.7, '#3a4a5a'], [3.0, 1.35, '#8a6a4f'], [1.55, -2.7, '#a8744f']] as const) floorJar(c, x, z, 0.24, 0.6, col)
  return [[2.5, -1.4, 0], [0, -1.05, PI], [1.8, 0.4, PI], [-2.4, 1.4, 0.3]]
}

function gekijo(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  // a red carpet from the door to the ticket windows
  box(c.g, [1.2, 0.012, 5.6], [0, 0.006, 0.75], material('#b8322a'), false)
  for (const s of [-1, 1]) box(c.g, [0.05, 0.014, 5.6], [s * 0.58, 0.007, 0.75], material('#d9b44a'), false)
  counter(c, -1.5, -2.6, 5, '#2a211b', '#c8a27a')
  glassBox(c, [-1.5, 1.0, -2.6], [4.9, 0.7, 0.04])
  box(c.g, [5.1, 0.12, 0.12], [-1.5, 1.42, -2.6], material('#2a211b'), false)
  ;(['当日券', '前売券', 'イヤホンガイド'] as const).forEach((t, i) => {
    const w = Math.min(1.5, 0.22 * [...t].length + 0.3)
    const m = sign(c.glow, t, w, 0.28, '#2a211b', '#e9c64a', { serif: true })
    m.position.set(-3.3 + i * 1.7, 1.63, -2.54)
    c.g.add(m)
    box(c.g, [w + 0.06, 0.34, 0.03], [-3.3 + i * 1.7, 1.63, -2.57], material('#6a4a35'), false)
  })
  // ten name boards high on the back wall
  for (let i = 0; i < 10; i++) {
    const x = -4.6 + i * 0.36
    box(c.g, [0.3, 0.56, 0.02], [x, 2.1, B + 0.08], material('#e9dcc0'), false)
    box(c.g, [0.3, 0.06, 0.025], [x, 2.35, B + 0.085], material('#b8322a'), false)
    box(c.g, [0.05, 0.36, 0.005], [x, 2.03, B + 0.093], material('#2a211b'), false)
  }
  // the three-coloured striped curtain
  for (let i = 0; i < 12; i++) box(c.g, [0.3, 2.25, 0.02], [1.35 + i * 0.3, 1.3, B + 0.08], material(['#2a211b', '#c8643a', '#3e6b3a'][i % 3]), false)
  shelf(c, 4.7, -1.0, 1.8, true, '#5a3e2c', 2)
  hangingSign(c, 'お弁当', 3.9, -1.0)
  seating(c, ...GEKIJO_BENCH, '#5a3e2c', { frame: WOOD_FRAME })
  for (const x of [-3, -1, 1, 3]) lantern(c, x, 0.4)
  return [[-2.5, -3.25, 0], [-1.0, -1.8, PI], [3.2, -1.0, -PI / 2], [1.6, 1.4, -0.5]]
}

function annai(c: Ctx): Spot[] {
  counter(c, -0.8, -2.0, 2.6, '#f1eee6', '#2f5fb3')
  for (let i = 0; i < 4; i++) box(c.g, [0.2, 0.02, 0.28], [-1.7 + i * 0.3, 0.68, -1.85], material(['#f2c94c', '#f5f3ee', '#86ab6c', '#9ec9e0'][i]), false)
  mapBoard(c, -2.25, 1.45, '古都観光マップ')
  wallScreen(c, 2.3, 1.45, 1.3, 0.75)
  // the leaflet rack
  openShelf(c, 3.45, -1.8, 1.4, true, (at, r, k) => box(c.g, [0.03, 0.26, 0.2], [at[0] - 0.05, at[1] + 0.13, at[2]], material(['#f2c94c', '#d8452f', '#3fae74', '#3554d1', '#f5f3ee'][(r + 2 * k) % 5]), false))
  for (const [x, z, n] of ANNAI_TABLES) {
    table(c, x, z, n, '#d9d4c8')
    box(c.g, [0.5, 0.01, 0.35], [x, 0.51, z], material('#e9e4c8'), false)
  }
  return [[-0.8, -2.75, 0], [-0.6, -1.1, PI], [2.6, -0.9, -0.8], [-2.4, 0.8, 0.4]]
}

function dojo(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  // the court lines, with the two start marks
  const line = material('#f3efe2')
  for (const s of [-1, 1]) {
    box(c.g, [5.4, 0.006, 0.08], [-0.3, 0.003, -0.3 + s * 2.0], line, false)
    box(c.g, [0.08, 0.006, 4.0], [-0.3 + s * 2.7, 0.003, -0.3], line, false)
    box(c.g, [0.08, 0.007, 0.6], [-0.3 + s * 0.7, 0.0035, -0.3], material(s < 0 ? '#d8452f' : '#f3efe2'), false)
  }
  solidBox(c, [4.0, 0.22, 0.7], [0, 0.11, B + 0.35], '#8a6a3c')
  hangingScroll(c, c.g, '心技体', 1.5, 1.15, B + 0.08, 0.5, 1.1)
  shrineShelf(c, -2.6, 1.85)
  drum(c, 3.3, -2.6)
  seating(c, ...DOJO_BENCH, '#6a4a35', { frame: WOOD_FRAME })
  return [[0, -2.6, 0], [-1.0, -0.9, PI / 2], [0.4, -0.9, -PI / 2], [-1.0, 0.7, PI / 2], [0.4, 0.7, -PI / 2], [2.8, -1.6, -0.6]]
}

function hakubutsu(c: Ctx): Spot[] {
  statue(c, -2.6, -2.75)
  // the rope in front of the statue
  const brass = material('#c9a227', { metalness: 0.6, roughness: 0.35 })
  for (const x of [-3.9, -1.3]) {
    solidBox(c, [0.2, 0.03, 0.2], [x, 0.015, -1.7], brass)
    cylinder(c.g, 0.03, 0.8, [x, 0.43, -1.7], brass, 8)
    solid(c.g, new SphereGeometry(0.05, 8, 6), [x, 0.85, -1.7], brass)
  }
  solidBox(c, [2.6, 0.04, 0.04], [-2.6, 0.72, -1.7], material('#a8322a'))
  for (const [x, z, turned] of [[0.9, -2.9, false], [2.6, -2.9, false], [3.9, -1.0, true], [3.9, 0.6, true]] as const) {
    const [w, d] = turned ? [0.7, 1.3] : [1.3, 0.7]
    const y = glassCase(c, x, z, w, d, '#3a2a20')
    const along = (u: number): Vec3 => (turned ? [x, y, z + u] : [x + u, y, z])
    pot(c.g, along(-0.3), 0.1, 0.25, turned ? '#6a3a22' : '#3a4a5a')
    const [bx, , bz] = along(0.25)
    box(c.g, turned ? [0.3, 0.04, 0.45] : [0.45, 0.04, 0.3], [bx, y + 0.02, bz], material('#d9bd8e'), false)
  }
  counter(c, -3.0, 1.8, 1.8, '#3a2a20', '#d9d4c8')
  for (let i = 0; i < 3; i++) box(c.g, [0.2, 0.01, 0.28], [-3.5 + i * 0.3, 0.68, 1.8], material('#f5f3ee'), false)
  seating(c, ...HAKUBUTSU_BENCH, '#6a4a35', { back: false, top: '#8a6a4f', frame: WOOD_FRAME })
  return [[-3.0, 1.0, 0], [-2.6, -1.1, PI], [1.6, -1.8, PI], [2.7, -0.2, PI / 2], [-0.8, -0.4, -0.6], [2.4, 2.0, -0.5]]
}

function ori(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  ORI_LOOMS.forEach((z, i) => {
    loom(c, -2.6, z, i ? '#6b3f8f' : '#b8322a', '#d9b44a')
    stools(c, -2.6, z + 0.95, 1, 0.55, '#6a4a35')
  })
  counter(c, 1.8, -1.6, 2.4, '#5a3e2c', '#d9bd8e')
  for (let i = 0; i < 8; i++) cylinder(c.g, 0.05, 0.14, [0.9 + i * 0.25, 0.74, -1.65], material(['#6b3f8f', '#d9b44a', '#b8322a', '#2b3a63', '#f3efe2', '#3e6b3a'][i % 6]), 10)
  // sashes hung on the back wall, gold and purple woven stripes
  for (let i = 0; i < 3; i++) {
    const x = 1.5 + i * 0.75
    box(c.g, [0.42, 1.7, 0.02], [x, 1.2, B + 0.08], material(['#6b3f8f', '#d9b44a', '#8e2f2a'][i]), false)
    for (let k = 0; k < 5; k++) box(c.g, [0.42, 0.06, 0.005], [x, 0.6 + k * 0.3, B + 0.092], material(['#d9b44a', '#6b3f8f', '#f3efe2'][(i + k) % 3]), false)
    box(c.g, [0.5, 0.03, 0.03], [x, 2.07, B + 0.1], material('#2a211b'), false)
  }
  openShelf(c, 3.75, 0.6, 1.6, true, (at, r, k) => {
    const bolt = cylinder(c.g, 0.07, 0.36, [at[0], at[1] + 0.07, at[2]], material(['#6b3f8f', '#d9b44a', '#b8322a', '#2b3a63', '#3e6b3a'][(r + k) % 5]), 10)
    bolt.rotation.z = PI / 2
  })
  lantern(c, 0.5, 0)
  return [[1.8, -2.4, 0], [1.6, -0.8, PI], [-1.6, -1.8, -PI / 2], [2.8, 0.8, -PI / 2], [-1.2, 2.0, 0.5]]
}

function kotto(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  counter(c, -1.6, -2.2, 2.4, '#3a2a20', '#6a4326')
  glassBox(c, [-1.9, 0.85, -2.2], [1.4, 0.36, 0.45])
  for (let i = 0; i < 4; i++) solid(c.g, new SphereGeometry(0.06, 8, 6), [-2.4 + i * 0.33, 0.73, -2.2], material(['#d9b44a', '#3e6b3a', '#f5f3ee', '#8e2f2a'][i], { metalness: i === 0 ? 0.6 : 0 }))
  const wares = ['#3a4a5a', '#a8744f', '#e9e1d0', '#6a3a22', '#b8743a', '#3e5a3a']
  openShelf(c, 3.75, -0.9, 2.0, true, (at, r, k) => (k % 2 ? pot(c.g, at, 0.08, 0.16 + (r % 2) * 0.05, wares[(r + k) % 6]) : box(c.g, [0.22, 0.14, 0.24], [at[0], at[1] + 0.07, at[2]], material(['#6a4326', '#2a211b', '#8a6a3c'][(r + k) % 3]), false)))
  openShelf(c, -3.75, 0.9, 1.6, true, (at, r, k) => {
    const plate = cylinder(c.g, 0.12, 0.02, [at[0], at[1] + 0.13, at[2]], material(wares[(2 * r + k) % 6]), 14)
    plate.rotation.z = PI / 2
  })
  chestOfDrawers(c, 2.4, 1.4, 1.1)
  lowTable(c, 0.9, 0.3, 1.2, 0.7, { colour: '#3a2a20' })
  for (let i = 0; i < 4; i++) cylinder(c.g, 0.12, 0.02, [0.55 + (i % 2) * 0.6, 0.34, 0.15 + Math.floor(i / 2) * 0.3], material(wares[i + 1]), 14)
  for (const [x, z, col] of [[3.0, 2.0, '#6a3a22'], [3.55, 1.4, '#3a4a5a'], [2.5, 1.5, '#a8744f']] as const) floorJar(c, x, z, 0.28, 0.75, col)
  // an ink painting on the back wall
  box(c.g, [1.24, 0.84, 0.03], [-2.4, 1.6, B + 0.08], material('#2a211b'), false)
  box(c.g, [1.14, 0.74, 0.02], [-2.4, 1.6, B + 0.1], material('#efe6d0'), false)
  for (const [dx, dy, w] of [[-0.2, -0.1, 0.5], [0.2, 0.05, 0.3], [0, -0.25, 0.8]]) box(c.g, [w, 0.06, 0.005], [-2.4 + dx, 1.6 + dy, B + 0.112], material('#5a5f66'), false)
  lantern(c, 0.6, -0.6)
  return [[-1.6, -2.95, 0], [-1.0, -1.4, PI], [2.6, -0.9, -PI / 2], [0.9, 1.3, PI], [-2.6, 1.8, 0.6]]
}

function wagashi(c: Ctx): Spot[] {
  counter(c, -0.8, -2.0, 3.0, '#5a3e2c', '#d9bd8e')
  glassBox(c, [-0.8, 0.86, -2.0], [2.8, 0.38, 0.5])
  const sweets = ['#f4b6c8', '#9cbf6a', '#f3efe2', '#e9b949', '#b85a78', '#6a3a22']
  for (let i = 0; i < 12; i++) {
    const x = -2.0 + (i % 6) * 0.48
    const z = -2.1 + Math.floor(i / 6) * 0.2
    const s = solid(c.g, new SphereGeometry(0.085, 10, 8), [x, 0.75, z], material(sweets[(i + Math.floor(i / 6)) % 6]))
    s.scale.set(1, 0.7, 1)
  }
  box(c.g, [2.7, 0.03, 0.45], [-0.8, 0.685, -2.0], material('#f5f3ee'), false)
  for (let i = 0; i < 6; i++) box(c.g, [0.12, 0.18, 0.015], [-2.0 + i * 0.48, 0.79, -1.8], material('#d9bd8e'), false)
  openShelf(c, 2.4, backZ(c, 0.35), 2.2, false, (at, r, k) => box(c.g, [0.26, 0.1 + (r % 2) * 0.05, 0.24], [at[0], at[1] + 0.06, at[2]], material(['#b85a78', '#f3efe2', '#6f8a4a', '#2b3a63'][(r + k) % 4]), false))
  seating(c, ...WAGASHI_BENCH, '#4a3324', { back: false, top: '#c8322a', frame: '#4a3324' })
  lowTable(c, -2.7, 1.4, 0.5, 0.5, { base: 0.1 })
  for (const dz of [-0.1, 0.1]) cylinder(c.g, 0.04, 0.07, [-2.7, 0.47, 1.4 + dz], material('#3e6b3a'), 10)
  lantern(c, -1.5, 0.4)
  lantern(c, 1.5, 0.4)
  return [[-0.8, -2.75, 0], [-0.5, -1.1, PI], [2.3, -2.2, PI], [1.8, 0.6, -0.6], [-1.6, 2.2, -1.2]]
}

function ochaya(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  tatami(c, -0.5, -2.65, 5.4, 1.6)
  foldingScreen(c, -0.5, B + 0.3, 6, 0.16)
  shamisen(c.g, [0.35, 0.16, -2.1], 0.3)
  hangingScroll(c, c.g, '舞', 3.0, 1.25, B + 0.08, 0.45, 1.0)
  lowTable(c, -0.8, -0.4, 1.4, 0.6, { colour: '#2a211b' })
  for (let i = 0; i < 3; i++) cylinder(c.g, 0.035, 0.05, [-1.3 + i * 0.4, 0.36, -0.35], material('#f5f3ee'), 8)
  cylinder(c.g, 0.05, 0.15, [-0.1, 0.41, -0.5], material('#e9e1d0'), 8)
  for (const [x, z] of OCHAYA_CUSHIONS) floorCushion(c, x, z, 0, '#8e2f2a')
  paperScreen(onSideWall(c, -1, -0.6), 0, 1.35, 0.02, 1.2, 1.2)
  paperLamp(c, -3.75, -2.8)
  lantern(c, 2.6, 0.6)
  return [[2.9, -2.6, -0.6], [1.2, -1.2, PI], [2.6, 0.6, -0.8], [-2.6, 0.6, 0.6], [1.0, 1.8, -0.3]]
}

function obanzai(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  counter(c, -1.0, -1.7, 4.0, '#5a3e2c', '#c8a27a')
  // the day's dishes in big bowls along the counter
  for (let i = 0; i < 6; i++) {
    cylinder(c.g, 0.17, 0.08, [-2.6 + i * 0.6, 0.71, -1.75], material(['#f5f3ee', '#2b3a63', '#b8743a'][i % 3]), 14)
    cylinder(c.g, 0.13, 0.02, [-2.6 + i * 0.6, 0.755, -1.75], material(['#6f8a4a', '#b8743a', '#e9b949', '#8a5a2a', '#d9c48a', '#3e5a3a'][i]), 12)
  }
  box(c.g, [4.0, 0.05, 0.3], [-1.0, 1.3, B + 0.17], material('#5a3e2c'), false)
  row(c.g, -2.8, 1.325, B + 0.17, 9, 0.45, 0.05, 0.26, BOTTLES, true)
  stools(c, ...OBANZAI_STOOLS)
  for (const [x, z, n] of OBANZAI_TABLES) table(c, x, z, n, '#7a5a42')
  hangingSign(c, 'おこしやす', 1.4, -1.2)
  lantern(c, -2.0, -1.2)
  solidBox(c, [0.45, 0.5, 0.45], [3.5, 0.25, -2.9], '#5a5f66')
  solid(c.g, new IcosahedronGeometry(0.35, 1), [3.5, 0.8, -2.9], material('#6b9558'))
  return [[-1.0, -2.6, 0], [0.4, -0.6, PI], [1.4, 0.4, -0.5], [-1.2, 1.2, 0.3], [2.8, 1.4, -0.8]]
}

function soba(c: Ctx): Spot[] {
  counter(c, -1.6, -2.2, 2.6, '#5a3e2c', '#d9bd8e')
  for (let i = 0; i < 3; i++) {
    box(c.g, [0.24, 0.03, 0.24], [-2.4 + i * 0.55, 0.68, -2.2], material('#2a211b'), false)
    box(c.g, [0.18, 0.02, 0.18], [-2.4 + i * 0.55, 0.7, -2.2], material('#8a7a5a'), false)
  }
  menuStrips(c, ['ざる', '天ざる', 'にしん', '鴨南蛮'], 1.3)
  tatami(c, 2.85, -2.15, 2.5, 2.3)
  lowTable(c, 2.85, -2.2, 1.0, 0.6, { base: 0.16 })
  for (const [x, z] of [[2.85, -1.5], [2.0, -2.2], [3.7, -2.2]]) floorCushion(c, x, z, 0.16, '#2b3a63')
  for (const [x, z, n] of SOBA_TABLES) table(c, x, z, n, '#7a5a42')
  lantern(c, -0.6, -1.4)
  return [[-1.6, -2.95, 0], [-1.0, -1.3, PI], [1.0, -0.8, -0.6], [3.0, -0.3, PI], [-3.4, 1.2, PI / 2]]
}

function shodo(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  tatamiFloor(c, 0, 0.2, c.s.w - 0.6, c.s.d - 1.2)
  for (const [x, z] of SHODO_DESKS) {
    lowTable(c, x, z - 0.55, 0.9, 0.45, { colour: '#3a2a20' })
    box(c.g, [0.3, 0.005, 0.4], [x - 0.1, 0.358, z - 0.55], material('#f5f3ee'), false)
    box(c.g, [0.12, 0.02, 0.18], [x + 0.28, 0.365, z - 0.6], material('#2a2522'), false)
    box(c.g, [0.01, 0.01, 0.2], [x + 0.22, 0.37, z - 0.45], material('#d9bd8e'), false)
    floorCushion(c, x, z, 0, '#26262a')
  }
  // the sheets pinned up along the back wall
  box(c.g, [6.4, 0.015, 0.015], [0, 1.62, B + 0.09], material('#3a2a20'), false)
  ;(['花', '月', '風', '夢', '心'] as const).forEach((t, i) => {
    const m = sign(c.glow, t, 0.42, 0.74, '#f6f3ea', '#26262a', { serif: true, vertical: true })
    m.position.set(-2.8 + i * 1.4, 1.22, B + 0.08)
    c.g.add(m)
  })
  paperScreen(onSideWall(c, -1, -0.2), 0, 1.3, 0.02, 1.4, 1.2)
  paperLamp(c, -3.5, -2.9)
  openShelf(c, 3.75, -2.2, 1.6, true, (at, r, k) => (r === 0 ? box(c.g, [0.3, 0.1, 0.3], [at[0], at[1] + 0.05, at[2]], material('#f5f3ee'), false) : cylinder(c.g, 0.015, 0.28, [at[0], at[1] + 0.14, at[2]], material(k % 2 ? '#2a211b' : '#d9bd8e'), 5)))
  return [[0, -1.5, 0], [-3.2, -1.0, PI / 2], [3.0, -0.8, -PI / 2], [-1.2, 1.1, -0.4], [1.2, 2.4, 0.3]]
}

function furuhon(c: Ctx): Spot[] {
  counter(c, 0, -2.3, 1.8, '#5a3e2c', '#8a6a4f')
  for (let i = 0; i < 3; i++) box(c.g, [0.3, 0.08 + i * 0.04, 0.22], [-0.5 + i * 0.35, 0.69 + i * 0.02, -2.3], material(['#8a6a3c', '#6a3a22', '#c9b48a'][i]), false)
  bookcase(c, -2.6, backZ(c, 0.26), 2.2, false, 1.7, 0)
  bookcase(c, 2.6, backZ(c, 0.26), 2.2, false, 1.7, 3)
  bookcase(c, -2.2, 0, 2.0, true, 1.3, 5)
  bookcase(c, 2.2, 0, 2.0, true, 1.3, 2)
  // the bargain cart by the door
  solidBox(c, [0.9, 0.55, 0.6], [2.6, 0.35, 2.2], '#6a4a35')
  for (let i = 0; i < 8; i++) box(c.g, [0.08, 0.22, 0.5], [2.25 + i * 0.1, 0.73, 2.2], material(['#8a6a3c', '#3e4a3a', '#7a2e2a', '#c9b48a'][i % 4]), false)
  for (const [dx, dz] of [[-0.35, -0.22], [0.35, -0.22], [-0.35, 0.22], [0.35, 0.22]]) cylinder(c.g, 0.04, 0.03, [2.6 + dx, 0.04, 2.2 + dz], material('#2a2522'), 8).rotation.z = PI / 2
  hangingSign(c, '百円均一', 2.6, 2.2)
  stools(c, ...FURUHON_STOOL, '#6a4a35')
  lantern(c, -0.8, 0.9, 'lamps')
  return [[0, -3.0, 0], [-2.6, -2.3, PI], [1.2, -0.4, -PI / 2], [-1.2, 0.8, PI / 2], [2.6, 1.45, 0]]
}

function kotoeki(c: Ctx): Spot[] {
  counter(c, -2.8, -2.5, 2.8, '#f1eee6', '#5a4334')
  glassBox(c, [-2.8, 1.0, -2.5], [2.7, 0.7, 0.04])
  box(c.g, [2.9, 0.1, 0.1], [-2.8, 1.4, -2.5], material('#5a4334'), false)
  hangingSign(c, 'きっぷうりば', -2.8, -1.9)
  wallScreen(c, 2.8, 1.4, 2.6, 1.0, true)
  const t = sign(c.glow, '路面電車 路線図', 1.6, 0.22, '#26272b', '#ffffff')
  t.position.set(2.8, 1.72, backZ(c, 0.11))
  c.g.add(t)
  hangingSign(c, 'のりば', 2.8, -0.6)
  shelf(c, 3.2, 0.4, 1.8, false, '#8a6a4f', 6)
  hangingSign(c, 'おみやげ', 3.2, 0.45)
  for (const b of KOTOEKI_BENCHES) seating(c, ...b, '#5a4334', { frame: WOOD_FRAME })
  return [[-2.8, -3.2, 0], [-2.2, -1.5, PI], [2.4, -1.6, PI], [1.2, -0.2, -0.6], [3.2, 1.2, PI], [-1.0, 1.5, 0.3]]
}

function yado(c: Ctx): Spot[] {
  const B = -c.s.d / 2
  counter(c, -2.4, -2.2, 2.2, '#8a6a4f', '#e9e1d0')
  box(c.g, [0.3, 0.2, 0.04], [-2.9, 0.74, -2.2], material('#3a3f46'), false)
  // the event board over the reception
  box(c.g, [2.2, 0.62, 0.03], [-3.0, 1.45, B + 0.08], material('#6a4a35'), false)
  box(c.g, [2.1, 0.52, 0.02], [-3.0, 1.45, B + 0.1], material('#2f4a3a'), false)
  const ev = sign(c.glow, '今夜 たこ焼きパーティー', 1.9, 0.32, '#2f4a3a', '#f5f3ee')
  ev.position.set(-3.0, 1.45, B + 0.115)
  c.g.add(ev)
  // the shared kitchen: counter with sink and hob, and an island with stools
  solidBox(c, [2.6, 0.88, 0.55], [2.3, 0.44, B + 0.35], '#e9e8e2')
  box(c.g, [2.64, 0.04, 0.6], [2.3, 0.9, B + 0.35], material('#9aa0a4', { metalness: 0.4 }), false)
  box(c.g, [0.5, 0.02, 0.35], [1.6, 0.92, B + 0.35], material('#5a5f66', { metalness: 0.5 }), false)
  box(c.g, [0.6, 0.03, 0.4], [3.0, 0.93, B + 0.35], material('#26272b'), false)
  for (let i = 0; i < 6; i++) solid(c.g, new SphereGeometry(0.035, 6, 4), [2.85 + (i % 3) * 0.1, 0.96, B + 0.3 + Math.floor(i / 3) * 0.1], material('#b8743a'))
  counter(c, 2.3, -1.2, 2.2, '#8a6a4f', '#d9bd8e')
  stools(c, ...YADO_STOOLS, '#d9822a')
  openShelf(c, -3.95, 1.8, 1.4, true, (at, r, k) => box(c.g, [0.3, 0.16, 0.2], [at[0], at[1] + 0.08, at[2]], material(['#d9822a', '#f5f3ee', '#2b3a63', '#3fae74'][(r + k) % 4]), false))
  lantern(c, 2.3, -1.2, 'lamps')
  return [[-2.4, -2.95, 0], [-2.0, -1.4, PI], [2.3, -2.4, PI], [0.4, -0.5, -0.8], [-2.8, 1.4, PI / 2], [1.6, 1.6, -0.5]]
}

export const KOTO_FURNISH: Readonly<Record<string, Furnisher>> = {
  ryokan, onsen, kimono, chaya, sadou, miyage, ryotei, sakagura, kobo, gekijo, annai, dojo,
  hakubutsu, ori, kotto, wagashi, ochaya, obanzai, soba, shodo, furuhon, kotoeki, yado,
}
