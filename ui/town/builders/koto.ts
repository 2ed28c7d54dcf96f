// Builders of the old capital's places.
import { CylinderGeometry, Group, SphereGeometry, type Object3D } from 'three'
import { kotoHouse } from '../facades'
import type { Builder, BuildResult } from '../kit'
import {
  aBoard, banner, barrel, bench, bicycle, clock, displayStand, figure, gableRoof, hangingLantern, lanternString, latticeWindow,
  noren, parasolBench, patch, rack, redLantern, rickshaw, roofedBoat, shrub, stall, steam, stoneLantern, torii, tree, vendingMachines,
} from '../props'
import { parkMiller } from '../rng'
import { box, cylinder, material, solid, type Glow } from '../toolkit'
import { body, put, vertical } from './common'

type R = [number, number, number, number]
type S = [number, number, number]

const CREAM = '#f3e7cf'
const INK = '#2a211b'
const WOOD = '#6a4a35'
const VERMILION = '#d8452f'

interface House {
  w: number
  d: number
  mark: string
  text: string
  lanterns?: boolean
  adds?: (glow: Glow, g: Group, w: number, d: number) => void
}

function house(s: House): Builder {
  return (glow) => {
    const g = kotoHouse(glow, { w: s.w, d: s.d, text: s.text, mark: s.mark, lanterns: s.lanterns })
    s.adds?.(glow, g, s.w, s.d)
    return { g, top: 3.9 }
  }
}

function hall(g: Object3D, w: number, d: number, at: [number, number], h = 1.6, tile = '#3c4049', wall = '#e9dcc4'): void {
  const [x, z] = at
  box(g, [w + 0.3, 0.35, d + 0.3], [x, 0.175, z], material('#a9a49a'))
  box(g, [w, h, d], [x, 0.35 + h / 2, z], material(wall))
  for (const s of [-1, 1]) cylinder(g, 0.07, h, [x + (s * w) / 2, 0.35 + h / 2, z + d / 2 + 0.02], material('#8a1f1a'), 8)
  const r = new Group()
  gableRoof(r, w, d, 0.35 + h, Math.min(1.2, 0.35 * w), tile)
  r.position.set(x, 0, z)
  g.add(r)
}

function inari(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 7, 8, '#d6ccb4')
  torii(g, [0, 0, 3.4], 2.6, 3)
  for (let i = 0; i < 9; i++) torii(g, [0, 0, 2.4 - i * 0.42], 1.1, 1.9)
  for (const s of [-1, 1]) {
    box(g, [0.4, 0.6, 0.4], [s * 1.4, 0.3, 3], material('#a9a49a'))
    figure(g, [s * 1.4, 0.6, 3], '#f2f1ec', '#f2f1ec', 0.45)
    box(g, [0.14, 0.08, 0.02], [s * 1.4, 1.05, 3.12], material(VERMILION), false)
  }
  hall(g, 2.6, 1.8, [0, -2.8])
  box(g, [0.8, 1.2, 0.4], [2.4, 0.6, 0.4], material(VERMILION))
  put(glow, g, 'おみくじ', 0.3, 0.9, [2.4, 0.75, 0.61], '#f5f3ee', INK, { vertical: true })
  rack(g, [-2.4, 0, 0.4], 1.2, 6, '#e0c49a', WOOD, 1.1)
  for (const x of [-1.6, 1.6]) stoneLantern(glow, g, [x, 0, -1.2])
  tree(g, 'deep', -2.8, -2.8, 1)
  tree(g, 'deep', 2.8, -2.6, 1)
  const blocks: R[] = [[-1.45, -3.85, 1.45, -1.75], [-1.6, 3.2, -1.2, 3.6], [1.2, 3.2, 1.6, 3.6], [2, 0.2, 2.8, 0.6], [-3, 0.2, -1.8, 0.6], [-3.3, -3.1, -2.3, -2.5], [2.3, -2.9, 3.3, -2.3]]
  const spots: S[] = [[2.4, 1.1, Math.PI], [-2.4, 1.1, Math.PI], [0, -1.2, Math.PI], [-0.9, 3.6, 0], [0.9, -0.8, 2.6], [-1, -0.9, -2.6]]
  return { g, top: 4.6, blocks, spots }
}

function dojo(glow: Glow): BuildResult {
  const g = body(glow, { w: 5.6, d: 4.4, h: 2.7, body: '#e9dcc4', roof: 'gable', roofH: 1.2, plinth: '#8f8a80', glass: false })
  for (const x of [-1.8, 1.8]) latticeWindow(glow, g, 1.2, 0.8, [x, 1.6, 2.22])
  box(g, [1.8, 0.1, 1.1], [0, 2.4, 2.75], material('#3c4049'))
  for (const x of [-0.8, 0.8]) cylinder(g, 0.06, 2.2, [x, 1.1, 3.2], material(WOOD), 8)
  box(g, [1.2, 1.8, 0.04], [0, 1.1, 2.22], material('#2a211b'), false)
  vertical(glow, g, '剣道場', [-0.95, 1.3, 3.35], 1.5, '#f5f3ee', INK)
  rack(g, [2.3, 0, 2.55], 1, 5, '#d9bd8e', WOOD, 1.2)
  return { g, top: 4.7 }
}

