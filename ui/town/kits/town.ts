// The modern town: shopping streets, the station and rail, the electric street.
import { Group, type Object3D } from 'three'
import type { FreeX, Rect } from '../freeX'
import { solidOf, townElectricRow, townFiller, townFillerRect, townStreetRow } from '../filler'
import { MARK_TOP, ROAD_TOP, WALK_TOP, roadWord, seamsX, seamsZ, stripX, stripZ, zebra } from '../ground'
import type { CityKit, Traffic } from '../kit'
import { townBuilders } from '../builders/town'
import { bench, bicycle, gableRoof, streetLamp, tree, utilityPole, vendingMachines, windowRows, wires, type TreeKind } from '../props'
import { box, cylinder, material, merge, sign, type Glow, type Vec3 } from '../toolkit'
import { car, train } from '../traffic'

const HX = 25.6
const ASPHALT = '#9c9ea2'
const WALK = '#e6dfd1'

function road(g: Object3D, z: number, width: number): void {
  stripX(g, -HX + 0.4, HX - 0.4, z, width, ASPHALT)
  for (const s of [-1, 1]) stripX(g, -HX + 0.4, HX - 0.4, z + s * (width / 2 + 0.3), 0.6, WALK, WALK_TOP)
  const white = material('#f5f3ee')
  for (let x = -HX + 1.2; x < HX - 1.2; x += 1.6) {
    if (Math.abs(x - 8) < 1.6 || Math.abs(x + 8) < 1.6) continue
    box(g, [0.8, 0.006, 0.1], [x, MARK_TOP - 0.007, z], white, false)
  }
}

function streets(glow: Glow): Group {
  const g = new Group()
  road(g, -1, 2.6)
  road(g, 8.2, 2.4)
  for (const x of [-8, 8]) {
    stripZ(g, 0.3, 25, x, 2.2, ASPHALT, ROAD_TOP - 0.004)
    zebra(g, x, -1, 'x', 1.6, 2.4)
    zebra(g, x, 8.2, 'x', 1.6, 2.2)
    box(g, [2.2, 0.006, 0.2], [x, MARK_TOP - 0.007, 1.4], material('#f5f3ee'), false)
    const word = roadWord(glow.canvas, '止まれ', 1.5, 0.6)
    word.position.set(x, MARK_TOP, 2.2)
    g.add(word)
  }
  // the electric street and the promenade beyond the fair
  stripX(g, -HX + 0.6, HX - 0.6, 23.4, 3.2, '#c9a58c')
  seamsX(g, -HX + 0.6, HX - 0.6, 23.4, 3.2, 1.2, '#a98a74', ROAD_TOP)
  for (const s of [-1, 1]) stripX(g, -HX + 0.6, HX - 0.6, 23.4 + s * 1.85, 0.14, '#b9b2a6', 0.09)
  for (const z of [21.9, 24.9]) cylinder(g, 0.14, 3.4, [-23.4, 1.7, z], material('#3a3f46', { metalness: 0.4 }), 8)
  box(g, [0.3, 0.3, 3.4], [-23.4, 3.3, 23.4], material('#2a2d33'))
  for (const s of [-1, 1]) {
    const t = sign(glow, '電気街', 2.4, 0.7, '#1f1f2e', '#ff6fa8', { neon: true })
    t.rotation.y = (s * Math.PI) / 2
    t.position.set(-23.4 + s * 0.16, 3.3, 23.4)
    g.add(t)
  }
  stripX(g, -HX + 1.2, HX - 1.2, 40.8, 2.6, '#c9a58c')
  seamsX(g, -HX + 1.2, HX - 1.2, 40.8, 2.6, 1.2, '#a98a74', ROAD_TOP)
  for (const x of [-9, 9]) {
    stripZ(g, 25, 39.5, x, 1.4, '#d3c6b2')
    seamsZ(g, 25, 39.5, x, 1.4, 1.2, '#b3a690', ROAD_TOP)
  }
  // station forecourt and the path to the level crossing
  stripX(g, -5.4, 5.4, -9.4, 3.4, '#d3c6b2')
  seamsX(g, -5.4, 5.4, -9.4, 3.4, 1.2, '#b3a690', ROAD_TOP)
  stripZ(g, -14.8, -2.4, 7, 1.2, '#d3c6b2', ROAD_TOP + 0.004)
  // traffic lights at both crossings
  for (const x of [-8, 8]) {
    for (const [dx, z, turn] of [
      [-1.4, -2.7, 0],
      [1.4, 0.7, Math.PI],
    ] as const) {
      cylinder(g, 0.05, 2.6, [x + dx, 1.3, z], material('#6d7177', { metalness: 0.4 }), 6)
      const head = new Group()
      box(head, [0.7, 0.24, 0.16], [0, 0, 0], material('#3a3f46'))
      ;['#3fae74', '#e9b949', '#d8452f'].forEach((c, i) =>
        cylinder(head, 0.07, 0.03, [-0.22 + i * 0.22, 0, 0.09], material(c, { emissive: c, emissiveIntensity: 0.6 }), 10).rotateX(Math.PI / 2),
      )
      head.position.set(x + dx, 2.5, z)
      head.rotation.y = turn
      g.add(head)
    }
  }
  return g
}

