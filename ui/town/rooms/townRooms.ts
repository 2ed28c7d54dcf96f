// Furnishing of the town's rooms: each room's furniture first, then its smaller
// extras (signs, screens, small items).
import { ExtrudeGeometry, IcosahedronGeometry, Shape, SphereGeometry, TorusGeometry } from 'three'
import { figure } from '../props'
import { box, cylinder, material, sign, solid, type Vec3 } from '../toolkit'
import {
  baskets,
  benchSeats,
  board,
  cabinet,
  chair,
  CHAIR_SEAT,
  counter,
  fridge,
  GOODS,
  glassBox,
  hangingSign,
  lantern,
  lowTable,
  mapPanel,
  menuStrips,
  place,
  row,
  pottedPlant,
  screen,
  screenFace,
  seatRow,
  seating,
  shelf,
  showcase,
  solidBox,
  STOOL_SEAT,
  stools,
  table,
  tableSeats,
  ticketMachine,
  WALL_H,
  writingDesk,
  type Ctx,
  type Furnisher,
  type Seat,
  type Spot,
} from './blocks'
import { FURNISHING } from './styles'

const PI = Math.PI
const texts = (key: string): readonly string[] => FURNISHING[key].texts
const mirror = () => material('#c4d6de', { metalness: 0.4, roughness: 0.15 })
const light = () => material('#fff8e8', { emissive: '#fff1cc', emissiveIntensity: 0.8 })

// ---- the rooms

// benches and their seats are shared by the furniture and the seat lists
const STATION_BENCH = [-4.05, 0.4, PI / 2, 2.2] as const
const CITYHALL_BENCHES = [[-2.4, 0.2, PI, 2.2], [2.4, 0.2, PI, 2.2]] as const
const CLINIC_BENCHES = [[-3.7, 0.4, PI / 2, 2], [2.3, 0.6, PI, 1.8]] as const
const BANK_BENCH = [2.4, 0.3, PI, 2] as const
const HOTEL_SOFA = [3.55, -0.2, -PI / 2, 2] as const
const KARAOKE_SOFAS = [[-2.8, -0.225, PI / 2, 3.65], [2.8, -0.225, -PI / 2, 3.65]] as const
const SALON_BENCH = [3.7, 1.6, -PI / 2, 1.4] as const
const SALON_CHAIR_X = -2.95
const SENTO_BENCH = [3.7, 0, -PI / 2, 2] as const
const AIRPORT_BENCH = [-3, 1.4, PI, 2.4] as const
const CAFE_TABLES = [[-2.4, 0.6], [2.2, -1.6], [2.2, 0.9]] as const
const LIBRARY_TABLES = [[-2, 0.9], [2.2, 0.9]] as const
const CARDS_TABLES = [[-2.2, 0.6], [2.2, 0.6]] as const
const MAID_TABLE = [1.8, -0.2] as const
const HOBBY_STOOLS: Seat[] = [[-2.6, -0.45, 0, STOOL_SEAT], [-1.4, -0.45, 0, STOOL_SEAT], [-2.6, 1.25, PI, STOOL_SEAT], [-1.4, 1.25, PI, STOOL_SEAT]]
const EXPO_CHAIRS: Seat[] = [-1.2, -0.3].flatMap((z) => [1.4, 2, 2.6, 3.2, 3.8].map((x) => [x, z, PI, CHAIR_SEAT] as Seat))

function station(c: Ctx): Spot[] {
  const { g, s } = c
  counter(c, -2.4, -2.1, 2.8, '#d9d6cc', '#f2f1ec')
  box(g, [2.8, 0.5, 0.03], [-2.4, 0.92, -1.85], material('#bcd3e0'), false)
  for (let i = 0; i < 3; i++) ticketMachine(c, 1.3 + i * 0.75, -3.2, 0)
  const [x, z, t, len] = STATION_BENCH
  seating(c, x, z, t, len, s.trim)
  mapPanel(c, texts('station')[0], 2.2, 0.7, [2.05, 1.78, -s.d / 2 + 0.08])
  return [[-2.4, -2.85, 0], [2, -2.45, PI], [2.6, 0.4, -0.8]]
}

function stationExtras(c: Ctx): void {
  const { g } = c
  const [, gate, times] = texts('station')
  hangingSign(c, gate, 2.6, 1.3)
  // departure board: the line's name over a lit list of trains
  box(g, [2.1, 0.62, 0.08], [1.6, 2.0, -0.6], material('#15171c'), false)
  const t = sign(c.glow, times, 1.9, 0.26, '#15171c', '#f2a33a')
  t.position.set(1.6, 2.13, -0.555)
  g.add(t)
  box(g, [1.9, 0.2, 0.01], [1.6, 1.84, -0.555], material('#1c2c44', { emissive: '#f2a33a', emissiveIntensity: 0.35 }), false)
  for (const sx of [-0.8, 0.8]) box(g, [0.01, WALL_H - 2.31, 0.01], [1.6 + sx, (WALL_H + 2.31) / 2, -0.6], material('#3a3f46'), false)
  // tactile strip from the door to the machines
  const yellow = material('#f2c94c')
  box(g, [0.3, 0.012, 5.4], [0.95, 0.006, 0.2], yellow, false)
  box(g, [1.7, 0.012, 0.3], [1.95, 0.006, -2.35], yellow, false)
  for (let i = 0; i < 6; i++) box(g, [0.22, 0.016, 0.03], [0.95, 0.008, 2.6 - i * 0.9], material('#d9a92c'), false)
}

function hotel(c: Ctx): Spot[] {
  const { g, s } = c
  counter(c, -1.6, -2.2, 3, '#6d5845', '#d9c6a6')
  for (let i = 0; i < 5; i++) box(g, [0.05, 0.5, 0.02], [-2.8 + i * 0.6, 0.32, -1.915], material('#5a4636'), false)
  const [x, z, t, len] = HOTEL_SOFA
  seating(c, x, z, t, len, '#7a2e2a', { sofa: true })
  place(c, -s.w / 2 + 0.08, -0.85, PI / 2, (p) => {
    // a framed landscape: sky, hills and a sun
    box(p.g, [1.08, 0.7, 0.04], [0, 1.5, 0], material('#b08a4a'), false)
    box(p.g, [1, 0.62, 0.01], [0, 1.5, 0.025], material('#9cc8e0'), false)
    box(p.g, [0.9, 0.25, 0.01], [0, 1.32, 0.035], material('#6b9558'), false)
    box(p.g, [0.5, 0.16, 0.01], [0.15, 1.46, 0.036], material('#4f7a46'), false)
    cylinder(p.g, 0.06, 0.01, [-0.28, 1.68, 0.036], material('#f2c94c'), 10).rotation.x = PI / 2
  })
  pottedPlant(c, 1.55, -3.1)
  pottedPlant(c, 3.6, -3.1)
  return [[-1.6, -2.95, 0], [-1, -1.3, PI]]
}

function hotelExtras(c: Ctx): void {
  const { g, s } = c
  const back = -s.d / 2 + 0.09
  // lift doors with a floor indicator and a call button
  box(g, [1.3, 2.05, 0.06], [2.6, 1.025, back], material('#3a3f46'), false)
  for (const sx of [-1, 1]) box(g, [0.56, 1.9, 0.03], [2.6 + sx * 0.285, 0.95, back + 0.04], material('#c9ccd0', { metalness: 0.6, roughness: 0.3 }), false)
  box(g, [0.5, 0.14, 0.02], [2.6, 2.15, back + 0.02], light(), false)
  box(g, [0.08, 0.16, 0.02], [3.4, 1.1, back + 0.01], material('#e9e8e3'), false)
  // luggage cart: platform on wheels, two posts and a brass arch, one suitcase
  const brass = material('#c9a227', { metalness: 0.6, roughness: 0.35 })
  solidBox(c, [0.6, 0.08, 1], [-3, 0.14, 2], '#7a2e2a')
  for (const sz of [-1, 1]) {
    box(g, [0.04, 1.5, 0.04], [-3, 0.9, 2 + sz * 0.45], brass)
    for (const sx of [-1, 1]) cylinder(g, 0.06, 0.04, [-3 + sx * 0.25, 0.06, 2 + sz * 0.4], material('#26272b'), 8).rotation.x = PI / 2
  }
  box(g, [0.04, 0.04, 0.94], [-3, 1.65, 2], brass)
  box(g, [0.4, 0.55, 0.25], [-3, 0.46, 1.8], material('#2b3a63'))
  box(g, [0.3, 0.4, 0.2], [-3, 0.38, 2.25], material('#b5654a'))
  // rug and a ceiling lamp
  box(g, [3, 0.01, 2], [0.6, 0.005, 0.3], material('#8a3a4a'), false)
  box(g, [2.7, 0.012, 1.7], [0.6, 0.006, 0.3], material('#b0574f'), false)
  // a chandelier: a brass ring of candle lights on a rod
  box(g, [0.02, 0.35, 0.02], [0.2, WALL_H - 0.175, 0.2], brass, false)
  solid(g, new TorusGeometry(0.32, 0.02, 6, 16), [0.2, 2.12, 0.2], brass).rotation.x = PI / 2
  solid(g, new SphereGeometry(0.08, 8, 6), [0.2, 2.1, 0.2], brass)
  for (let i = 0; i < 6; i++) {
    const [lx, lz] = [0.2 + Math.cos((i * PI) / 3) * 0.32, 0.2 + Math.sin((i * PI) / 3) * 0.32]
    cylinder(g, 0.02, 0.1, [lx, 2.18, lz], material('#f3efe2'), 5)
    solid(g, new SphereGeometry(0.04, 6, 4), [lx, 2.26, lz], light())
  }
  // a bell and a key board behind the desk
  cylinder(g, 0.05, 0.05, [-0.6, 0.695, -2.1], brass, 8)
  box(g, [0.9, 0.6, 0.03], [-1.6, 1.4, -s.d / 2 + 0.08], material('#5a4636'), false)
  for (let i = 0; i < 12; i++) box(g, [0.04, 0.08, 0.03], [-1.95 + (i % 6) * 0.14, 1.52 - Math.floor(i / 6) * 0.22, -s.d / 2 + 0.11], brass, false)
}