function chikurin(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 9, 8, '#b7b08c')
  box(g, [1.4, 0.052, 8], [0, 0.027, 0], material('#d9cdb0'), false)
  const rnd = parkMiller(23)
  const stalk = material('#7aa35a')
  const fence = material('#c9b27a')
  for (const s of [-1, 1]) {
    const cx = s * 2.6
    for (let i = 0; i < 26; i++) {
      const x = cx + (rnd() - 0.5) * 3
      const z = (rnd() - 0.5) * 7
      const h = 4 + rnd() * 1.6
      cylinder(g, 0.05, h, [x, h / 2, z], stalk, 5)
      solid(g, new SphereGeometry(0.35, 5, 4), [x, h, z], material('#6b9558'), false)
    }
    for (let z = -3.8; z <= 3.8; z += 0.5) cylinder(g, 0.03, 0.7, [s * 0.95, 0.35, z], fence, 4)
    box(g, [0.04, 0.04, 7.6], [s * 0.95, 0.6, 0], fence, false)
  }
  parasolBench(g, [-0.2, 0, -3.6], 0)
  stoneLantern(glow, g, [0.5, 0, 1.6], 0.8)
  figure(g, [-0.5, 0, 0.4], '#a9a49a', '#a9a49a', 0.5)
  box(g, [0.2, 0.12, 0.02], [-0.5, 0.58, 0.5], material(VERMILION), false)
  vertical(glow, g, '竹林の小径', [0.9, 1.6, 3.6], 2.2, '#f5f3ee', INK)
  const blocks: R[] = [[-4.5, -4, -0.9, 4], [0.9, -4, 4.5, 4], [-0.95, -3.9, 0.55, -3.3], [0.3, 1.4, 0.7, 1.8], [-0.65, 0.25, -0.35, 0.55]]
  const spots: S[] = [[-0.2, -2.9, Math.PI], [0.3, 3, 0], [-0.4, 2, Math.PI], [0.4, -0.6, 0.4], [-0.3, -1.6, -0.3], [0.2, 0.9, Math.PI]]
  return { g, top: 4.8, blocks, spots }
}

function hakubutsu(glow: Glow): BuildResult {
  const g = body(glow, { w: 6.4, d: 4.4, h: 3.3, body: '#a5503a', glass: false })
  for (const x of [-2.4, -1.5, 1.5, 2.4]) {
    box(g, [0.6, 1.3, 0.04], [x, 1.6, 2.22], glow.windows, false)
    const arch = solid(g, new CylinderGeometry(0.3, 0.3, 0.04, 12, 1, false, -Math.PI / 2, Math.PI), [x, 2.25, 2.22], glow.windows, false)
    arch.rotation.x = Math.PI / 2
  }
  box(g, [2.6, 0.4, 1.2], [0, 3.1, 2.8], material('#e4ddd0'))
  for (const x of [-1.1, -0.37, 0.37, 1.1]) cylinder(g, 0.13, 2.9, [0 + x, 1.55, 3.2], material('#f2efe8'), 10)
  for (let i = 0; i < 3; i++) box(g, [3, 0.1, 0.3], [0, 0.05 + i * 0.1, 3.8 - i * 0.3], material('#b9b3a6'), false)
  put(glow, g, '博物館', 1.6, 0.36, [0, 3.1, 3.41], '#e4ddd0', INK, { serif: true })
  banner(glow, g, '特別展', [-2.7, 0, 2.7], '#8a1f1a')
  banner(glow, g, '仏像', [2.9, 0, 2.7], '#2b3a63')
  return { g, top: 5.2 }
}

function teien(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 7, 8, '#cfc6b2')
  box(g, [4.4, 0.06, 3.2], [0.6, 0.03, -0.2], material('#e9e4d8'), false)
  for (let z = -1.7; z <= 1.3; z += 0.2) box(g, [4.3, 0.004, 0.03], [0.6, 0.062, z], material('#d3cdbf'), false)
  for (const [x, z, s] of [[-0.4, -0.6, 0.4], [1.4, 0.4, 0.3], [2.1, -1, 0.25]] as const) solid(g, new SphereGeometry(s, 6, 4), [x, s * 0.4, z], material('#7d776d'))
  hall(g, 4, 1.6, [0.6, -3], 1.4, '#3c4049', '#d9cdb0')
  const wall = material('#e2d9c6')
  box(g, [0.3, 1.4, 8], [-3.35, 0.7, 0], wall)
  box(g, [0.3, 1.4, 8], [3.35, 0.7, 0], wall)
  box(g, [4.6, 1.4, 0.3], [1, 0.7, 3.85], wall)
  box(g, [0.6, 1.4, 0.3], [-3.1, 0.7, 3.85], wall)
  box(g, [1.9, 0.2, 0.7], [-1.85, 2.2, 3.85], material('#3c4049'))
  for (const x of [-2.7, -1]) cylinder(g, 0.08, 2.1, [x, 1.05, 3.85], material(WOOD), 8)
  box(g, [1, 1.4, 0.9], [-2.5, 0.7, 2.7], material('#8a6244'))
  put(glow, g, '拝観受付', 0.8, 0.26, [-2.5, 1.2, 3.16], '#f5f3ee', INK, { serif: true })
  put(glow, g, '庭園', 0.8, 0.3, [-1.85, 1.8, 4.01], '#2a211b', CREAM, { serif: true })
  tree(g, 'pine', -2.4, -2, 0.9)
  tree(g, 'pine', 2.8, 2.2, 0.8)
  tree(g, 'momiji', 2.6, -2.2, 0.9)
  const blocks: R[] = [[-1.6, -3.95, 2.8, -2.05], [-3.5, -4, -3.2, 4], [3.2, -4, 3.5, 4], [-0.6, 3.7, 3.5, 4], [-3.5, 3.7, -2.7, 4], [-1.6, -1.8, 2.8, 1.4], [-3, 2.2, -2, 3.2], [-2.8, -2.4, -2, -1.6]]
  const spots: S[] = [[0, 1.8, Math.PI], [1.4, 1.8, Math.PI], [-2.5, 2, Math.PI], [-1.9, 3.2, 0], [2.8, 0, -Math.PI / 2], [-1.9, 0, Math.PI / 2]]
  return { g, top: 3.4, blocks, spots }
}

