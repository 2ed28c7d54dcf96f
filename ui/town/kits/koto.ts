// The old capital: stone-paved streets, a canal with two bridges, bamboo, a
// pond, townhouses and the tram to the station.
import { CylinderGeometry, DodecahedronGeometry, Group, SphereGeometry, type Object3D, type Plane } from 'three'
import type { FreeX, Rect } from '../freeX'
import { kotoFiller, kotoFillerRect, kotoFillers, solidOf } from '../filler'
import { ROAD_TOP, seamsX, seamsZ, stripX, stripZ } from '../ground'
import type { CityKit, Traffic } from '../kit'
import { kotoBuilders } from '../builders/koto'
import { bench, shrub, stoneLantern, streetLantern, tree, type TreeKind } from '../props'
import { parkMiller } from '../rng'
import { box, cylinder, material, merge, sign, solid, type Glow, type Vec3 } from '../toolkit'
import { tram } from '../traffic'

const HX = 21
const STONE = '#a9a59d'
const SEAM = '#8f8a80'

const STREETS: readonly [number, number, string][] = [
  [-20.6, 2, STONE], [-9.4, 2, STONE], [-0.9, 2.4, STONE], [13.6, 2.4, STONE], [42.8, 2.4, STONE], [30.2, 2.4, '#8f8b84'],
]

/** [x, z1, z2] */
const ALLEYS: readonly [number, number, number][] = [
  [-5.4, -19.6, -10.4], [10.7, -19.6, -10.4], [-7.8, -8.4, -2.1], [12.2, -8.4, -2.1], [-8.4, 14.8, 29], [5.6, 14.8, 29],
]

function streets(): Group {
  const g = new Group()
  for (const [z, w, colour] of STREETS) {
    stripX(g, -HX + 0.6, HX - 0.6, z, w, colour)
    seamsX(g, -HX + 0.6, HX - 0.6, z, w, 1.2, SEAM, ROAD_TOP)
  }
  stripX(g, -HX + 0.6, HX - 0.6, 6.4, 1.4, '#b3ab9c')
  seamsX(g, -HX + 0.6, HX - 0.6, 6.4, 1.4, 1.2, SEAM, ROAD_TOP)
  for (const [x, z1, z2] of ALLEYS) {
    stripZ(g, z1, z2, x, 1.2, STONE, ROAD_TOP - 0.004)
    seamsZ(g, z1, z2, x, 1.2, 1.2, SEAM, ROAD_TOP - 0.004)
  }
  // side paths from the street to the bridges and on to the lane
  for (const x of [-7.8, 12.2]) {
    stripZ(g, 0.3, 1.7, x, 1.4, STONE, ROAD_TOP - 0.004)
    stripZ(g, 5.3, 5.7, x, 1.4, STONE, ROAD_TOP - 0.004)
  }
  return g
}

function canal(walls: Rect[]): Group {
  const g = new Group()
  box(g, [2 * HX - 0.8, 0.012, 3.6], [0, 0.006, 3.5], material('#79b4c9', { roughness: 0.18, metalness: 0.1, flatShading: false }), false)
  const edge = material('#8f8a80')
  for (const z of [1.6, 5.4]) box(g, [2 * HX - 0.8, 0.16, 0.28], [0, 0.08, z], edge)
  // vermilion bridge with gold post caps
  const red = material('#c8412f')
  const gold = material('#e0b64a', { metalness: 0.5, roughness: 0.4 })
  box(g, [1.6, 0.12, 4.6], [-7.8, 0.32, 3.5], material('#7a5a40'))
  for (const s of [-1, 1]) {
    box(g, [0.08, 0.08, 4.6], [-7.8 + s * 0.75, 0.86, 3.5], red, false)
    for (let i = 0; i < 5; i++) {
      const z = 1.4 + i * 1.05
      box(g, [0.1, 0.56, 0.1], [-7.8 + s * 0.75, 0.6, z], red)
      solid(g, new SphereGeometry(0.07, 6, 4), [-7.8 + s * 0.75, 0.92, z], gold, false)
    }
  }
  // wooden bridge
  const wood = material('#8a6a4a')
  box(g, [1.6, 0.12, 4.6], [12.2, 0.3, 3.5], wood)
  for (const s of [-1, 1]) {
    box(g, [0.07, 0.07, 4.6], [12.2 + s * 0.75, 0.8, 3.5], wood, false)
    for (let i = 0; i < 4; i++) box(g, [0.09, 0.5, 0.09], [12.2 + s * 0.75, 0.55, 1.5 + i * 1.33], wood)
  }
  const stepStone = material('#b9b3a6')
  for (let i = 0; i < 5; i++) cylinder(g, 0.26, 0.1, [-17 + (i % 2) * 0.3, 0.06, 2.1 + i * 0.7], stepStone, 7)
  walls.push([-21, 1.6, -8.8, 5.4], [-6.8, 1.6, 1.2, 5.4], [5.6, 1.6, 11.2, 5.4], [13.2, 1.6, 21, 5.4])
  return g
}