function cityhall(c: Ctx): Spot[] {
  const { g } = c
  counter(c, -0.3, -1.9, 6, '#7d858d', '#f1eee6')
  for (let i = 0; i < 4; i++) {
    const x = -2.55 + i * 1.5
    const n = sign(c.glow, `${i + 1}番`, 0.42, 0.26, '#3e4a56', '#ffffff')
    n.position.set(x, 1.45, -1.9)
    g.add(n)
    box(g, [0.02, 0.55, 0.02], [x, 1.06, -1.9], material('#3a3f46'), false)
    if (i) box(g, [0.03, 0.45, 0.5], [x - 0.75, 0.9, -1.9], material('#bcd3e0'), false)
  }
  cabinet(c, 3.4, -3.2, 0, 1.4, 1.1)
  for (const [x, z, t, len] of CITYHALL_BENCHES) seating(c, x, z, t, len, '#3c6fb0')
  return [[-1.05, -2.7, 0], [1.2, -1.1, PI]]
}

function cityhallExtras(c: Ctx): void {
  numberDisplay(c, texts('cityhall')[0], [2.6, 1.95, -1.2])
  writingDesk(c, -3.95, 1.7, PI / 2)
  // the number-ticket dispenser by the benches
  solidBox(c, [0.35, 1.1, 0.3], [-0.95, 0.55, -0.9], '#e9e8e3')
  box(c.g, [0.25, 0.18, 0.02], [-0.95, 0.95, -0.74], material('#1c2c44', { emissive: '#d8452f', emissiveIntensity: 0.5 }), false)
}

/** A hanging number display: red digits on black. */
function numberDisplay(c: Ctx, text: string, at: Vec3): void {
  const w = 0.16 * [...text].length + 0.3
  box(c.g, [w + 0.08, 0.42, 0.08], at, material('#1d1f24'), false)
  const t = sign(c.glow, text, w, 0.32, '#15171c', '#ff5a3a')
  t.position.set(at[0], at[1], at[2] + 0.045)
  c.g.add(t)
  for (const sx of [-1, 1]) box(c.g, [0.01, WALL_H - at[1] - 0.21, 0.01], [at[0] + (sx * w) / 3, (WALL_H + at[1] + 0.21) / 2, at[2]], material('#3a3f46'), false)
}

function clinic(c: Ctx): Spot[] {
  const { g, s } = c
  counter(c, 2, -1.8, 2.4, '#2f9c95', '#f4f6f3')
  for (const [x, z, t, len] of CLINIC_BENCHES) seating(c, x, z, t, len, '#8fc9c2')
  // the door to the consulting room, with a frosted pane
  const back = -s.d / 2 + 0.08
  box(g, [1, 2.05, 0.04], [-2.4, 1.025, back], material('#3a3f46'), false)
  box(g, [0.9, 1.95, 0.03], [-2.4, 0.975, back + 0.02], material('#e9e2d4'), false)
  box(g, [0.5, 0.6, 0.01], [-2.4, 1.45, back + 0.04], material('#dfe9ee'), false)
  box(g, [0.12, 0.03, 0.04], [-2.05, 0.95, back + 0.05], material('#8e9297'), false)
  pottedPlant(c, -3.55, -3.05)
  return [[2, -2.55, 0], [1.6, -1, PI]]
}

function clinicExtras(c: Ctx): void {
  const { g, s } = c
  // magazine rack by the bench
  place(c, -3.75, 1.85, PI / 2, (p) => {
    solidBox(p, [0.7, 0.8, 0.3], [0, 0.4, 0], '#b58a5a')
    for (let i = 0; i < 4; i++) box(p.g, [0.3, 0.22, 0.02], [-0.17 + (i % 2) * 0.34, 0.45 + Math.floor(i / 2) * 0.25, 0.16], material(GOODS[i + 2]), false)
  })
  // drip stand: wheeled foot, pole, hooks and a bag
  solidBox(c, [0.4, 0.04, 0.4], [-1.25, 0.06, -2.95], '#8e9297')
  cylinder(g, 0.015, 1.8, [-1.25, 0.96, -2.95], material('#c9ccd0', { metalness: 0.5 }), 6)
  box(g, [0.4, 0.015, 0.015], [-1.25, 1.84, -2.95], material('#c9ccd0', { metalness: 0.5 }), false)
  box(g, [0.12, 0.22, 0.05], [-1.1, 1.68, -2.95], material('#e9f2fb'))
  cylinder(g, 0.005, 0.5, [-1.1, 1.33, -2.95], material('#e9f2fb'), 4)
  // a window onto the garden
  place(c, -s.w / 2 + 0.08, -0.6, PI / 2, (p) => {
    box(p.g, [1.06, 0.86, 0.04], [0, 1.5, 0], material('#f4f6f3'), false)
    box(p.g, [1, 0.8, 0.01], [0, 1.5, 0.025], p.glow.windows, false)
    box(p.g, [0.03, 0.8, 0.02], [0, 1.5, 0.035], material('#f4f6f3'), false)
  })
  cabinet(c, 2.4, -3.2, 0, 1.4, 1.3, '#f4f6f3', 2)
  box(g, [0.2, 0.05, 0.05], [2.4, 1.15, -2.97], material('#d8452f'), false)
  box(g, [0.05, 0.2, 0.05], [2.4, 1.15, -2.97], material('#d8452f'), false)
}

function drugstore(c: Ctx): Spot[] {
  counter(c, -2.2, -2.3, 2.4, '#3554d1', '#f7f7f4')
  shelf(c, 2, -2.9, 2.4, false, '#e9e9ef', 1)
  shelf(c, 2, -1.3, 2.4, false, '#e9e9ef', 4)
  shelf(c, 2, 0.2, 2.4, false, '#e9e9ef', 7)
  return [[-2.2, -3, 0], [-2, -1.4, PI]]
}

function drugstoreExtras(c: Ctx): void {
  const [medicine, cosmetics] = texts('drugstore')
  hangingSign(c, medicine, -2.2, -1.7)
  hangingSign(c, cosmetics, 2, -0.5)
  baskets(c, -1.7, 2.7)
  // a display of bottles on a low table
  lowTable(c, -2.6, 0.6, 1.2, 0.6, { h: 0.7, colour: '#f7f7f4', top: '#3554d1', legs: false })
  for (let k = 0; k < 3; k++) row(c.g, -3.05, 0.7, 0.4 + k * 0.2, 6, 0.18, 0.04, 0.16 + (k % 2) * 0.06, ['#f08a3c', '#e9e8e3', '#c86b7a', '#4a8fa8'])
  // medicine boxes on the wall behind the counter
  const { g, s } = c
  box(g, [2.4, 0.04, 0.25], [-2.2, 1.3, -s.d / 2 + 0.18], material('#e9e9ef'), false)
  for (let i = 0; i < 10; i++) box(g, [0.18, 0.2, 0.14], [-3.25 + i * 0.23, 1.42, -s.d / 2 + 0.18], material(GOODS[(i * 4) % GOODS.length]), false)
}

function bank(c: Ctx): Spot[] {
  const { g } = c
  counter(c, -0.9, -1.7, 4.6, '#2f5d50', '#efece4')
  const pane = material('#bcd3e0')
  box(g, [4.6, 0.5, 0.02], [-0.9, 0.95, -1.52], pane, false)
  for (let i = 0; i <= 4; i++) box(g, [0.03, 0.6, 0.55], [-3.2 + i * 1.15, 0.97, -1.7], material('#3a4a44'), false)
  const [x, z, t, len] = BANK_BENCH
  seating(c, x, z, t, len, '#2f5d50')
  return [[-1.5, -2.5, 0], [-0.4, -0.8, PI]]
}

function bankExtras(c: Ctx): void {
  const { s } = c
  board(c, texts('bank')[0], 1.4, 0.36, [2.6, 1.55, -s.d / 2 + 0.08], '#15171c', '#ff5a3a', 0, '#1d1f24')
  cabinet(c, -3.1, -3.2, 0, 1, 1.3, '#9aa3ab')
  cabinet(c, 0.1, -3.2, 0, 1, 1.3, '#9aa3ab')
  // an ATM by the wall
  place(c, -3.65, -0.8, PI / 2, (p) => {
    solidBox(p, [0.7, 1.4, 0.5], [0, 0.7, 0], '#c9ccd0')
    box(p.g, [0.4, 0.3, 0.02], [0, 1.1, 0.26], screenFace(), false)
    box(p.g, [0.5, 0.06, 0.2], [0, 0.85, 0.32], material('#8e9297'))
  })
}

/** A desk island: two desks face to face, each with a screen, and chairs. */
function deskIsland(c: Ctx, x: number, z: number): void {
  solidBox(c, [1.6, 0.05, 1.2], [x, 0.73, z], '#e9e6df')
  box(c.g, [1.5, 0.7, 0.04], [x, 0.36, z], material('#8e9297'), false)
  box(c.g, [1.6, 0.3, 0.03], [x, 0.9, z], material('#b9c0c6'), false)
  for (const side of [-1, 1]) {
    for (const u of [-0.4, 0.4]) {
      screen(c, 0.5, 0.3, [x + u, 1.0, z + side * 0.22], side < 0 ? PI : 0)
      box(c.g, [0.4, 0.02, 0.14], [x + u, 0.77, z + side * 0.42], material('#3a3f46'), false)
      chair(c, x + u, z + side * 0.95, side > 0 ? PI : 0)
    }
  }
}