function pagoda(g: Object3D, x: number, z: number): void {
  const wall = material('#8a3a2a')
  const tile = material('#3c4049')
  for (let i = 0; i < 5; i++) {
    const s = 1.6 - i * 0.2
    box(g, [s * 0.7, 0.6, s * 0.7], [x, 0.3 + i * 0.85, z], wall)
    solid(g, new CylinderGeometry(s * 0.2, s * 0.75, 0.25, 4), [x, 0.72 + i * 0.85, z], tile).rotation.y = Math.PI / 4
  }
  cylinder(g, 0.04, 1.2, [x, 4.9, z], material('#b59a4a'), 5)
}

function otera(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 10, 8, '#d6ccb4')
  hall(g, 4, 2.4, [0, -2.4], 1.9, '#3c4049', '#e9dcc4')
  pagoda(g, 3.7, -2.4)
  for (const [dx, dz] of [[-0.5, -0.5], [0.5, -0.5], [-0.5, 0.5], [0.5, 0.5]]) cylinder(g, 0.06, 1.6, [-3.8 + dx, 0.8, -0.6 + dz], material('#8a1f1a'), 6)
  box(g, [1.5, 0.12, 1.5], [-3.8, 1.7, -0.6], material('#3c4049'))
  solid(g, new CylinderGeometry(0.22, 0.28, 0.6, 10), [-3.8, 1.3, -0.6], material('#6b5a3a'))
  box(g, [0.8, 0.4, 0.5], [-1.8, 0.2, 0.9], material('#8e8a80'))
  box(g, [0.7, 0.05, 0.4], [-1.8, 0.41, 0.9], material('#6aa6d0'), false)
  box(g, [1.3, 1.4, 0.9], [2.8, 0.7, 1.4], material('#e9dcc4'))
  box(g, [1.5, 0.1, 1.1], [2.8, 1.45, 1.4], material('#3c4049'))
  put(glow, g, '御朱印', 0.9, 0.3, [2.8, 1.1, 1.86], '#f5f3ee', INK, { serif: true })
  const wall = material('#e2d9c6')
  box(g, [3.6, 1.2, 0.3], [-3.2, 0.6, 3.85], wall)
  box(g, [3.6, 1.2, 0.3], [3.2, 0.6, 3.85], wall)
  box(g, [2.8, 0.2, 1], [0, 2.5, 3.85], material('#3c4049'))
  for (const x of [-1.1, 1.1]) cylinder(g, 0.1, 2.4, [x, 1.2, 3.85], material('#8a1f1a'), 8)
  put(glow, g, 'お寺', 0.9, 0.34, [0, 2.1, 4.05], '#2a211b', CREAM, { serif: true })
  for (const x of [-1.6, 1.6]) stoneLantern(glow, g, [x, 0, 0.2])
  tree(g, 'pine', -4.2, 2.2, 0.9)
  tree(g, 'momiji', 4.3, 2.6, 0.8)
  const blocks: R[] = [[-2.15, -3.75, 2.15, -1.05], [3, -3.1, 4.4, -1.7], [-4.4, -1.2, -3.2, 0], [-2.3, 0.6, -1.3, 1.2], [2.1, 0.9, 3.5, 1.9], [-5, 3.7, -1.4, 4], [1.4, 3.7, 5, 4]]
  const spots: S[] = [[0, -0.6, Math.PI], [-1.8, 1.5, Math.PI], [2.8, 2.3, Math.PI], [-3.8, 0.5, Math.PI], [0.8, 1.6, -0.4], [-0.7, 2.6, 0.3]]
  return { g, top: 4.4, blocks, spots }
}

function sadou(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 5, 4.4, '#a7b98a')
  const h = body(glow, { w: 2.7, d: 2.2, h: 1.65, body: '#d9c9a6', roof: 'gable', roofH: 0.8, tile: '#6b5a3a', glass: false })
  h.position.z = -0.6
  g.add(h)
  const win = solid(g, new CylinderGeometry(0.32, 0.32, 0.04, 16), [-0.6, 1.0, 0.52], glow.windows, false)
  win.rotation.x = Math.PI / 2
  box(g, [0.7, 0.8, 0.03], [0.6, 0.5, 0.52], material('#3a2a20'), false)
  put(glow, g, '茶室', 0.6, 0.24, [0.6, 1.3, 0.55], '#3a2a20', CREAM, { serif: true })
  for (let i = 0; i < 4; i++) cylinder(g, 0.18, 0.04, [0.6 - i * 0.2, 0.06, 0.9 + i * 0.4], material('#8e8a80'), 8)
  box(g, [0.4, 0.3, 0.4], [1.5, 0.15, 1.2], material('#8e8a80'))
  stoneLantern(glow, g, [-1.6, 0, 1.1], 0.7)
  const bamboo = material('#c9b27a')
  for (let x = -2.4; x <= 2.4; x += 0.3) if (Math.abs(x + 0.6) > 0.45) cylinder(g, 0.03, 0.8, [x, 0.4, 2.1], bamboo, 4)
  box(g, [4.8, 0.04, 0.04], [0, 0.7, 2.1], bamboo, false)
  box(g, [1, 0.1, 0.4], [-0.6, 1.3, 2.1], material('#6b5a3a'))
  for (const x of [-1.05, -0.15]) cylinder(g, 0.04, 1.25, [x, 0.63, 2.1], material(WOOD), 6)
  return { g, top: 3 }
}