function rail(glow: Glow, walls: Rect[]): Group {
  const g = new Group()
  const z = -15.2
  stripX(g, -HX + 0.3, HX - 0.3, z, 1.6, '#8a857c', 0.06)
  const sleeper = material('#6b5a4a')
  for (let x = -HX + 0.6; x < HX - 0.4; x += 0.7) box(g, [0.2, 0.05, 1.2], [x, 0.085, z], sleeper, false)
  for (const s of [-0.4, 0.4]) box(g, [2 * HX - 0.6, 0.06, 0.07], [0, 0.14, z + s], material('#8e9297', { metalness: 0.6, roughness: 0.4 }), false)
  box(g, [16, 0.5, 3.4], [0, 0.25, -17.8], material('#c9c3b6'))
  box(g, [16, 0.02, 0.12], [0, 0.51, -16.25], material('#e9c64a'), false)
  // level crossing
  box(g, [1.4, 0.05, 1.8], [7, 0.17, z], material('#4a4f57'), false)
  for (const [x, zz, s] of [
    [6.1, -16.4, 1],
    [7.9, -14.0, -1],
  ] as const) {
    cylinder(g, 0.06, 1.6, [x, 0.8, zz], material('#f2f1ec'), 8)
    box(g, [0.3, 0.14, 0.1], [x, 1.5, zz], material('#2a2d33'))
    for (const o of [-0.1, 0.1]) box(g, [0.08, 0.08, 0.05], [x + o, 1.5, zz + s * 0.07], glow.lanterns, false)
    // the barrier arm stands raised, pivoting at the post
    const arm = new Group()
    box(arm, [2.4, 0.06, 0.06], [s * 1.2, 0, 0], material('#f5f3ee'), false)
    for (let i = 0; i < 3; i++) box(arm, [0.25, 0.065, 0.065], [s * (0.4 + i * 0.8), 0, 0], material('#d8452f'), false)
    arm.position.set(x, 0.95, zz)
    arm.rotation.z = s * 1.2
    g.add(arm)
  }
  walls.push([-25.6, -16.2, 5.5, -14.2], [8.5, -16.2, 25.6, -14.2])
  return g
}

const LAMPS: readonly [number, number][] = [
  [-18, -2.9], [-13.8, -2.9], [-6, -2.9], [6, -2.9], [13.8, -2.9], [18, -2.9], [-14, 9.9], [-4, 9.9], [4, 9.9], [14, 9.9],
  [-1.6, -8], [1.6, -8], [-15, 25.35], [-6, 25.35], [6, 25.35], [15, 25.35], [-16, -16.4], [-5, -16.4], [10, -16.4],
  [18, -16.4], [-10.4, 38.6], [10.4, 38.6], [-10.4, 28.2], [10.4, 28.2], [-18, 42.5], [18, 42.5], [-3.2, 42.5], [3.2, 42.5],
]

function lamps(glow: Glow, free: FreeX, out: Vec3[]): Group {
  const g = new Group()
  for (const [x, z] of LAMPS) {
    const fx = free(x, z)
    if (fx !== null) out.push(streetLamp(glow, g, fx, z))
  }
  return g
}

const POLE_ROWS: readonly [number, readonly number[]][] = [
  [-2.62, [-20, -15.8, -11.4, -3.2, 3.2, 11.4, 15.8, 20]],
  [9.75, [-19.4, -15, -10.4, -1.2, 5.4, 10.4, 15, 19.4]],
]

function poles(free: FreeX): Group {
  const g = new Group()
  const spans: [Vec3, Vec3, number][] = []
  let count = 0
  for (const [z, xs] of POLE_ROWS) {
    let prev: Vec3[] | null = null
    xs.forEach((x, i) => {
      const fx = free(x, z)
      if (fx === null) {
        prev = null
        return
      }
      const tops = utilityPole(g, fx, z, count++ % 3 === 2)
      if (prev) for (let w = 0; w < 3; w++) spans.push([prev[w], tops[w], 0.35 + 0.05 * w])
      // runs break after the third and the fifth pole
      prev = i === 2 || i === 4 ? null : tops
    })
  }
  for (const x of [-24.6, 24.6]) utilityPole(g, x, 16)
  merge(g)
  g.add(wires(spans))
  return g
}