function office(c: Ctx): Spot[] {
  const { g, s } = c
  deskIsland(c, -2.3, -0.9)
  deskIsland(c, 2.4, -0.9)
  // whiteboard with a few marker lines
  const back = -s.d / 2 + 0.08
  box(g, [1.7, 1, 0.04], [-2.6, 1.35, back], material('#8e9297'), false)
  box(g, [1.6, 0.9, 0.01], [-2.6, 1.35, back + 0.025], material('#fbfbf8'), false)
  for (let i = 0; i < 4; i++) box(g, [0.5 + (i % 2) * 0.4, 0.02, 0.01], [-2.9 + (i % 2) * 0.2, 1.6 - i * 0.15, back + 0.03], material(['#2b3a63', '#d8452f', '#3fae74'][i % 3]), false)
  pottedPlant(c, -3.95, -3.05, 1.2)
  return [[-2.3, -1.95, 0], [2.8, -2.35, PI], [1.6, 0.45, -0.6]]
}

function officeExtras(c: Ctx): void {
  const { g, s } = c
  // copier: body, lid, trays and a small panel
  solidBox(c, [0.9, 0.9, 0.65], [2.8, 0.45, -3.1], '#d9dcdf')
  box(g, [0.85, 0.08, 0.6], [2.8, 0.94, -3.1], material('#b9c0c6'))
  box(g, [0.3, 0.04, 0.2], [3.05, 0.99, -2.85], screenFace(), false)
  for (let i = 0; i < 3; i++) box(g, [0.6, 0.04, 0.02], [2.7, 0.2 + i * 0.18, -2.77], material('#8e9297'), false)
  box(g, [0.5, 0.03, 0.35], [2.35, 0.7, -2.9], material('#fbfaf6'), false)
  // water dispenser with its bottle
  solidBox(c, [0.35, 1, 0.35], [4.2, 0.5, -1.9], '#f2f1ec')
  cylinder(g, 0.14, 0.4, [4.2, 1.2, -1.9], material('#8fc3e6'), 10)
  for (const sz of [-0.06, 0.06]) box(g, [0.04, 0.05, 0.03], [4.02, 0.75, -1.9 + sz], material(sz < 0 ? '#3554d1' : '#d8452f'), false)
  // files on a low cabinet
  solidBox(c, [1.2, 0.8, 0.4], [0.6, 0.4, -s.d / 2 + 0.26], '#b9c0c6')
  for (let i = 0; i < 10; i++) box(g, [0.07, 0.3, 0.25], [0.1 + i * 0.11, 0.95, -s.d / 2 + 0.26], material(['#2b3a63', '#3fae74', '#f2c94c', '#d8452f'][i % 4]), false)
}

function izakaya(c: Ctx): Spot[] {
  const { g, s } = c
  counter(c, -0.8, -1.6, 4.6, '#5a3e2c', '#c8a27a')
  solidBox(c, [0.55, 0.62, 1.6], [1.75, 0.31, -0.6], '#5a3e2c')
  stools(c, -2.6, -1, 6, 0.55)
  box(g, [4.2, 0.3, 1.1], [-0.8, 1.5, -s.d / 2 + 0.6], material('#5a3e2c'))
  for (let i = 0; i < 10; i++) cylinder(g, 0.05, 0.28, [-2.7 + i * 0.42, 1.79, -s.d / 2 + 0.5], material(['#3e6b3a', '#8a5a2a', '#e9e8e3'][i % 3]), 6)
  menuStrips(c, ['焼き鳥', '枝豆', '刺身', '生ビール'], -3.4)
  table(c, -2.4, 1.6, 4, '#7a5a42')
  table(c, 1.6, 1.8, 4, '#7a5a42')
  for (const x of [-3, -1, 1, 3]) lantern(c, x, 0.4)
  return [[-0.8, -2.2, 0], [-1.5, -0.7, PI], [1.6, 1.25, 0]]
}

function izakayaExtras(c: Ctx): void {
  const { g, s } = c
  // beer server, glasses, a board and a plate
  box(g, [0.3, 0.45, 0.3], [0.9, 0.9, -1.6], material('#c9ccd0', { metalness: 0.5 }))
  for (let i = 0; i < 4; i++) cylinder(g, 0.04, 0.12, [0.2 + i * 0.12, 0.73, -1.5], material('#e9b949'), 8)
  box(g, [1, 0.5, 0.03], [1.8, 2.05, -s.d / 2 + 0.08], material('#2a211b'), false)
  cylinder(g, 0.12, 0.02, [-1.4, 0.68, -1.55], material('#f5f3ee'), 12)
}

function ramen(c: Ctx): Spot[] {
  const { g } = c
  counter(c, -0.1, -1.35, 5, '#b8322a', '#c8a27a')
  stools(c, -2.2, -0.8, 8, 0.6, '#1f1f22')
  // the stove with three stock pots
  solidBox(c, [2, 0.7, 0.6], [2.2, 0.35, -3.1], '#8e9297')
  for (let i = 0; i < 3; i++) {
    cylinder(g, 0.26, 0.42, [1.55 + i * 0.65, 0.91, -3.1], material('#c9ccd0', { metalness: 0.6, roughness: 0.35 }), 12)
    cylinder(g, 0.27, 0.03, [1.55 + i * 0.65, 1.13, -3.1], material('#8e9297', { metalness: 0.6 }), 12)
  }
  ticketMachine(c, -3.7, 1.9, PI / 2, '#f2f1ec')
  menuStrips(c, texts('ramen'), -3.3)
  return [[0, -2.25, 0], [-2.95, 1.9, -PI / 2]]
}

function ramenExtras(c: Ctx): void {
  const { g } = c
  // hood and duct over the stove
  box(g, [2.2, 0.35, 0.7], [2.2, 1.95, -3.12], material('#b9c0c6', { metalness: 0.5, roughness: 0.4 }))
  box(g, [0.5, 0.4, 0.4], [2.2, 2.3, -3.2], material('#b9c0c6', { metalness: 0.5, roughness: 0.4 }))
  // a glass of water at each place, bowls at some
  for (let i = 0; i < 8; i++) {
    const x = -2.2 + i * 0.6
    cylinder(g, 0.035, 0.1, [x + 0.15, 0.72, -1.2], material('#cfe6f0'), 6)
    if (i % 3 !== 1) {
      cylinder(g, 0.13, 0.08, [x, 0.71, -1.25], material('#d8452f'), 12)
      cylinder(g, 0.11, 0.01, [x, 0.755, -1.25], material('#e0b060'), 12)
    }
  }
  for (let i = 0; i < 6; i++) cylinder(g, 0.12, 0.07, [-2 + (i % 3) * 0.3, 0.92 + Math.floor(i / 3) * 0.08, -3.3], material('#f5f3ee'), 10)
  solidBox(c, [1, 0.85, 0.45], [-1.5, 0.425, -3.2], '#c9ccd0')
}

function konbini(c: Ctx): Spot[] {
  counter(c, -2.5, -1.6, 2.4, '#1f9e89', '#f8f8f5')
  shelf(c, 2.3, -1.4, 2.4, false, '#f2f1ec', 2)
  shelf(c, 2.3, 0, 2.4, false, '#f2f1ec', 5)
  return [[-2.5, -2.3, 0], [-2.4, -0.7, PI]]
}

function konbiniExtras(c: Ctx): void {
  const { g } = c
  fridge(c, 2.6, -3.12, 0, 2.6)
  // hot-snack case and a register on the counter
  glassBox(c, [-1.7, 0.87, -1.6], [0.6, 0.4, 0.4])
  for (let i = 0; i < 3; i++) box(g, [0.12, 0.08, 0.1], [-1.88 + i * 0.18, 0.72, -1.6], material('#d9a05a'), false)
  box(g, [0.4, 0.2, 0.3], [-2.9, 0.77, -1.6], material('#3a3f46'))
  box(g, [0.3, 0.2, 0.02], [-2.9, 0.98, -1.5], screenFace(), false)
  // chest freezer of ice cream
  solidBox(c, [1.4, 0.75, 0.7], [2.4, 0.375, 1.5], '#f2f1ec')
  box(g, [1.3, 0.02, 0.6], [2.4, 0.76, 1.5], c.glow.lamps, false)
  for (let i = 0; i < 6; i++) box(g, [0.16, 0.05, 0.12], [1.9 + i * 0.2, 0.72, 1.5 + (i % 2) * 0.15], material(GOODS[i]), false)
  // magazines along the window
  lowTable(c, -2.4, 2.95, 1.8, 0.35, { h: 0.8, colour: '#d9dcdf', legs: false })
  for (let i = 0; i < 7; i++) box(c.g, [0.2, 0.26, 0.02], [-3.1 + i * 0.24, 0.95, 2.9], material(GOODS[(i * 2) % GOODS.length]), false)
}

/** A rail on two posts with garments on hangers. */
function clothesRack(c: Ctx, x: number, z: number, turn: number, len: number, variant: number): void {
  place(c, x, z, turn, (p) => {
    const metal = material('#8e9297', { metalness: 0.5 })
    solidBox(p, [len, 0.04, 0.5], [0, 0.02, 0], '#5a5f66')
    for (const s of [-1, 1]) box(p.g, [0.04, 1.5, 0.04], [(s * len) / 2, 0.75, 0], metal)
    box(p.g, [len, 0.03, 0.03], [0, 1.5, 0], metal)
    const n = Math.floor(len / 0.12)
    for (let i = 0; i < n; i++) {
      const u = -len / 2 + 0.1 + i * ((len - 0.2) / (n - 1))
      box(p.g, [0.03, 0.7 - (i % 3) * 0.08, 0.42], [u, 1.08 + (i % 3) * 0.04, 0], material(GOODS[(i + variant) % GOODS.length]))
    }
  })
}