function kobo(glow: Glow): BuildResult {
  const g = kotoHouse(glow, { w: 4.2, d: 3.2, text: '陶芸工房', mark: '陶' })
  for (let i = 0; i < 2; i++) {
    box(g, [1, 0.05, 0.3], [1.3, 0.5 + i * 0.45, 2.05], material(WOOD))
    for (let j = 0; j < 3; j++) cylinder(g, 0.09, 0.2, [0.95 + j * 0.35, 0.63 + i * 0.45, 2.05], material(['#b5654a', '#8a6244', '#c9b59a'][j]), 8)
  }
  solid(g, new SphereGeometry(0.3, 10, 8), [-2.4, 0.3, 1.9], material('#8a5a3a'))
  cylinder(g, 0.22, 4.2, [1.7, 2.1, -1.2], material('#9a5a3a'), 8)
  return { g, top: 4 }
}

function sakagura(glow: Glow): BuildResult {
  const g = body(glow, { w: 5, d: 3.6, h: 2.9, body: '#efe9dc', roof: 'gable', roofH: 1.1, glass: false })
  box(g, [5.02, 1.1, 3.62], [0, 0.55, 0], material('#2a2522'))
  noren(glow, g, 1, 0.55, [-0.8, 1.5, 1.84], '#2b3a63', '酒')
  vertical(glow, g, '酒蔵', [1.2, 2, 2.05], 1.1)
  solid(g, new SphereGeometry(0.32, 8, 6), [-1.8, 2.1, 2.1], material('#7a6a3a'))
  for (let i = 0; i < 3; i++) barrel(g, [1.2 + (i % 2) * 0.6, Math.floor(i / 2) * 0.5, 2.3])
  banner(glow, g, '新酒', [2.9, 0, 2.2], '#2b3a63')
  return { g, top: 4.4 }
}

function kimonoStand(g: Object3D, x: number, z: number, colour: string): void {
  box(g, [0.05, 1.5, 0.05], [x, 0.75, z - 0.1], material(WOOD), false)
  box(g, [0.7, 0.05, 0.05], [x, 1.45, z - 0.1], material(WOOD), false)
  solid(g, new CylinderGeometry(0.22, 0.34, 1.1, 4), [x, 0.85, z], material(colour)).rotation.y = Math.PI / 4
  box(g, [0.5, 0.12, 0.46], [x, 0.8, z], material('#e9b949'), false)
}

function gekijo(glow: Glow): BuildResult {
  const g = body(glow, { w: 6.4, d: 4.4, h: 3.5, body: '#e9dcc4', roof: 'gable', roofH: 1.2, glass: false })
  box(g, [1.4, 1.8, 1.4], [0, 4.6, 0.6], material('#3a2a20'))
  put(glow, g, '座', 1, 1, [0, 4.7, 1.31], '#3a2a20', CREAM, { serif: true })
  for (let i = 0; i < 6; i++) box(g, [0.8, 0.2, 0.04], [-2.5 + i * 1, 3.2, 2.22], material(i % 2 ? '#b8322a' : '#2a211b'), false)
  for (let i = 0; i < 8; i++) put(glow, g, '〇', 0.5, 0.7, [-2.8 + i * 0.8, 2.6, 2.24], '#f5f3ee', INK, { serif: true })
  for (let i = 0; i < 9; i++) redLantern(glow, g, [-3 + i * 0.75, 2.05, 2.45], 0.13)
  const curtain = ['#2a211b', '#e9b949', '#3e8a5a']
  for (let i = 0; i < 12; i++) box(g, [0.22, 1.4, 0.02], [-1.3 + i * 0.22, 0.9, 2.22], material(curtain[i % 3]), false)
  vertical(glow, g, '歌舞伎', [-2.6, 1.1, 2.5], 1.4, '#8a1f1a', '#ffffff')
  vertical(glow, g, '歌舞伎', [2.6, 1.1, 2.5], 1.4, '#8a1f1a', '#ffffff')
  banner(glow, g, '顔見世', [-3.5, 0, 2.8], '#2a211b')
  banner(glow, g, '大入', [3.6, 0, 2.8], '#b8322a')
  return { g, top: 5.5 }
}

function annai(glow: Glow): BuildResult {
  const g = kotoHouse(glow, { w: 3.4, d: 3, text: '観光案内所', mark: '案内', lanterns: false })
  box(g, [0.5, 0.5, 0.06], [1.3, 2.02, 2.05], material('#2f6bb8'))
  put(glow, g, 'i', 0.44, 0.44, [1.3, 2.02, 2.09], '#2f6bb8', '#ffffff')
  for (const x of [-2.4, -1.6]) box(g, [0.06, 1, 0.06], [x, 0.5, 2.2], material(WOOD), false)
  box(g, [1, 0.7, 0.06], [-2, 1.3, 2.2], material(WOOD))
  put(glow, g, '案内図', 0.9, 0.6, [-2, 1.3, 2.24], '#e9e4d8', '#2b3a63')
  rack(g, [1.2, 0, 2.2], 0.7, 4, '#f5f3ee', WOOD, 1)
  return { g, top: 3.9 }
}