function tramLine(glow: Glow, walls: Rect[]): Group {
  const g = new Group()
  const z = 45.7
  stripX(g, -HX + 0.4, HX - 0.4, z, 1.5, '#8a857c', 0.05)
  const sleeper = material('#6b5a4a')
  for (let x = -HX + 0.8; x < HX - 0.5; x += 1.3) box(g, [0.2, 0.04, 1.2], [x, 0.07, z], sleeper, false)
  for (const s of [-0.42, 0.42]) box(g, [2 * HX - 0.8, 0.05, 0.06], [0, 0.11, z + s], material('#8e9297', { metalness: 0.6, roughness: 0.4 }), false)
  const pole = material('#5a5e66', { metalness: 0.3 })
  for (let x = -18; x <= 18 + 1e-6; x += 7.2) {
    cylinder(g, 0.06, 3.2, [x, 1.6, z + 1.05], pole, 6)
    box(g, [0.05, 0.05, 1.2], [x, 3.05, z + 0.5], pole, false)
  }
  box(g, [2 * HX - 1.2, 0.025, 0.025], [0, 2.95, z], material('#2a2d33'), false)
  // tram stop: a roofed sign and a round stop sign
  const stop = new Group()
  box(stop, [3, 0.16, 1.2], [0, 0.08, 0], material('#cfc8b8'))
  for (const x of [-1.2, 1.2]) cylinder(stop, 0.05, 2.2, [x, 1.26, -0.3], pole, 6)
  box(stop, [3, 0.08, 1.3], [0, 2.4, -0.1], material('#3c4049'))
  const name = sign(glow, '古都駅前', 1.8, 0.36, '#f3efe2', '#2a211b', { serif: true })
  name.position.set(0, 2.2, 0.56)
  stop.add(name)
  cylinder(stop, 0.03, 1.7, [1.9, 0.85, 0], pole, 6)
  const disc = cylinder(stop, 0.24, 0.04, [1.9, 1.75, 0], material('#3f7a5a'), 16)
  disc.rotation.x = Math.PI / 2
  const den = sign(glow, '電', 0.26, 0.26, '#3f7a5a', '#ffffff')
  den.position.set(1.9, 1.75, 0.03)
  stop.add(den)
  stop.position.set(6, 0, 44.4)
  g.add(stop)
  walls.push([-21, 44.75, 21, 47.5])
  return g
}

const LANTERNS: readonly [number, readonly number[]][] = [
  [-19.3, [-19, -12, -4.5, 4.5, 13, 19]],
  [-10.6, [-18, -6, 3, 9.5, 17]],
  [-2.35, [-19, -12.6, -7, -0.2, 5, 12.8, 18.2]],
  [0.55, [-17, -10, -4, 3, 9, 16]],
  [12.3, [-18, -9, 1, 9.5, 17]],
  [15.0, [4.5]],
  [29.0, [-18, -9, 0, 6, 14]],
  [41.55, [-17, -6, 5, 16]],
]