function clothes(c: Ctx): Spot[] {
  const { g, s } = c
  counter(c, 2.4, -2.4, 2, '#26262a', '#e9e6df')
  clothesRack(c, -1.6, -2.9, 0, 1.4, 0)
  clothesRack(c, -3.55, -0.6, PI / 2, 1.4, 3)
  clothesRack(c, -1.8, 0.9, 0, 1.3, 6)
  // tall mirror on the right wall
  place(c, s.w / 2 - 0.06, 0.5, -PI / 2, (p) => {
    box(p.g, [0.72, 1.62, 0.04], [0, 1, 0], material('#26262a'), false)
    box(p.g, [0.64, 1.54, 0.01], [0, 1, 0.025], mirror(), false)
  })
  // fitting room: a side panel and a curtain on a rod
  solidBox(c, [0.05, 2, 1], [-2.95, 1, -2.93], '#26262a')
  solidBox(c, [0.95, 0.02, 0.06], [-3.45, 0.01, -2.45], '#26262a')
  box(g, [1, 0.03, 0.03], [-3.47, 2, -2.45], material('#8e9297'), false)
  for (let i = 0; i < 6; i++) box(g, [0.18, 1.75, 0.04], [-3.88 + i * 0.165, 1.1, -2.45 + (i % 2) * 0.03], material('#7a2e2a'), false)
  return [[2.4, -3.05, 0], [1.6, -1.4, PI]]
}

function clothesExtras(c: Ctx): void {
  for (const x of [-2, 2]) {
    solidBox(c, [0.4, 0.08, 0.4], [x, 0.04, 2.4], '#3a3f46')
    figure(c.g, [x, 0.08, 2.4], x < 0 ? '#c86b7a' : '#2b3a63', '#e9e1d0', 1.1)
  }
  lowTable(c, 1.8, 0.4, 1.2, 0.6, { h: 0.7, colour: '#8a6a4f', legs: false })
  for (let i = 0; i < 6; i++) {
    for (let k = 0; k < 3; k++) box(c.g, [0.28, 0.05, 0.22], [1.4 + (i % 3) * 0.38, 0.73 + k * 0.05, 0.25 + Math.floor(i / 3) * 0.3], material(GOODS[(i + 2 * k) % GOODS.length]), false)
  }
}

/** One styling place: mirror with light strips, a shelf under it and a styling chair. */
function stylingPlace(c: Ctx, z: number): void {
  const { g, s } = c
  const wx = -s.w / 2
  place(c, wx + 0.07, z, PI / 2, (p) => {
    box(p.g, [0.92, 1.06, 0.02], [0, 1.33, 0], material('#3a3f46'), false)
    box(p.g, [0.66, 0.86, 0.02], [0, 1.33, 0.015], mirror(), false)
    for (const u of [-1, 1]) box(p.g, [0.06, 0.9, 0.03], [u * 0.39, 1.33, 0.02], light(), false)
    box(p.g, [0.84, 0.06, 0.03], [0, 1.82, 0.02], light(), false)
  })
  solidBox(c, [0.4, 0.8, 0.6], [wx + 0.27, 0.4, z], '#f7f1ee')
  for (let k = 0; k < 3; k++) cylinder(g, 0.03, 0.14, [wx + 0.2, 0.87, z - 0.2 + k * 0.12], material(['#c86b7a', '#4a8fa8', '#e9e8e3'][k]), 6)
  // the chair faces the mirror; its back is toward the room
  const x = SALON_CHAIR_X
  cylinder(g, 0.22, 0.04, [x, 0.02, z], material('#3a3f46'), 10)
  cylinder(g, 0.05, 0.36, [x, 0.2, z], material('#8e9297', { metalness: 0.5 }), 6)
  box(g, [0.46, 0.1, 0.46], [x, 0.43, z], material('#26262a'))
  box(g, [0.08, 0.5, 0.46], [x + 0.24, 0.72, z], material('#26262a'))
  for (const sz of [-1, 1]) box(g, [0.4, 0.05, 0.06], [x, 0.6, z + sz * 0.22], material('#26262a'), false)
}

const SALON_PLACES = [-2.6, -1.3, 0]

function salon(c: Ctx): Spot[] {
  const { g } = c
  for (const z of SALON_PLACES) stylingPlace(c, z)
  // washing basin with a reclined chair in front
  solidBox(c, [0.8, 0.8, 0.6], [2.6, 0.4, -3.1], '#f7f1ee')
  cylinder(g, 0.25, 0.08, [2.6, 0.82, -3.1], material('#e9e8e3'), 12)
  box(g, [0.04, 0.25, 0.04], [2.6, 0.95, -3.35], material('#c9ccd0', { metalness: 0.6 }), false)
  box(g, [0.5, 0.4, 1], [2.6, 0.2, -2.3], material('#26262a'))
  const [x, z, t, len] = SALON_BENCH
  seating(c, x, z, t, len, '#c86b7a')
  counter(c, 2.5, -0.6, 1.6, '#c86b7a', '#f7f1ee')
  pottedPlant(c, -3.6, 1.9)
  return [[2.5, -1.35, 0], [-2.3, -0.65, -PI / 2], [1.5, -2.4, PI]]
}

function salonExtras(c: Ctx): void {
  const { g } = c
  row(c.g, 2.0, 0.67, -0.6, 3, 0.15, 0.03, 0.12, ['#c86b7a', '#f7f1ee', '#4a8fa8'])
  box(g, [0.3, 0.02, 0.22], [2.8, 0.68, -0.6], material('#fbfaf6'), false)
  // a trolley of tools between the chairs
  lowTable(c, -2.7, -1.95, 0.35, 0.35, { h: 0.75, colour: '#3a3f46', legs: false })
  for (let i = 0; i < 3; i++) box(g, [0.06, 0.02, 0.18], [-2.8 + i * 0.1, 0.77, -1.95], material('#c9ccd0', { metalness: 0.6 }), false)
}

function cafe(c: Ctx): Spot[] {
  const { s } = c
  counter(c, -1.6, -2.2, 3.6, '#3e7a5a', '#c8a27a')
  for (const [x, z] of CAFE_TABLES) table(c, x, z, 2, '#8a6a4f')
  menuStrips(c, texts('cafe').slice(0, 3), 1.4)
  pottedPlant(c, 3.55, -3)
  board(c, texts('cafe')[3], 1.3, 0.5, [-2.6, 1.5, -s.d / 2 + 0.08], '#2a2f2a', '#f3ead8')
  return [[-1.6, -2.95, 0], [-0.4, -1.3, PI]]
}

function cafeExtras(c: Ctx): void {
  const { g } = c
  // espresso machine, cake case and cups
  box(g, [0.6, 0.4, 0.4], [-0.6, 0.87, -2.25], material('#c9ccd0', { metalness: 0.6, roughness: 0.3 }))
  box(g, [0.5, 0.08, 0.3], [-0.6, 0.71, -2.1], material('#3a3f46'), false)
  glassBox(c, [-2.6, 0.84, -2.2], [0.8, 0.35, 0.45])
  for (let i = 0; i < 4; i++) cylinder(g, 0.07, 0.08, [-2.85 + i * 0.17, 0.71, -2.2], material(['#f3e7cf', '#7a4b2e', '#f08a3c', '#c86b7a'][i]), 8)
  for (const [x, z] of CAFE_TABLES) for (const sz of [-0.18, 0.18]) cylinder(g, 0.04, 0.06, [x + 0.1, 0.53, z + sz], material('#f5f3ee'), 8)
}

function post(c: Ctx): Spot[] {
  const { g } = c
  counter(c, -1, -1.9, 4, '#d9d4c8', '#f5f1e8')
  // scale on the counter
  box(g, [0.4, 0.06, 0.35], [0.4, 0.7, -1.9], material('#c9ccd0', { metalness: 0.5 }))
  box(g, [0.2, 0.1, 0.03], [0.4, 0.72, -1.64], material('#1c2c44', { emissive: '#3fae74', emissiveIntensity: 0.6 }), false)
  // parcel boxes
  const cardboard = ['#c8a27a', '#b58a5a', '#d9b98a']
  solidBox(c, [0.6, 0.45, 0.5], [-3.35, 0.225, -3.1], cardboard[0])
  box(g, [0.45, 0.35, 0.4], [-3.35, 0.625, -3.1], material(cardboard[1]))
  box(g, [0.3, 0.25, 0.3], [-3.3, 0.925, -3.1], material(cardboard[2]))
  solidBox(c, [0.5, 0.4, 0.4], [1.6, 0.2, -3.2], cardboard[2])
  // post box: red, with two slots
  solidBox(c, [0.5, 1.1, 0.45], [3.5, 0.55, 0.2], '#cf3a2e')
  box(g, [0.54, 0.06, 0.49], [3.5, 1.13, 0.2], material('#a82a22'))
  for (const y of [0.95, 0.8]) box(g, [0.02, 0.04, 0.3], [3.24, y, 0.2], material('#2a211b'), false)
  return [[-1.2, -2.75, 0], [0, -1.05, PI]]
}

function postExtras(c: Ctx): void {
  const { g, s } = c
  // pigeonholes behind the counter
  const back = -s.d / 2 + 0.18
  box(g, [2, 0.8, 0.22], [-1.2, 1.33, back], material('#f5f1e8'))
  for (let i = 0; i < 15; i++) {
    const x = -2.0 + (i % 5) * 0.4
    const y = 1.08 + Math.floor(i / 5) * 0.25
    box(g, [0.34, 0.2, 0.02], [x, y, back + 0.1], material('#7d858d'), false)
    if ((i * 7) % 3) box(g, [0.22, 0.1, 0.02], [x, y - 0.03, back + 0.115], material('#fbfaf6'), false)
  }
  writingDesk(c, -3.65, 0.9, PI / 2)
  hangingSign(c, texts('post')[0], -2, -1.25)
}