function ryotei(glow: Glow): BuildResult {
  const g = body(glow, { w: 5, d: 2.6, h: 2.6, body: '#4f392b', roof: 'gable', roofH: 1, glass: false })
  g.children.forEach((c) => (c.position.z -= 0.8))
  latticeWindow(glow, g, 2, 0.8, [1, 1.2, 0.53])
  const fence = material('#3a2a20')
  for (const [x1, x2] of [[-2.6, -0.7], [0.7, 2.6]]) box(g, [x2 - x1, 1.4, 0.08], [(x1 + x2) / 2, 0.7, 1.3], fence)
  box(g, [1.8, 0.12, 0.7], [0, 1.9, 1.3], material('#3c4049'))
  for (const x of [-0.65, 0.65]) cylinder(g, 0.05, 1.85, [x, 0.92, 1.3], material(WOOD), 6)
  noren(glow, g, 1.1, 0.5, [0, 1.5, 1.36], '#2b3a63', '京料理')
  for (let i = 0; i < 3; i++) cylinder(g, 0.14, 0.04, [0.1 - i * 0.05, 0.03, 0.95 - i * 0.3], material('#8e8a80'), 8)
  stoneLantern(glow, g, [-1.8, 0, 0.9], 0.7)
  for (let i = 0; i < 5; i++) cylinder(g, 0.04, 2, [2 + (i % 2) * 0.2, 1, 0.8 + i * 0.08], material('#7aa35a'), 5)
  return { g, top: 3.9 }
}

function funa(glow: Glow): BuildResult {
  const g = new Group()
  // the pier reaches 1.75 over the canal, which lies in front (+z)
  box(g, [4.4, 0.12, 3], [0, 0.06, 0.25], material('#8a6244'))
  for (let x = -2; x <= 2; x += 1) cylinder(g, 0.07, 1.2, [x, -0.4, 1.6], material('#5a4030'), 6)
  box(g, [1.2, 1.6, 1], [-1.5, 0.8, -0.6], material('#8a6244'))
  box(g, [1.4, 0.1, 1.2], [-1.5, 1.65, -0.6], material('#3c4049'))
  put(glow, g, '乗船券', 0.8, 0.26, [-1.5, 1.3, -0.09], '#f5f3ee', INK, { serif: true })
  vertical(glow, g, '屋形船', [1.9, 1.3, -0.9], 1.2)
  for (const x of [-2.1, 2.1]) cylinder(g, 0.04, 2.2, [x, 1.1, 1.6], material(WOOD), 6)
  lanternString(glow, g, [-2.1, 2.1, 1.6], [2.1, 2.1, 1.6], 8)
  roofedBoat(glow, g, [-0.4, -0.3, 2.4])
  roofedBoat(glow, g, [0.8, -0.3, 3.6], 3)
  const blocks: R[] = [[-2.1, -1.1, -0.9, -0.1]]
  const spots: S[] = [[-1.5, 0.2, Math.PI], [-0.6, 0.8, 0], [0.3, 1, 0], [1.2, 0.8, 0.2], [-0.2, -0.6, Math.PI], [1.6, 0, -0.5]]
  return { g, top: 2.9, blocks, spots }
}

function ryokan(glow: Glow): BuildResult {
  const w = 8, d = 4.4
  const g = body(glow, { w, d, h: 5, body: '#4f392b', roof: 'gable', roofH: 1.2, glass: false })
  for (let f = 0; f < 3; f++) {
    latticeWindow(glow, g, w - 3, 0.8, [1, 0.9 + f * 1.6, d / 2 + 0.02])
    if (f > 0) {
      box(g, [w - 0.6, 0.08, 0.6], [0, 0.4 + f * 1.6, d / 2 + 0.3], material(WOOD))
      for (let x = -w / 2 + 0.4; x < w / 2 - 0.2; x += 0.35) box(g, [0.03, 0.5, 0.03], [x, 0.65 + f * 1.6, d / 2 + 0.58], material('#3a2a20'), false)
      box(g, [w - 0.6, 0.05, 0.05], [0, 0.9 + f * 1.6, d / 2 + 0.58], material('#3a2a20'), false)
    }
  }
  box(g, [2, 0.12, 1.2], [-2.6, 1.9, d / 2 + 0.6], material('#3c4049'))
  for (const x of [-3.5, -1.7]) cylinder(g, 0.06, 1.85, [x, 0.93, d / 2 + 1.1], material(WOOD), 6)
  noren(glow, g, 1.2, 0.6, [-2.6, 1.45, d / 2 + 0.05], '#6b2a3a', '旅館')
  for (const x of [-3.9, -1.3]) hangingLantern(glow, g, [x, 1.5, d / 2 + 0.6], 'lamps', 0.13)
  tree(g, 'pine', 3.4, d / 2 + 0.8, 0.7)
  stoneLantern(glow, g, [2.2, 0, d / 2 + 0.8], 0.8)
  return { g, top: 5.6 }
}