function fillers(glow: Glow): Group {
  const g = new Group()
  townStreetRow.forEach((r, i) => g.add(townFiller(glow, r, i + 1, false)))
  townElectricRow.forEach((r, i) => g.add(townFiller(glow, r, i + 3, true)))
  return g
}

const TREES: readonly [TreeKind, number, number, number][] = [
  ['green', -22, 43.4, 1], ['sakura', -14, 43.4, 0.9], ['green', -6, 43.4, 1.1], ['green', 6, 43.4, 1.1], ['sakura', 14, 43.4, 0.9],
  ['green', 22, 43.4, 1], ['deep', -19.2, 14.6, 1.2], ['deep', -12.8, 14.9, 1.1], ['green', -19.6, 10.6, 0.9],
  ['sakura', -2.6, 15.6, 1], ['sakura', 7.3, 15.4, 1], ['green', 7.4, 10.8, 0.8], ['green', -22.4, -12.2, 1.1],
  ['deep', 22.4, -12.2, 1.1], ['green', -7.4, -11.6, 0.9], ['sakura', 5.2, -11.9, 0.8], ['deep', -12, -29.6, 1.2],
  ['deep', 12, -29.6, 1.2], ['green', -22, -28.4, 1.1], ['green', 22, -28.4, 1.1], ['green', -23, -20.4, 1],
  ['deep', 23, -20.4, 1], ['green', -10.2, 27.2, 1], ['sakura', -10.2, 34, 1], ['green', -14.2, 31, 1.1],
  ['deep', -20, 28, 1.2], ['green', -20, 35, 1.1], ['sakura', -23.4, 31.5, 0.9], ['green', 9.8, 35.6, 0.9],
  ['sakura', -9.6, 16.2, 0.9], ['sakura', 9.6, 16.2, 0.9], ['green', -23.9, 15.6, 1], ['green', 23.9, 15.6, 1],
  ['deep', -24.5, 1.2, 0.9], ['deep', 24.5, 1.2, 0.9], ['green', 24.3, 26, 1], ['green', -24.3, 26.6, 1],
]

const BENCHES: readonly [number, number, number][] = [
  [-16, 24.7, Math.PI], [-4, 24.7, Math.PI], [4, 24.7, Math.PI], [16, 24.7, Math.PI], [-8, 42.3, Math.PI],
  [8, 42.3, Math.PI], [-3.6, -8.4, Math.PI], [3.6, -8.4, Math.PI], [-13.2, 15.8, 0], [-14.5, -20.8, 0],
]

const MANHOLES: readonly [number, number][] = [[-12, -1], [4, -1], [18, -1], [-6, 8.2], [10.5, 8.2], [8, 16]]

function greenery(): Group {
  const g = new Group()
  for (const [kind, x, z, s] of TREES) tree(g, kind, x, z, s)
  return g
}

function houses(glow: Glow, walls: Rect[]): Group {
  const g = new Group()
  const block = new Group()
  box(block, [5, 3.4, 2.8], [0, 1.7, 0], material('#d9d3c6'))
  windowRows(glow, block, { face: 'front', w: 5, d: 2.8, cols: 5, rows: 3, y: 0.7, step: 1.05, wh: 0.55 })
  for (let f = 0; f < 3; f++) box(block, [5, 0.06, 0.5], [0, 0.35 + f * 1.05, 1.65], material('#c9c3b6'), false)
  box(block, [5.1, 0.14, 2.9], [0, 3.47, 0], material('#a9a398'))
  block.position.set(-17, 0, -10.2)
  g.add(block)
  walls.push([-19.6, -11.7, -14.4, -8.7])
  for (const [x, body, roof] of [
    [-11.2, '#efe6d6', '#5a6470'],
    [11.2, '#e6d8c2', '#8a4a3a'],
    [16.8, '#dfe4e2', '#3c4049'],
  ] as const) {
    const h = new Group()
    box(h, [3, 2.2, 2.4], [0, 1.1, 0], material(body))
    gableRoof(h, 3, 2.4, 2.2, 0.9, roof, 0, body)
    windowRows(glow, h, { face: 'front', w: 3, d: 2.4, cols: 2, rows: 2, y: 0.7, step: 0.9, wh: 0.45, ww: 0.6 })
    box(h, [0.6, 1.0, 0.04], [0.2, 0.5, 1.22], material('#6a4a35'), false)
    h.position.set(x, 0, -10.2)
    g.add(h)
    walls.push([x - 1.65, -11.55, x + 1.65, -8.85])
  }
  return g
}