function koban(c: Ctx): Spot[] {
  const { g, s } = c
  solidBox(c, [1.4, 0.72, 0.7], [0.6, 0.36, -1.4], '#8e9297')
  box(g, [1.46, 0.04, 0.76], [0.6, 0.74, -1.4], material('#d9d4c8'), false)
  stools(c, 0.6, -0.7, 1, 0.55, '#3a3f46')
  mapPanel(c, texts('koban')[0], 1.4, 1, [-s.w / 2 + 0.08, 1.45, -0.55], PI / 2)
  seating(c, 2.7, -0.4, -PI / 2, 1.4, '#2f3640')
  return [[0.6, -2.2, 0], [-1.6, -0.5, -PI / 2]]
}

function kobanExtras(c: Ctx): void {
  const { g } = c
  // leaflet rack by the door
  solidBox(c, [0.3, 1.1, 0.5], [-2.75, 0.55, 1.4], '#b9c0c6')
  for (let i = 0; i < 6; i++) box(g, [0.02, 0.22, 0.18], [-2.59, 0.45 + Math.floor(i / 2) * 0.27, 1.28 + (i % 2) * 0.24], material(GOODS[i + 1]), false)
  // on the desk: a phone, papers and the patrol notice on a stand
  box(g, [0.2, 0.06, 0.15], [1.1, 0.79, -1.5], material('#26272b'))
  box(g, [0.3, 0.01, 0.22], [0.3, 0.765, -1.45], material('#fbfaf6'), false)
  const n = sign(c.glow, texts('koban')[1], 1, 0.26, '#f2f1ec', '#cf3a2e')
  n.position.set(0.6, 0.95, -1.08)
  g.add(n)
  box(g, [1.04, 0.3, 0.03], [0.6, 0.95, -1.1], material('#3a3f46'), false)
}

function realestate(c: Ctx): Spot[] {
  const { g } = c
  for (const x of [-2, 2]) {
    solidBox(c, [1.3, 0.05, 0.7], [x, 0.72, -1.4], '#e9e6df')
    box(g, [1.2, 0.68, 0.04], [x, 0.35, -1.4], material('#2b3a63'), false)
    chair(c, x + 0.1, -2.05, 0)
    for (const u of [-0.3, 0.3]) chair(c, x + u, -0.75, PI, '#5a5f66')
    box(g, [0.3, 0.01, 0.22], [x - 0.3, 0.75, -1.35], material('#fbfaf6'), false)
  }
  return [[-2.6, -2.2, 0], [2.9, -0.55, PI]]
}

/** A printed room listing: a floor plan and a red price band. */
function listing(c: Ctx, x: number, y: number, z: number, i: number): void {
  const { g } = c
  box(g, [0.4, 0.5, 0.01], [x, y, z], material('#fbfaf6'), false)
  box(g, [0.4, 0.08, 0.012], [x, y + 0.21, z], material(['#2b3a63', '#3fae74', '#f08a3c'][i % 3]), false)
  box(g, [0.3, 0.22, 0.012], [x, y + 0.02, z], material('#d9d4c8'), false)
  box(g, [0.012, 0.22, 0.014], [x - 0.03 + (i % 2) * 0.06, y + 0.02, z], material('#5a5f66'), false)
  box(g, [0.3, 0.07, 0.012], [x, y - 0.17, z], material('#d8452f'), false)
}

function realestateExtras(c: Ctx): void {
  const { g, s } = c
  box(g, [5.8, 1.2, 0.02], [0, 1.24, -s.d / 2 + 0.07], material('#2b3a63'), false)
  for (let i = 0; i < 12; i++) listing(c, -2.5 + (i % 6) * 1, i < 6 ? 1.5 : 0.98, -s.d / 2 + 0.09, i)
  // brochure rack by the door, and listings on the window
  place(c, -2.6, 2.2, PI / 2, (p) => {
    solidBox(p, [0.6, 1.2, 0.35], [0, 0.6, 0], '#2b3a63')
    for (let i = 0; i < 6; i++) box(p.g, [0.22, 0.28, 0.02], [-0.14 + (i % 2) * 0.28, 0.45 + Math.floor(i / 2) * 0.3, 0.19], material(GOODS[i]), false)
  })
  for (let i = 0; i < 4; i++) listing(c, 1.6 + i * 0.5, 1.35, s.d / 2 - 0.1, i)
  box(g, [2.1, 0.04, 0.04], [2.35, 1.65, s.d / 2 - 0.1], material('#2b3a63'), false)
}

function karaoke(c: Ctx): Spot[] {
  const { g, s } = c
  screen(c, 1.9, 0.85, [0, 1.3, -s.d / 2 + 0.09])
  solidBox(c, [1.2, 0.5, 0.4], [0, 0.25, -s.d / 2 + 0.3], '#26262a')
  for (let i = 0; i < 4; i++) box(g, [0.15, 0.03, 0.01], [-0.4 + i * 0.27, 0.35, -s.d / 2 + 0.51], material(GOODS[i * 2]), false)
  for (const sx of [-1.7, 1.7]) {
    solidBox(c, [0.4, 0.9, 0.35], [sx, 0.45, -s.d / 2 + 0.3], '#1d1f24')
    for (const y of [0.3, 0.65]) cylinder(g, 0.12, 0.02, [sx, y, -s.d / 2 + 0.48], material('#4a4f57'), 10).rotation.x = PI / 2
  }
  for (const [x, z, t, len] of KARAOKE_SOFAS) seating(c, x, z, t, len, '#7a2e5a', { sofa: true })
  lowTable(c, 0, -0.4, 0.9, 2, { h: 0.42, colour: '#26262a', top: '#3a3f46', legs: false })
  return [[1.9, 0.6, -PI / 2], [-1.9, 0.2, PI / 2], [1.9, -1.2, -PI / 2]]
}

function karaokeExtras(c: Ctx): void {
  const { g } = c
  // drinks, two microphones, a tambourine and the song book
  row(c.g, -0.2, 0.42, -1.1, 3, 0.2, 0.04, 0.13, ['#f08a3c', '#e9b949', '#c86b7a'])
  row(c.g, -0.1, 0.42, 0.2, 2, 0.25, 0.04, 0.13, ['#3fae74', '#f08a3c'])
  for (const [x, z] of [[0.25, -0.4], [-0.25, -0.2]]) {
    const m = cylinder(g, 0.025, 0.22, [x, 0.46, z], material('#26272b'), 6)
    m.rotation.z = PI / 2
    solid(g, new SphereGeometry(0.045, 8, 6), [x + 0.13, 0.46, z], material('#8e9297', { metalness: 0.6 }))
  }
  const tam = solid(g, new TorusGeometry(0.12, 0.025, 6, 14), [0.05, 0.46, 0.45], material('#d8452f'))
  tam.rotation.x = PI / 2
  box(g, [0.3, 0.04, 0.4], [-0.15, 0.44, -0.6], material('#2b3a63'), false)
  // mirror ball on a rod
  box(g, [0.015, 0.25, 0.015], [0, WALL_H - 0.125, -0.4], material('#8e9297'), false)
  solid(g, new IcosahedronGeometry(0.16, 1), [0, WALL_H - 0.4, -0.4], material('#dfe6ea', { metalness: 0.9, roughness: 0.15 }))
}

/** A bookcase of books of mixed heights and colours. */
function bookcase(c: Ctx, x: number, z: number, turn: number, len: number, h = 1.7): void {
  place(c, x, z, turn, (p) => {
    solidBox(p, [len, h, 0.4], [0, h / 2, 0], '#6a4a35')
    const rows = 4
    for (let r = 0; r < rows; r++) {
      const y = 0.12 + (r * (h - 0.2)) / rows
      box(p.g, [len - 0.06, 0.025, 0.02], [0, y, 0.2], material('#5a3e2c'), false)
      let u = -len / 2 + 0.06
      for (let k = 0; u < len / 2 - 0.1; k++) {
        const bw = 0.05 + ((k * 7 + r) % 3) * 0.02
        const bh = 0.24 + ((k * 5 + r * 3) % 4) * 0.03
        box(p.g, [bw, bh, 0.02], [u + bw / 2, y + 0.02 + bh / 2, 0.205], material(GOODS[(k * 3 + r * 5) % GOODS.length]), false)
        u += bw + 0.01
      }
    }
  })
}

function library(c: Ctx): Spot[] {
  const { s } = c
  counter(c, 2.6, -1.9, 2.2, '#3a4a3a', '#e9e6df')
  bookcase(c, -2.75, -s.d / 2 + 0.26, 0, 3.3)
  bookcase(c, -s.w / 2 + 0.26, -1.2, PI / 2, 2.2)
  for (const [x, z] of LIBRARY_TABLES) table(c, x, z, 4, '#a0714f', 1)
  return [[2.6, -2.6, 0], [2.2, -1, PI]]
}

function libraryExtras(c: Ctx): void {
  const { g } = c
  hangingSign(c, texts('library')[0], -2.4, -0.9)
  // books on the counter and on the tables, green desk lamps
  for (let i = 0; i < 5; i++) box(g, [0.25, 0.05, 0.18], [3.1, 0.69 + i * 0.05, -1.9], material(GOODS[(i * 2) % GOODS.length]), false)
  for (const [x, z] of LIBRARY_TABLES) {
    box(g, [0.3, 0.02, 0.22], [x - 0.2, 0.515, z + 0.2], material('#fbfaf6'), false)
    cylinder(g, 0.09, 0.03, [x + 0.25, 0.52, z - 0.25], material('#3a4a3a'), 8)
    box(g, [0.2, 0.06, 0.1], [x + 0.25, 0.75, z - 0.25], material('#3e6b3a'))
    box(g, [0.02, 0.22, 0.02], [x + 0.25, 0.63, z - 0.3], material('#3a4a3a'), false)
  }
}