function onsen(glow: Glow): BuildResult {
  const g = body(glow, { w: 5, d: 3.8, h: 2.5, body: '#e9dcc4', roof: 'gable', roofH: 1.1, glass: false })
  box(g, [1, 0.6, 1], [0, 3.7, 0], material('#e9dcc4'))
  box(g, [0.8, 0.4, 0.02], [0, 3.7, 0.51], glow.lamps, false)
  box(g, [1.3, 0.1, 1.3], [0, 4.05, 0], material('#3c4049'))
  box(g, [1.8, 0.12, 1], [0, 2.1, 2.4], material('#3c4049'))
  for (const x of [-0.8, 0.8]) cylinder(g, 0.06, 2.05, [x, 1.03, 2.8], material(WOOD), 6)
  noren(glow, g, 1, 0.6, [0, 1.6, 1.95], '#b8322a', 'ゆ')
  for (const x of [-1.8, 1.8]) latticeWindow(glow, g, 1, 0.8, [x, 1.2, 1.92])
  vertical(glow, g, '温泉', [2.2, 1.9, 2.1], 1)
  box(g, [0.6, 0.35, 0.5], [-2.1, 0.18, 2.5], material('#8e8a80'))
  box(g, [0.5, 0.05, 0.4], [-2.1, 0.36, 2.5], material('#6aa6d0'), false)
  const s = steam(6, 0.5, 2.4, [0, 4.1, 0])
  g.add(s.group)
  return { g, top: 4.8, animate: s.animate }
}

function ichiba(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 8.6, 4.6, '#cfc6b2')
  const names = ['京漬物', '鮮魚', '京野菜', 'だし巻き', '乾物', '豆腐']
  names.forEach((n, i) => {
    const s = stall(glow, g, n, [(i % 3 - 1) * 2.4, 0, i < 3 ? -1.2 : 1.2], 1.9, i % 2 ? '#2b3a63' : VERMILION)
    if (i >= 3) s.rotation.y = Math.PI
  })
  for (const x of [-4, 4]) cylinder(g, 0.1, 3, [x, 1.5, 2], material('#3a2a20'), 8)
  box(g, [8.4, 0.3, 0.3], [0, 3, 2], material('#3a2a20'))
  put(glow, g, '市場', 1.4, 0.3, [0, 3, 2.16], '#3a2a20', CREAM, { serif: true })
  for (let i = 0; i < 5; i++) redLantern(glow, g, [-3 + i * 1.5, 2.55, 2], 0.14)
  const blocks: R[] = [[-3.4, -1.6, 3.4, -0.8], [-3.4, 0.8, 3.4, 1.6], [-4.15, 1.85, -3.85, 2.15]]
  const spots: S[] = [[-2.4, -1.8, 0], [0, -1.8, 0], [2.4, -0.35, Math.PI], [-2.4, 0.4, Math.PI], [0, 2, Math.PI], [2.4, 1.9, Math.PI]]
  return { g, top: 3.4, blocks, spots }
}

function ashiyu(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 5, 3.6, '#cfc6b2')
  box(g, [2.8, 0.4, 1.4], [0, 0.2, 0], material('#8e8a80'))
  box(g, [2.5, 0.05, 1.1], [0, 0.38, 0], material('#6aa6d0', { roughness: 0.2 }), false)
  for (const z of [-1, 1]) box(g, [2.8, 0.08, 0.4], [0, 0.42, z], material('#8a6244'))
  for (const x of [-1.6, 1.6]) for (const z of [-1.3, 1.3]) cylinder(g, 0.06, 2.2, [x, 1.1, z], material(WOOD), 6)
  const roof = new Group()
  gableRoof(roof, 3.2, 2.6, 2.2, 0.7, '#3c4049')
  g.add(roof)
  vertical(glow, g, '足湯', [-2.1, 1.1, 1.3], 1)
  stoneLantern(glow, g, [2.1, 0, 1.3], 0.8)
  const s = steam(5, 0.6, 1.5, [0, 0.45, 0])
  g.add(s.group)
  const blocks: R[] = [[-1.4, -0.7, 1.4, 0.7]]
  const spots: S[] = [[-0.8, 1, Math.PI], [0.4, 1, Math.PI], [-0.4, -1, 0], [0.8, -1, 0], [1.4, 1.5, Math.PI]]
  return { g, top: 3.3, blocks, spots, animate: s.animate }
}