function lanterns(glow: Glow, free: FreeX, out: Vec3[]): Group {
  const g = new Group()
  for (const [z, xs] of LANTERNS) {
    for (const x of xs) {
      const fx = free(x, z)
      if (fx !== null) out.push(streetLantern(glow, g, fx, z))
    }
  }
  for (const [x, z] of [
    [-19.6, 6.2],
    [19.6, 6.2],
    [15, 17.8],
  ])
    stoneLantern(glow, g, [x, 0, z])
  // post box
  box(g, [0.4, 0.9, 0.36], [1, 0.45, -2.6], material('#c8322a'))
  box(g, [0.48, 0.06, 0.44], [1, 0.93, -2.6], material('#a82a22'))
  for (const [x, z, t] of [
    [-13, 0.95, 0],
    [-3, 41.3, Math.PI],
    [3, 41.3, Math.PI],
    [9.2, 7.4, Math.PI],
  ] as const)
    bench(g, [x, 0, z], t)
  return g
}

/** [x1, z1, x2, z2, stalks] */
export const GROVES: readonly [number, number, number, number, number][] = [
  [-4.4, -18.6, -2.4, -11.6, 64],
  [-20.4, 15.2, -17.8, 22, 42],
]

function bamboo(walls: Rect[]): Group {
  const g = new Group()
  const rand = parkMiller(11)
  const stalk = material('#6f9a4a')
  const node = material('#5a7f3c')
  const leaves = material('#7fae52')
  for (const [x1, z1, x2, z2, n] of GROVES) {
    for (let i = 0; i < n; i++) {
      const x = x1 + rand() * (x2 - x1)
      const z = z1 + rand() * (z2 - z1)
      const h = 3.6 + rand() * 2.2
      const lean = (rand() - 0.5) * 0.12
      const s = solid(g, new CylinderGeometry(0.05, 0.065, h, 6), [x, h / 2, z], stalk)
      s.rotation.z = lean
      for (let y = 0.9; y < h - 0.4; y += 0.9) cylinder(g, 0.072, 0.04, [x - Math.sin(lean) * y, y, z], node, 6)
      const top = solid(g, new SphereGeometry(0.45, 6, 4), [x - Math.sin(lean) * h, h - 0.1, z], leaves)
      top.scale.set(1, 1.6, 1)
    }
    walls.push([x1, z1, x2, z2])
  }
  return g
}

function pond(): Group {
  const g = new Group()
  const [cx, cz] = [17.2, 19.2]
  const water = cylinder(g, 1, 0.02, [cx, 0.02, cz], material('#6aa8bc', { roughness: 0.15, metalness: 0.1, flatShading: false }), 24)
  water.scale.set(2.2, 1, 1.5)
  water.castShadow = false
  const rock = material('#8f8a80')
  for (let i = 0; i < 12; i++) {
    const a = (i / 12) * Math.PI * 2
    const r = solid(g, new DodecahedronGeometry(0.26 + (i % 3) * 0.06, 0), [cx + Math.cos(a) * 2.3, 0.1, cz + Math.sin(a) * 1.6], rock)
    r.scale.set(1, 0.6, 1)
  }
  const koi: [number, number, number, string][] = [
    [-0.8, 0.3, 0.4, '#f08a3c'],
    [0.6, -0.4, 2.1, '#f4f1ea'],
    [0.2, 0.6, 3.6, '#e0502a'],
    [-0.3, -0.7, 5.2, '#f2c94c'],
  ]
  for (const [x, z, turn, c] of koi) {
    const f = solid(g, new SphereGeometry(0.12, 6, 4), [cx + x, 0.045, cz + z], material(c), false)
    f.scale.set(2, 0.35, 0.8)
    f.rotation.y = turn
  }
  bench(g, [15.8, 0, 21.3], Math.PI)
  bench(g, [18.8, 0, 21.3], Math.PI)
  return g
}