function supermarket(c: Ctx): Spot[] {
  const { g } = c
  counter(c, -2.6, 0.8, 1.8, '#2e8b57', '#f6f5f0')
  box(g, [0.4, 0.25, 0.3], [-2.1, 0.77, 0.85], material('#3a3f46'))
  box(g, [0.3, 0.2, 0.02], [-2.1, 1.0, 0.7], screenFace(), false)
  box(g, [1.1, 0.02, 0.4], [-2.95, 0.67, 0.8], material('#26272b'), false)
  shelf(c, 2.4, -0.9, 2.6, false, '#f6f5f0', 3)
  return [[-2.6, 0.2, 0], [2.4, -2.2, PI]]
}

function supermarketExtras(c: Ctx): void {
  const { g } = c
  const [veg, drinks, sweets] = texts('super')
  // produce: sloped crates of vegetables and fruit
  solidBox(c, [2.4, 0.6, 0.9], [-2.6, 0.3, -2.9], '#8a6a4f')
  for (let i = 0; i < 8; i++) {
    const x = -3.5 + (i % 4) * 0.6
    const z = -3.1 + Math.floor(i / 4) * 0.42
    box(g, [0.55, 0.1, 0.38], [x, 0.65 + Math.floor(i / 4) * -0.05, z], material('#c8a27a'), false)
    for (let k = 0; k < 3; k++) solid(g, new SphereGeometry(0.07, 6, 5), [x - 0.15 + k * 0.15, 0.75, z], material(['#3fae74', '#f08a3c', '#d8452f', '#f2c94c'][i % 4]))
  }
  fridge(c, 2.6, -3.12, 0, 2.6)
  hangingSign(c, veg, -2.6, -2.2)
  hangingSign(c, drinks, 2.6, -2.5)
  hangingSign(c, sweets, 2.4, -0.2)
  baskets(c, -1.7, 2.7, 5, '#2e8b57')
}

function sento(c: Ctx): Spot[] {
  const { g, s } = c
  // the bath: tiled rim round a basin of water
  solidBox(c, [5.2, 0.4, 1.3], [0, 0.2, -2.75], '#8fc9d9')
  const tile = material('#dfeef2')
  box(g, [5.2, 0.12, 0.1], [0, 0.46, -2.15], tile)
  box(g, [0.1, 0.12, 1.3], [-2.55, 0.46, -2.75], tile)
  box(g, [0.1, 0.12, 1.3], [2.55, 0.46, -2.75], tile)
  box(g, [5, 0.02, 1.1], [0, 0.44, -2.75], material('#5ab4d6', { transparent: true, opacity: 0.7, roughness: 0.1 }), false)
  counter(c, -2.8, -1.1, 1.8, '#5a3e2c', '#c8a27a')
  // 18 shoe lockers with wooden tags, by the door
  place(c, -s.w / 2 + 0.27, 1.4, PI / 2, (p) => {
    solidBox(p, [2, 1.2, 0.4], [0, 0.6, 0], '#c8a27a')
    for (let i = 0; i < 18; i++) {
      const u = -0.835 + (i % 6) * 0.334
      const y = 0.22 + Math.floor(i / 6) * 0.38
      box(p.g, [0.3, 0.34, 0.02], [u, y, 0.205], material('#b58a5a'), false)
      box(p.g, [0.05, 0.12, 0.02], [u + 0.08, y, 0.22], material('#6a4a35'), false)
    }
  })
  const [x, z, t, len] = SENTO_BENCH
  seating(c, x, z, t, len, '#6a4a35')
  mural(c)
  return [[-2.8, -1.75, 0], [1.5, -1.4, PI]]
}

/** The mountain over the bath: sky, a snow-capped peak, the sea and its name. */
function mural(c: Ctx): void {
  const { g, s } = c
  const z = -s.d / 2 + 0.075
  box(g, [5.6, 0.85, 0.01], [0, 1.33, z], material('#8fc3e6'), false)
  const peak = (w: number, h: number, colour: string, y: number, dz: number) => {
    const sh = new Shape()
    sh.moveTo(-w / 2, 0)
    sh.lineTo(0, h)
    sh.lineTo(w / 2, 0)
    sh.closePath()
    solid(g, new ExtrudeGeometry(sh, { depth: 0.005, bevelEnabled: false }), [0, y, z + dz], material(colour), false)
  }
  peak(3.2, 0.7, '#4a6a9a', 0.98, 0.006)
  peak(0.9, 0.2, '#fbfaf6', 1.48, 0.012)
  box(g, [5.6, 0.12, 0.01], [0, 0.96, z + 0.02], material('#3554d1'), false)
  const t = sign(c.glow, texts('sento')[0], 0.5, 0.18, '#fbfaf6', '#2b3a63', { serif: true })
  t.position.set(2.4, 1.6, z + 0.025)
  g.add(t)
}

function sentoExtras(c: Ctx): void {
  const { g } = c
  fridge(c, 3.62, -1.6, -PI / 2, 0.8, 1.5)
  baskets(c, 3.6, 1.65, 4, '#e9e8e3')
  // yellow buckets and small stools by the bath
  for (const x of [-1.6, 1.2]) {
    cylinder(g, 0.13, 0.18, [x, 0.09, -1.8], material('#f2c94c'), 10)
    cylinder(g, 0.15, 0.2, [x + 0.35, 0.1, -1.8], material('#e9e8e3'), 8)
  }
  // the attendant's till and towels
  box(g, [0.3, 0.15, 0.25], [-3.3, 0.72, -1.1], material('#3a3f46'))
  for (let i = 0; i < 3; i++) box(g, [0.25, 0.06, 0.2], [-2.4, 0.68 + i * 0.06, -1.1], material('#fbfaf6'), false)
}

function breadShelf(c: Ctx, x: number, z: number, turn: number, len: number): void {
  place(c, x, z, turn, (p) => {
    // open at the front: a back board, sides and a plinth
    solidBox(p, [len, 1.2, 0.12], [0, 0.6, -0.19], '#8a6a4f')
    solidBox(p, [len, 0.2, 0.5], [0, 0.1, 0], '#6a4a35')
    for (const s of [-1, 1]) box(p.g, [0.04, 1.2, 0.5], [(s * (len - 0.04)) / 2, 0.6, 0], material('#8a6a4f'), false)
    for (let r = 0; r < 3; r++) {
      const y = 0.35 + r * 0.35
      box(p.g, [len - 0.08, 0.03, 0.4], [0, y, 0.06], material('#c8a27a'), false)
      for (let k = 0; k < Math.floor(len / 0.28); k++) {
        const u = -len / 2 + 0.2 + k * 0.28
        if ((k + r) % 3 === 2) cylinder(p.g, 0.04, 0.24, [u, y + 0.06, 0.12], material('#c98a4a'), 6).rotation.z = PI / 2
        else solid(p.g, new SphereGeometry(0.08, 6, 5), [u, y + 0.06, 0.1], material(['#c98a4a', '#e0b060', '#a86a3a'][(k + r) % 3])).scale.set(1, 0.6, 1)
      }
    }
  })
}

function bakery(c: Ctx): Spot[] {
  const { s } = c
  counter(c, 1.6, -2.1, 2.6, '#7a4b2e', '#f6ead6')
  breadShelf(c, -s.w / 2 + 0.32, -1, PI / 2, 2.4)
  pottedPlant(c, 3.55, -0.4)
  return [[1.6, -2.9, 0], [1.2, -1.2, PI]]
}

function bakeryExtras(c: Ctx): void {
  const { g, s } = c
  board(c, texts('bakery')[0], 2.6, 0.42, [-2.2, 1.5, -s.d / 2 + 0.08], '#2a2f2a', '#f6e7c8')
  // trays and tongs by the shelf, a register and loaves on the counter
  for (let i = 0; i < 3; i++) box(g, [0.4, 0.02, 0.3], [-2.8, 0.8 + i * 0.03, 0.55], material('#c86b7a'), false)
  lowTable(c, -2.8, 0.55, 0.5, 0.4, { h: 0.78, colour: '#8a6a4f', legs: false })
  box(g, [0.35, 0.2, 0.3], [2.5, 0.77, -2.1], material('#3a3f46'))
  for (let i = 0; i < 4; i++) solid(g, new SphereGeometry(0.09, 6, 5), [0.7 + i * 0.22, 0.72, -2.05], material('#c98a4a')).scale.set(1.3, 0.6, 1)
  solidBox(c, [1.4, 0.8, 0.5], [-2.2, 0.4, -s.d / 2 + 0.32], '#9aa3ab')
  box(g, [0.9, 0.4, 0.02], [-2.2, 0.45, -s.d / 2 + 0.58], material('#26272b', { emissive: '#ff7a3a', emissiveIntensity: 0.4 }), false)
}

function denki(c: Ctx): Spot[] {
  const { g } = c
  counter(c, -2.6, -1.6, 2.4, '#c8322a', '#f6f5f0')
  shelf(c, 2.4, -0.9, 2.6, false, '#e6e4de', 6)
  // the screen wall: six sets on a low stand
  solidBox(c, [3, 0.5, 0.5], [2.7, 0.25, -3.17], '#3a3f46')
  for (let i = 0; i < 6; i++) screen(c, 0.85, 0.48, [1.75 + (i % 3) * 0.95, 0.85 + Math.floor(i / 3) * 0.58, -3.12])
  box(g, [0.2, 0.08, 0.2], [2.7, 0.54, -3.2], material('#26272b'), false)
  return [[-2.6, -2.4, 0], [2.2, -2.2, PI], [-2.6, 0.4, 0]]
}