function ennichi(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 9.4, 5.2, '#d6ccb4')
  // the drum tower
  const red = material('#c8322a')
  const white = material('#f5f3ee')
  for (const x of [-0.8, 0.8]) for (const z of [-2.1, -0.5]) cylinder(g, 0.07, 1.55, [x, 0.78, z - 0], material(WOOD), 6)
  box(g, [2, 0.12, 2], [0, 1.55, -1.3], material('#8a6244'))
  for (let i = 0; i < 8; i++) box(g, [0.25, 0.5, 0.02], [-0.875 + i * 0.25, 1.3, -0.28], i % 2 ? white : red, false)
  for (const x of [-0.8, 0.8]) cylinder(g, 0.05, 1.4, [x, 2.3, -1.3], material(WOOD), 6)
  solid(g, new CylinderGeometry(0.2, 1.4, 0.55, 4), [0, 3.2, -1.3], material('#3c4049')).rotation.y = Math.PI / 4
  const drum = solid(g, new CylinderGeometry(0.38, 0.38, 0.55, 16), [0, 2.05, -1.3], material('#8a3a2a'))
  drum.rotation.x = Math.PI / 2
  for (const z of [-1.58, -1.02]) cylinder(g, 0.36, 0.01, [0, 2.05, z], material('#e9dcc4'), 16).rotation.x = Math.PI / 2
  put(glow, g, '縁日', 0.9, 0.36, [0, 2.75, -0.29], '#2a211b', CREAM, { serif: true })
  // poles with lanterns strung toward the tower
  for (const [x, z] of [[-4.3, -2.2], [4.3, -2.2], [-4.3, 2.3], [4.3, 2.3]] as const) {
    cylinder(g, 0.06, 3, [x, 1.5, z], material(WOOD), 6)
    lanternString(glow, g, [x, 2.9, z], [Math.sign(x) * 0.8, 2.9, -1.3], 6)
  }
  const stalls: [number, string][] = [[-3.5, 'たこ焼き'], [-1.3, '金魚すくい'], [1.3, 'りんご飴'], [3.5, '焼きそば']]
  stalls.forEach(([x, t], i) => stall(glow, g, t, [x, 0, 0.9], 1.9, i % 2 ? '#2f6bb8' : VERMILION))
  const blocks: R[] = [[-4.5, 0.4, -2.5, 1.4], [-2.3, 0.4, -0.3, 1.4], [0.3, 0.4, 2.3, 1.4], [2.5, 0.4, 4.5, 1.4], [-1, -2.3, 1, -0.3]]
  const spots: S[] = [
    [-3.5, 0.1, 0], [-1.3, 0.05, 0], [1.3, 0.05, 0], [3.5, 0.1, 0], [-2.6, 2, 0], [-0.4, 2, 0.2], [0.5, 2.4, -0.3], [2.6, 2, -0.2],
    [4.2, 2.3, -0.6], [-4.3, 2.3, 0.6], [1.8, -1.3, 0.4],
  ]
  return { g, top: 3.6, blocks, spots }
}

function jinrikisha(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 4.6, 3, '#cfc6b2')
  for (const x of [-2, -0.4]) for (const z of [-1.3, -0.3]) cylinder(g, 0.05, 2, [x, 1, z], material(WOOD), 6)
  box(g, [1.9, 0.1, 1.3], [-1.2, 2.05, -0.8], material('#3c4049'))
  bench(g, [-1.2, 0, -1.05], 0, 1.3)
  rickshaw(g, [0.6, 0, 0.2], Math.PI / 2)
  rickshaw(g, [1.6, 0, -0.8], Math.PI / 2)
  vertical(glow, g, '人力車', [-2.1, 1.2, 0.6], 1)
  aBoard(glow, g, '30分', [-0.6, 0, 1.2])
  const blocks: R[] = [[-2.05, -1.35, -0.35, -0.25], [-0.1, -0.3, 1.9, 0.7], [0.9, -1.3, 2.3, -0.3]]
  const spots: S[] = [[-1.2, 0.2, 0], [0.2, 1.1, 0], [1.8, 0.4, -0.4], [-0.2, -1.2, 0.6]]
  return { g, top: 2.8, blocks, spots }
}

function kotoeki(glow: Glow): BuildResult {
  const g = body(glow, { w: 4.2, d: 4.2, h: 3.2, body: '#e9dcc4', roof: 'gable', roofH: 1.3, glass: false })
  for (const s of [-1, 1]) {
    box(g, [2.6, 2.2, 3.2], [s * 3.4, 1.1, -0.3], material('#d9c9a6'))
    box(g, [2.8, 0.14, 3.4], [s * 3.4, 2.27, -0.3], material('#3c4049'))
    latticeWindow(glow, g, 1.6, 0.8, [s * 3.4, 1.2, 1.32])
  }
  box(g, [2.2, 1.9, 0.04], [0, 0.95, 2.12], glow.windows, false)
  box(g, [2.8, 0.12, 1.2], [0, 2.3, 2.7], material('#3c4049'))
  for (const x of [-1.2, 1.2]) cylinder(g, 0.07, 2.25, [x, 1.13, 3.2], material(WOOD), 6)
  box(g, [1.8, 0.42, 0.06], [0, 2.75, 2.13], material('#3a2a20'))
  put(glow, g, '古都駅', 1.6, 0.36, [0, 2.75, 2.17], '#3a2a20', CREAM, { serif: true })
  clock(g, [0, 3.5, 2.14], 0.28)
  bench(g, [-3.4, 0, 1.9], 0)
  vendingMachines(glow, g, 1, [3.6, 0, 1.75])
  return { g, top: 5.0 }
}