const TREES: readonly [TreeKind, number, number, number][] = [
  // along the canal
  ['willow', -19.2, 0.95, 1], ['sakura', -13.5, 0.95, 0.9], ['willow', -11.8, 0.95, 1], ['sakura', -5.6, 0.95, 0.9],
  ['willow', -1.6, 0.95, 1], ['sakura', 0.8, 0.95, 0.9], ['willow', 6.2, 0.95, 1], ['sakura', 10.4, 0.95, 0.9],
  ['willow', 14.2, 0.95, 1], ['sakura', 18.4, 0.95, 0.9],
  // along the lane
  ['sakura', -18, 5.9, 0.85], ['willow', -12.5, 5.9, 0.9], ['sakura', -4.5, 5.9, 0.85], ['willow', 8.4, 5.9, 0.9], ['sakura', 16.5, 5.9, 0.85],
  // maples along z −8
  ['momiji', -19, -8, 0.9], ['momiji', -14, -8, 0.9], ['momiji', -10.2, -8, 0.8], ['momiji', -1, -8, 0.9], ['momiji', 9, -8, 0.8], ['momiji', 17.5, -8, 0.9],
  // hot-spring quarter
  ['pine', -10.5, 21.8, 1], ['pine', -16.2, 23.2, 1], ['momiji', 6.8, 22.4, 0.9], ['pine', 13.8, 15.6, 1], ['momiji', 8, 15.5, 0.8],
  ['momiji', -6.8, 15.6, 0.8], ['pine', 3.8, 22.9, 0.9],
  // station front
  ['sakura', -7, 41.3, 1], ['sakura', 7.2, 41.3, 1], ['sakura', -6.5, 36.6, 0.9], ['sakura', 6.6, 36.6, 0.9], ['sakura', -12.8, 41.4, 0.9],
  // behind the hill shrines
  ['deep', -19.5, -29.5, 1.2], ['deep', -12, -29.6, 1.1], ['deep', -4, -29.6, 1.2], ['deep', 4, -29.6, 1.1], ['deep', 13.5, -29.6, 1.2],
  ['deep', 19.5, -29.5, 1.1], ['deep', -20, -22.5, 1], ['deep', 20, -22, 1],
  // odd corners
  ['momiji', -18.8, -11.8, 0.9], ['pine', 5.4, -19.2, 0.9], ['momiji', 18.6, -17.6, 0.9], ['pine', -20, 12.6, 0.9],
]

function greenery(): Group {
  const g = new Group()
  for (const [kind, x, z, s] of TREES) tree(g, kind, x, z, s)
  for (const [x, z] of [
    [-9.2, -2.6],
    [8.4, -2.6],
    [-6.2, 12.2],
    [4.8, 28.8],
  ])
    shrub(g, [x, 0, z])
  return g
}

function fillers(glow: Glow): Group {
  const g = new Group()
  for (const r of kotoFillers) g.add(kotoFiller(glow, r))
  return g
}

export const kotoFillerWalls = kotoFillers.map(kotoFillerRect)

function scenery(glow: Glow, free: FreeX, lamps: Vec3[], walls: Rect[]): Object3D[] {
  walls.push(...kotoFillerWalls)
  const groups = [streets(), canal(walls), tramLine(glow, walls), lanterns(glow, free, lamps), bamboo(walls), pond(), greenery(), fillers(glow)]
  for (const g of groups) merge(g)
  return groups
}

function traffic(planes: Plane[]): Traffic {
  const t = tram(planes)
  t.position.set(-30, 0.1, 45.7)
  return { train: t, cars: [] }
}

export const kotoKit: CityKit = {
  key: 'koto',
  hx: HX,
  nz: 30.5,
  hz: 47.5,
  home: [0, -0.6, 8.5],
  dist: 86,
  island: { tile: [209, 199, 176], side: '#a8916f' },
  builders: kotoBuilders,
  solids: kotoFillers.map(solidOf),
  scenery,
  lit: [1, 3, 5, 11, 13, 15, 18, 23, 29, 34],
  lanes: [
    ...[-1.45, -0.3, 13.1, 14.2].map((z) => ({ z, from: -19.6, to: 19.6 })),
    ...[-9.4, 6.85, -20.6].map((z) => ({ z, from: -19.4, to: 19.4 })),
    ...[29.7, 30.75, 43.0].map((z) => ({ z, from: -19.6, to: 19.6 })),
  ],
  perLane: 7,
  kimono: 0.45,
  traffic,
  start: [0, -0.6, 0],
}