function denkiExtras(c: Ctx): void {
  const { g } = c
  const [taxFree, pcs, cameras] = texts('denki')
  hangingSign(c, taxFree, -2.6, -1)
  hangingSign(c, pcs, -2.6, 1.7)
  hangingSign(c, cameras, 2.4, -0.2)
  // laptops open on a table
  lowTable(c, -2.6, 1.2, 1.6, 0.6, { h: 0.75, colour: '#f6f5f0', legs: false })
  for (let i = 0; i < 3; i++) {
    const x = -3.1 + i * 0.5
    box(g, [0.36, 0.02, 0.24], [x, 0.76, 1.25], material('#8e9297'), false)
    const lid = box(g, [0.36, 0.24, 0.015], [x, 0.88, 1.12], screenFace(), false)
    lid.rotation.x = -0.2
  }
  // cameras on the shelf top
  for (let i = 0; i < 4; i++) {
    box(g, [0.16, 0.1, 0.08], [1.6 + i * 0.5, 1.25, -0.9], material('#26272b'))
    cylinder(g, 0.035, 0.06, [1.6 + i * 0.5, 1.25, -0.84], material('#3a3f46'), 8).rotation.x = PI / 2
  }
}

function anime(c: Ctx): Spot[] {
  counter(c, 2.4, -2.2, 2.2, '#7a46c7', '#f7f4fb')
  shelf(c, -3.7, -1, 2.6, true, '#e9e4f2', 2)
  shelf(c, -1.4, -2.9, 2, false, '#e9e4f2', 5)
  return [[2.4, -2.95, 0], [-2.9, -0.9, -PI / 2], [-1.4, 0.1, PI]]
}

function animeExtras(c: Ctx): void {
  const { g } = c
  hangingSign(c, texts('anime')[0], -1.4, -0.6)
  // the new releases: stacks of comics on a low table
  lowTable(c, -1.4, -0.6, 1.2, 0.6, { h: 0.75, colour: '#7a46c7', top: '#f7f4fb', legs: false })
  for (let i = 0; i < 8; i++) for (let k = 0; k < 1 + (i % 3); k++) box(g, [0.18, 0.03, 0.26], [-1.88 + (i % 4) * 0.32, 0.77 + k * 0.03, -0.75 + Math.floor(i / 4) * 0.3], material(GOODS[(i + k) % GOODS.length]), false)
  // a character standee and figures by the counter
  figure(g, [3.4, 0, -0.8], '#ff8fb8', '#f2d6bf', 1.3)
  solidBox(c, [0.4, 0.05, 0.4], [3.4, 0.025, -0.8], '#7a46c7')
  for (let i = 0; i < 3; i++) figure(g, [1.7 + i * 0.3, 0.67, -2.2], GOODS[i * 3], '#f2d6bf', 0.25)
}

function maid(c: Ctx): Spot[] {
  const [x, z] = MAID_TABLE
  counter(c, -2.2, -2.2, 2.6, '#ff8fb8', '#fdf0f4')
  table(c, x, z, 4, '#f7e6ec', 0.9)
  return [[-2.2, -2.95, 0], [0.5, -0.5, PI / 2], [-1.2, -1.3, PI]]
}

function maidExtras(c: Ctx): void {
  const { g } = c
  hangingSign(c, texts('maid')[0], -2.2, -1.5)
  // desserts and heart-shaped balloons
  const [x, z] = MAID_TABLE
  for (const [u, v] of [[-0.2, -0.2], [0.2, 0.2]]) {
    cylinder(g, 0.05, 0.18, [x + u, 0.59, z + v], material('#fbe0e6'), 8)
    solid(g, new SphereGeometry(0.05, 8, 6), [x + u, 0.7, z + v], material('#d8452f'))
  }
  for (let i = 0; i < 3; i++) cylinder(g, 0.09, 0.12, [-3.1 + i * 0.35, 0.73, -2.2], material(['#fbe0e6', '#f3e7cf', '#c86b7a'][i]), 10)
  for (const [bx, bz] of [[-3.4, -3], [3.4, -3], [3.4, 0.6]]) {
    for (const s of [-1, 1]) solid(g, new SphereGeometry(0.11, 8, 6), [bx + s * 0.08, 2.2, bz], material('#ff8fb8'))
    const tip = solid(g, new IcosahedronGeometry(0.12, 0), [bx, 2.1, bz], material('#ff8fb8'))
    tip.scale.set(1, 0.8, 0.8)
  }
}

/** A crane game: base, glass case of prizes, a claw on its gantry and a lit top. */
function craneGame(c: Ctx, x: number, z: number, colour: string): void {
  const { g } = c
  solidBox(c, [0.9, 0.9, 0.9], [x, 0.45, z], colour)
  glassBox(c, [x, 1.35, z], [0.9, 0.9, 0.9], null)
  for (const [u, v] of [[-1, -1], [1, -1], [-1, 1], [1, 1]]) box(g, [0.04, 0.9, 0.04], [x + u * 0.43, 1.35, z + v * 0.43], material(colour), false)
  box(g, [0.94, 0.25, 0.94], [x, 1.93, z], material(colour))
  box(g, [0.8, 0.18, 0.02], [x, 1.93, z + 0.48], c.glow.lamps, false)
  for (let i = 0; i < 7; i++) solid(g, new SphereGeometry(0.09, 8, 6), [x - 0.3 + (i % 4) * 0.2, 0.98, z - 0.2 + Math.floor(i / 4) * 0.25], material(GOODS[(i * 2 + 1) % GOODS.length]))
  box(g, [0.8, 0.03, 0.03], [x, 1.75, z], material('#c9ccd0', { metalness: 0.6 }), false)
  box(g, [0.02, 0.3, 0.02], [x + 0.1, 1.6, z], material('#c9ccd0', { metalness: 0.6 }), false)
  for (const s of [-1, 1]) box(g, [0.02, 0.1, 0.02], [x + 0.1 + s * 0.05, 1.42, z], material('#c9ccd0', { metalness: 0.6 }), false)
  box(g, [0.7, 0.1, 0.2], [x, 0.85, z + 0.5], material('#26272b'))
  solid(g, new SphereGeometry(0.04, 8, 6), [x - 0.15, 0.95, z + 0.52], material('#d8452f'))
}

function gacen(c: Ctx): Spot[] {
  const { s } = c
  craneGame(c, -3.2, -2.8, '#ff4f9a')
  craneGame(c, -2.1, -2.8, '#4fd1ff')
  counter(c, 2.6, -2.4, 1.8, '#1d1f33', '#4fd1ff')
  screen(c, 1.6, 0.8, [2.9, 1.35, -s.d / 2 + 0.09])
  return [[2.6, -3.05, 0], [-2.65, -1.8, PI], [3, 0.4, -PI / 2]]
}

function gacenExtras(c: Ctx): void {
  hangingSign(c, texts('gacen')[0], -2.65, -1.7)
  // two arcade cabinets along the right wall
  for (const z of [0, 0.8]) {
    place(c, c.s.w / 2 - 0.37, z, -PI / 2, (p) => {
      solidBox(p, [0.7, 1.1, 0.6], [0, 0.55, 0], '#2f3150')
      box(p.g, [0.7, 0.5, 0.3], [0, 1.35, -0.15], material('#2f3150'))
      screen(p, 0.5, 0.36, [0, 1.35, 0.02])
      box(p.g, [0.6, 0.06, 0.3], [0, 1.12, 0.3], material('#1d1f33'))
      for (const u of [-0.15, 0.15]) solid(p.g, new SphereGeometry(0.035, 8, 6), [u, 1.19, 0.3], material('#ff4f9a'))
    })
  }
  // prizes behind the counter
  for (let i = 0; i < 5; i++) solid(c.g, new SphereGeometry(0.12, 8, 6), [1.9 + i * 0.35, 0.8, -2.4], material(GOODS[i * 2]))
}

function hobby(c: Ctx): Spot[] {
  const { g } = c
  counter(c, 2.4, -2.2, 2.2, '#2b3a63', '#f1ece2')
  // the workshop table, with stools either side
  solidBox(c, [2.2, 0.05, 0.9], [-2, 0.74, 0.4], '#c8a27a')
  for (const [u, v] of [[-1, -1], [1, -1], [-1, 1], [1, 1]]) box(g, [0.05, 0.72, 0.05], [-2 + u * 1.02, 0.36, 0.4 + v * 0.38], material('#3a3f46'), false)
  for (const [x, z] of HOBBY_STOOLS) stools(c, x, z < 0.4 ? z - 0.05 : z + 0.05, 1, 0.55, '#3a3f46')
  shelf(c, -3.7, -1.9, 2, true, '#c9bba6', 4)
  return [[2.4, -2.95, 0], [-3.5, 0.4, PI / 2], [1.6, -1.2, PI]]
}

function hobbyExtras(c: Ctx): void {
  const { g } = c
  hangingSign(c, texts('hobby')[0], -2, -0.3)
  // cutting mats, paint pots, brushes and a model on the table
  for (const x of [-2.6, -1.4]) box(g, [0.45, 0.01, 0.3], [x, 0.77, 0.4], material('#3e6b3a'), false)
  row(c.g, -2.3, 0.765, 0.55, 6, 0.12, 0.025, 0.05)
  for (let i = 0; i < 3; i++) box(g, [0.01, 0.01, 0.16], [-1.75 + i * 0.04, 0.78, 0.25], material('#6a4a35'), false)
  figure(g, [-1.4, 0.77, 0.35], '#8e9297', '#c9ccd0', 0.3)
  showcase(c, 3.68, 0, -PI / 2, 1.6)
  // kit boxes stacked behind the counter
  solidBox(c, [0.55, 0.12, 0.35], [3.6, 0.06, -3.2], GOODS[1])
  for (let i = 1; i < 4; i++) box(g, [0.55 - i * 0.04, 0.12, 0.35], [3.6, 0.06 + i * 0.13, -3.2], material(GOODS[i + 1]))
}