export const kotoBuilders: Record<string, Builder> = {
  inari, dojo, chikurin, hakubutsu, teien, otera, sadou, kobo, sakagura,
  kimono: house({ w: 4.2, d: 3.2, mark: '着物', text: '着物レンタル', adds: (glow, g) => {
    banner(glow, g, '着付け', [2.5, 0, 2.2], '#b8322a')
    ;['#c86b8a', '#3e6ab8', '#e9b949'].forEach((c, i) => kimonoStand(g, -0.9 + i * 0.9 + 0.6, 2.3, c))
  } }),
  chaya: house({ w: 4, d: 3.2, mark: '茶', text: '甘味処', adds: (glow, g) => {
    banner(glow, g, 'わらび餅', [-2.3, 0, 2.2], '#3e8a5a')
    parasolBench(g, [0.9, 0, 2.3])
  } }),
  miyage: house({ w: 4.4, d: 3.2, mark: '土産', text: 'お土産', adds: (glow, g) => {
    banner(glow, g, '八ツ橋', [-2.5, 0, 2.2], '#c86b8a')
    displayStand(g, [0, 0, 2.2], 1, ['#e9dcc4', '#c86b8a', '#3e8a5a'])
    displayStand(g, [1.3, 0, 2.2], 1, ['#e9b949', '#8a3a2a', '#f2f1ec'])
    for (let i = 0; i < 5; i++) hangingLantern(glow, g, [-1 + i * 0.6, 1.5, 2.2], 'lamps', 0.07)
  } }),
  gekijo, annai, ryotei, funa, ryokan, onsen, ichiba, ashiyu, ennichi, jinrikisha,
  ori: house({ w: 4.2, d: 3.2, mark: '織', text: '西陣織', adds: (glow, g) => {
    banner(glow, g, '手織体験', [-2.5, 0, 2.2], '#7a46c7')
    rack(g, [0.5, 0, 2.2], 0.9, 5, '#c86b8a')
    rack(g, [1.6, 0, 2.2], 0.9, 5, '#3e6ab8')
  } }),
  kotto: house({ w: 4, d: 3.2, mark: '古', text: '骨董', lanterns: false, adds: (glow, g) => {
    for (const [x, c] of [[-2.3, '#3e6ab8'], [-1.9, '#8a3a2a']] as const) solid(g, new SphereGeometry(0.18, 10, 8), [x, 0.2, 2.1], material(c))
    box(g, [1, 0.6, 0.5], [1.1, 0.3, 2.1], material('#5a3a28'))
    for (let i = 0; i < 3; i++) cylinder(g, 0.13, 0.03, [0.8 + i * 0.3, 0.62, 2.1], material('#e9e4d8'), 12)
    hangingLantern(glow, g, [1.6, 1.3, 1.9], 'lamps', 0.08)
  } }),
  wagashi: house({ w: 4, d: 3.2, mark: '菓', text: '和菓子', adds: (glow, g) => {
    banner(glow, g, '上生菓子', [-2.3, 0, 2.2], '#c86b8a')
    box(g, [1.3, 0.7, 0.5], [1.1, 0.35, 2.05], material(WOOD))
    box(g, [1.3, 0.3, 0.5], [1.1, 0.85, 2.05], glow.windows, false)
    for (let i = 0; i < 6; i++) solid(g, new SphereGeometry(0.07, 8, 6), [0.6 + i * 0.2, 0.76, 2.05], material(['#f2b8c8', '#a8c878', '#f5f3ee', '#8a3a2a', '#e9b949', '#c86b8a'][i]), false)
  } }),
  ochaya: house({ w: 5.2, d: 3.4, mark: '茶屋', text: 'お茶屋', lanterns: false, adds: (glow, g, w, d) => {
    for (const x of [-1.3, 1.3]) for (let i = 0; i < 12; i++) box(g, [1.4, 0.02, 0.02], [x, 1.75 + i * 0.06, d / 2 + 0.12], material('#c9b27a'), false)
    for (let i = 0; i < 6; i++) hangingLantern(glow, g, [-w / 2 + 0.6 + i * 0.8, 1.55, d / 2 + 0.62], 'lanterns', 0.08)
    stoneLantern(glow, g, [w / 2 + 0.3, 0, d / 2 + 0.4], 0.7)
  } }),
  obanzai: house({ w: 3.8, d: 3.2, mark: '家', text: 'おばんざい', lanterns: false, adds: (glow, g) => {
    aBoard(glow, g, 'おすすめ', [-2.2, 0, 2.2])
    redLantern(glow, g, [1.2, 1.3, 2.1], 0.28)
    shrub(g, [0.4, 0, 2.1])
    shrub(g, [2.1, 0, 2.1])
  } }),
  soba: house({ w: 4.2, d: 3.2, mark: 'そば', text: 'そば処', adds: (glow, g) => {
    aBoard(glow, g, '新そば', [-2.4, 0, 2.2])
    banner(glow, g, '手打ち', [2.5, 0, 2.2], '#2b3a63')
    for (let i = 0; i < 4; i++) box(g, [0.5, 0.12, 0.5], [1.2, 0.06 + i * 0.13, 2.1], material(i % 2 ? '#8a6244' : '#6a4a35'))
  } }),
  shodo: house({ w: 4, d: 3.2, mark: '書', text: '書道教室', lanterns: false, adds: (glow, g) => {
    box(g, [2.2, 0.02, 0.02], [0.8, 1.55, 2.1], material('#3a2a20'), false)
    ;['永', '和', '道', '夢'].forEach((c, i) => put(glow, g, c, 0.4, 0.6, [-0.05 + i * 0.55, 1.2, 2.11], '#f8f6ef', INK, { serif: true }))
  } }),
  furuhon: house({ w: 4, d: 3.2, mark: '本', text: '古本屋', adds: (glow, g) => {
    banner(glow, g, '古書', [-2.3, 0, 2.2], '#6a4a35')
    for (const x of [0.6, 1.6]) displayStand(g, [x, 0, 2.15], 0.8, ['#8a3a2a', '#c9b59a', '#2b3a63', '#6a4a35'])
    for (let i = 0; i < 5; i++) box(g, [0.3, 0.06, 0.22], [-2.4, 0.03 + i * 0.065, 1.9], material(i % 2 ? '#c9b59a' : '#8a6244'), false)
  } }),
  kotoeki,
  yado: house({ w: 4.6, d: 3.2, mark: 'やど', text: 'ゲストハウス', adds: (glow, g) => {
    banner(glow, g, '空室あり', [-2.7, 0, 2.2], '#3e8a5a')
    bicycle(g, [1, 0, 2.1], 0, '#c8322a')
    bicycle(g, [2, 0, 2.1], 0, '#e9e1d0')
    shrub(g, [0.2, 0, 2.1])
  } }),
}