function furniture(glow: Glow): Group {
  const g = new Group()
  for (const [x, z, t] of BENCHES) bench(g, [x, 0, z], t)
  const rail = material('#f2f1ec')
  for (const z of [-2.35, 0.35, 6.95, 9.45]) {
    for (const [x1, x2] of [
      [-24, -19],
      [-13.6, -9.6],
      [9.6, 13.6],
      [19, 24],
    ]) {
      box(g, [x2 - x1, 0.06, 0.06], [(x1 + x2) / 2, 0.62, z], rail, false)
      for (let x = x1; x <= x2 + 1e-6; x += 1) box(g, [0.06, 0.62, 0.06], [x, 0.31, z], rail, false)
    }
  }
  vendingMachines(glow, g, 2, [-1.7, 0, -3.55])
  vendingMachines(glow, g, 3, [0, 0, 5.6])
  vendingMachines(glow, g, 2, [-7.6, 0, 11.4], Math.PI)
  const colours = ['#3554d1', '#d8452f', '#f2f1ec', '#3fae74', '#e9b949', '#2a2d33']
  for (let i = 0; i < 6; i++) bicycle(g, [2.4 + i * 0.42, 0, -8.2], Math.PI / 2, colours[i])
  // traffic mirror
  cylinder(g, 0.045, 2.4, [-9.6, 1.2, 6.6], material('#f08a3c'), 6)
  const mirror = cylinder(g, 0.32, 0.05, [-9.6, 2.5, 6.75], material('#e9eef2', { metalness: 0.8, roughness: 0.15 }), 16)
  mirror.rotation.x = Math.PI / 2
  cylinder(g, 0.36, 0.04, [-9.6, 2.5, 6.72], material('#f08a3c'), 16).rotation.x = Math.PI / 2
  // bus stop
  cylinder(g, 0.04, 2, [12.6, 1, 0.75], material('#c9ccd0', { metalness: 0.4 }), 6)
  const stop = cylinder(g, 0.26, 0.04, [12.6, 2.05, 0.75], material('#2f7fb3'), 16)
  stop.rotation.x = Math.PI / 2
  const busSign = sign(glow, 'バス', 0.36, 0.18, '#2f7fb3', '#ffffff')
  busSign.position.set(12.6, 2.05, 0.78)
  g.add(busSign)
  bench(g, [13.6, 0, 1.4], Math.PI, 1.1)
  for (const [x, z] of MANHOLES) cylinder(g, 0.32, 0.012, [x, ROAD_TOP + 0.003, z + 0.6], material('#5a5e66', { metalness: 0.5 }), 14)
  return g
}

function scenery(glow: Glow, free: FreeX, lampList: Vec3[], walls: Rect[]): Object3D[] {
  const groups = [streets(glow), rail(glow, walls), lamps(glow, free, lampList), fillers(glow), greenery(), houses(glow, walls), furniture(glow)]
  for (const g of groups) merge(g)
  return [...groups, poles(free)]
}

function traffic(planes: import('three').Plane[]): Traffic {
  const t = train(planes, 3)
  t.position.set(-40, 0.18, -15.2)
  return {
    train: t,
    cars: [
      car(planes, '#d8452f', -1.6, 3.2, -6),
      car(planes, '#f2f1ec', -0.4, -2.6, 10),
      car(planes, '#3554d1', 7.65, 2.4, 4),
      car(planes, '#e9b949', 8.75, -3, -14),
    ],
  }
}

const solids = [...townStreetRow, ...townElectricRow].map(solidOf)
export const townFillerWalls = [...townStreetRow, ...townElectricRow].map(townFillerRect)

export const townKit: CityKit = {
  key: 'town',
  hx: HX,
  nz: 32,
  hz: 44.4,
  home: [0, -0.6, 6.5],
  dist: 86,
  island: { tile: [214, 208, 195], side: '#b49c7d' },
  builders: townBuilders,
  solids,
  scenery: (glow, free, lampList, walls) => {
    walls.push(...townFillerWalls)
    return scenery(glow, free, lampList, walls)
  },
  lit: [1, 2, 3, 4, 7, 8],
  lanes: [
    { z: -2.32, from: -24.4, to: 24.4 },
    { z: 6.6, from: -24.4, to: 24.4 },
    { z: 9.45, from: -24.4, to: 24.4 },
    { z: 23.6, from: -23, to: 24.4 },
    { z: 24.7, from: -23, to: 24.4 },
    { z: -17.4, from: -23.6, to: 23.6 },
    { z: 40.3, from: -23.6, to: 23.6 },
    { z: 41.4, from: -23.6, to: 23.6 },
  ],
  perLane: 9,
  kimono: 0,
  traffic,
  start: [0, -6.4, Math.PI],
}