function cards(c: Ctx): Spot[] {
  counter(c, -2.2, -2.2, 2.4, '#1d1d1f', '#c9a227')
  showcase(c, 2.4, -3.15, 0, 2.4)
  for (const [x, z] of CARDS_TABLES) table(c, x, z, 2, '#2b3a63')
  return [[-2.2, -2.95, 0], [2.4, -2.3, PI], [-1.2, 0.6, -PI / 2]]
}

function cardsExtras(c: Ctx): void {
  const { g } = c
  // play mats with a few cards, a case of cards on the counter
  for (const [x, z] of CARDS_TABLES) {
    box(g, [0.7, 0.01, 0.6], [x, 0.51, z], material('#3e6b3a'), false)
    for (let i = 0; i < 6; i++) box(g, [0.06, 0.005, 0.09], [x - 0.2 + (i % 3) * 0.2, 0.518, z + (i < 3 ? -0.18 : 0.18)], material(GOODS[i]), false)
  }
  glassBox(c, [-2.6, 0.79, -2.2], [0.8, 0.25, 0.4])
  // the event notice on a stand by the door
  solidBox(c, [0.4, 0.04, 0.4], [-2.4, 0.02, 2.2], '#3a3f46')
  box(g, [0.03, 1.2, 0.03], [-2.4, 0.6, 2.2], material('#3a3f46'), false)
  const t = sign(c.glow, texts('cards')[0], 1.1, 0.4, '#e9b949', '#1d1d1f')
  t.position.set(-2.4, 1.35, 2.23)
  g.add(t)
}

function airport(c: Ctx): Spot[] {
  const { g, s } = c
  for (const x of [-3.4, -1.5, 3.4]) {
    counter(c, x, -2.7, 1.6, '#2f5fb3', '#f1f3f5')
    box(g, [0.3, 0.25, 0.04], [x + 0.4, 0.95, -2.85], screenFace(), false)
    box(g, [0.02, 0.3, 0.02], [x + 0.4, 0.7, -2.87], material('#3a3f46'), false)
  }
  // baggage belts beside the check-in counters
  for (const x of [-2.45, -0.55]) {
    solidBox(c, [0.3, 0.3, 0.6], [x, 0.15, -2.7], '#8e9297')
    box(g, [0.28, 0.01, 0.58], [x, 0.305, -2.7], material('#26272b'), false)
  }
  const [x, z, t, len] = AIRPORT_BENCH
  seating(c, x, z, t, len, '#8e9297')
  screen(c, 2, 0.9, [2.2, 1.5, -s.d / 2 + 0.09])
  return [[-3.4, -3.35, 0], [-1.5, -3.35, 0], [-2.4, -1.9, PI], [3.4, -1.9, PI]]
}

function airportExtras(c: Ctx): void {
  const { g, s } = c
  const [checkIn, immigration, customs, info, baggage] = texts('airport')
  hangingSign(c, checkIn, -2.45, -1.9)
  hangingSign(c, immigration, 2, 0.2)
  hangingSign(c, customs, 2, 1.4)
  const i = sign(c.glow, info, 1.5, 0.26, '#f2c94c', '#1d1f24')
  i.position.set(3.4, 1.15, -2.5)
  g.add(i)
  box(g, [0.02, 0.5, 0.02], [3.4, 0.9, -2.6], material('#3a3f46'), false)
  board(c, baggage, 1.6, 0.34, [-s.w / 2 + 0.08, 1.9, 2.4], '#1d1f24', '#f2c94c', PI / 2, '#1d1f24')
  // suitcases by the bench
  for (const [sx, col] of [[-4.3, '#d8452f'], [-1.55, '#2b3a63']] as const) {
    solidBox(c, [0.42, 0.6, 0.25], [sx, 0.34, 1.9], col)
    box(g, [0.2, 0.03, 0.03], [sx, 0.7, 1.9], material('#3a3f46'), false)
    for (const u of [-0.15, 0.15]) cylinder(g, 0.03, 0.03, [sx + u, 0.03, 1.9], material('#26272b'), 6).rotation.z = PI / 2
  }
}

function expo(c: Ctx): Spot[] {
  const { g, s } = c
  counter(c, -3.2, -2.6, 2.2, '#e0507f', '#e9ecf0')
  // the stage and its screen
  solidBox(c, [4, 0.4, 1.6], [2.6, 0.2, -s.d / 2 + 0.9], '#2a2d4a')
  box(g, [4, 0.05, 0.05], [2.6, 0.4, -s.d / 2 + 1.7], material('#e0507f'), false)
  screen(c, 2.7, 1.1, [2.9, 1.35, -s.d / 2 + 0.09])
  for (const [x, z, t] of EXPO_CHAIRS) chair(c, x, z, t, '#5a5f66')
  return [[-3.2, -3.3, 0], [-3, -1.8, PI], [0.4, 0.9, -0.6]]
}

function expoExtras(c: Ctx): void {
  const { g, s } = c
  const [hall, queueEnd, stage] = texts('expo')
  hangingSign(c, hall, -1.6, -0.6)
  const st = sign(c.glow, stage, 2, 0.3, '#2a2d4a', '#f2c94c')
  st.position.set(2.6, 0.2, -s.d / 2 + 1.71)
  g.add(st)
  // queue posts with belts, the last one carrying the end-of-line sign
  const posts = [-1.8, -0.6, 0.6]
  for (const z of posts) {
    solidBox(c, [0.25, 0.03, 0.25], [-1.6, 0.015, z], '#3a3f46')
    cylinder(g, 0.03, 0.95, [-1.6, 0.5, z], material('#c9ccd0', { metalness: 0.6 }), 6)
  }
  solidBox(c, [0.04, 0.06, posts[2] - posts[0]], [-1.6, 0.9, (posts[0] + posts[2]) / 2], '#2f5fb3')
  const q = sign(c.glow, queueEnd, 0.7, 0.28, '#f2c94c', '#1d1f24')
  q.position.set(-1.6, 1.25, posts[2] + 0.02)
  g.add(q)
  // goods on the counter
  for (let i = 0; i < 5; i++) box(g, [0.25, 0.3, 0.03], [-4 + i * 0.4, 0.82, -2.75], material(GOODS[i * 2]), false)
}

type Extras = (c: Ctx) => void

const ROOMS: Readonly<Record<string, readonly [Furnisher, Extras]>> = {
  station: [station, stationExtras],
  hotel: [hotel, hotelExtras],
  cityhall: [cityhall, cityhallExtras],
  clinic: [clinic, clinicExtras],
  drugstore: [drugstore, drugstoreExtras],
  bank: [bank, bankExtras],
  office: [office, officeExtras],
  izakaya: [izakaya, izakayaExtras],
  ramen: [ramen, ramenExtras],
  konbini: [konbini, konbiniExtras],
  clothes: [clothes, clothesExtras],
  salon: [salon, salonExtras],
  cafe: [cafe, cafeExtras],
  post: [post, postExtras],
  koban: [koban, kobanExtras],
  realestate: [realestate, realestateExtras],
  karaoke: [karaoke, karaokeExtras],
  library: [library, libraryExtras],
  super: [supermarket, supermarketExtras],
  sento: [sento, sentoExtras],
  bakery: [bakery, bakeryExtras],
  denki: [denki, denkiExtras],
  anime: [anime, animeExtras],
  maid: [maid, maidExtras],
  gacen: [gacen, gacenExtras],
  hobby: [hobby, hobbyExtras],
  cards: [cards, cardsExtras],
  airport: [airport, airportExtras],
  expo: [expo, expoExtras],
}

/** Each town room: its furniture, then its small extras. */
export const TOWN_FURNISH: Readonly<Record<string, Furnisher>> = Object.fromEntries(
  Object.entries(ROOMS).map(([key, [furnish, extras]]) => [
    key,
    (c: Ctx) => {
      const spots = furnish(c)
      extras(c)
      return spots
    },
  ]),
)

const benches = (list: readonly (readonly [number, number, number, number])[], sofa = false): Seat[] =>
  list.flatMap(([x, z, t, len]) => benchSeats(x, z, t, len, sofa))
const tables = (list: readonly (readonly [number, number])[], r: number, n: number): Seat[] => list.flatMap(([x, z]) => tableSeats(x, z, r, n, CHAIR_SEAT))

/** Where extras sit; a town room missing here has nowhere to sit. */
export const TOWN_SEATS: Readonly<Record<string, () => Seat[]>> = {
  izakaya: () => [...seatRow(-2.6, -0.95, 6, 0.55, PI, STOOL_SEAT), ...tableSeats(-2.4, 1.6, 0.65, 4), ...tableSeats(1.6, 1.8, 0.65, 4)],
  ramen: () => seatRow(-2.2, -0.75, 8, 0.6, PI, STOOL_SEAT),
  karaoke: () => [-1.6, -0.6, 0.4, 1.2].flatMap((z) => [[-2.7, z, PI / 2, 0.44], [2.7, z, -PI / 2, 0.44]] as Seat[]),
  cafe: () => tables(CAFE_TABLES, 0.65, 2),
  library: () => tables(LIBRARY_TABLES, 0.75, 4),
  station: () => benches([STATION_BENCH]),
  cityhall: () => benches(CITYHALL_BENCHES),
  clinic: () => benches(CLINIC_BENCHES),
  bank: () => benches([BANK_BENCH]),
  hotel: () => benches([HOTEL_SOFA], true),
  sento: () => benches([SENTO_BENCH]),
  salon: () => [...SALON_PLACES.map((z) => [SALON_CHAIR_X, z, -PI / 2, 0.5] as Seat), ...benches([SALON_BENCH])],
  maid: () => tables([MAID_TABLE], 0.7, 4),
  hobby: () => HOBBY_STOOLS,
  airport: () => benches([AIRPORT_BENCH]),
  expo: () => EXPO_CHAIRS,
  cards: () => tables(CARDS_TABLES, 0.65, 2),
}
