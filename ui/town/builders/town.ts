// Builders of the modern town's places.
import { CylinderGeometry, Group, Mesh, SphereGeometry, TorusGeometry, type Object3D } from 'three'
import { shopFacade } from '../facades'
import type { Builder, BuildResult } from '../kit'
import {
  aBoard, airConditioner, banner, bench, bicycle, clock, crates, displayStand, figure, gableRoof, hangingLantern,
  patch, rack, redLantern, roofRailing, shrub, stall, stoneLantern, torii, tree, vendingMachines, windowRows,
} from '../props'
import { box, cylinder, material, merge, solid, type Glow } from '../toolkit'
import { body, keep, planeAt, put, vertical } from './common'

const CREAM = '#f3e7cf'
const INK = '#2a211b'

function shop(glow: Glow, w: number, d: number, h: number, fascia: string, text: string, serif = false): Group {
  return shopFacade(glow, { w, h, d, body: '#e9e1d0', fascia, text, serif })
}

function awning(g: Object3D, w: number, y: number, z: number, a: string, b = '#f5f3ee'): void {
  const n = Math.max(4, Math.round(w / 0.35))
  for (let i = 0; i < n; i++) {
    const s = box(g, [w / n + 0.005, 0.04, 0.8], [-w / 2 + (i + 0.5) * (w / n), y, z + 0.35], material(i % 2 ? b : a))
    s.rotation.x = 0.32
  }
}

function izakaya(glow: Glow): BuildResult {
  const g = new Group()
  const front = 1.6
  box(g, [4.3, 0.22, 3.3], [0, 0.11, 0], material('#3e3a38'))
  box(g, [4.2, 2.1, 3.2], [0, 1.05, 0], material('#6a4a35'))
  gableRoof(g, 4.2, 3.2, 2.1, 1.1, '#3c4049')
  box(g, [2.6, 1.2, 0.04], [0.3, 1.05, front + 0.02], glow.windows, false)
  const bar = material('#3a2a20')
  for (let i = 0; i < 7; i++) box(g, [0.05, 1.2, 0.05], [-0.95 + i * 0.42, 1.05, front + 0.05], bar, false)
  for (const x of [-1.55, -1.15, -0.75]) box(g, [0.38, 0.55, 0.02], [x, 1.55, front + 0.08], material('#2b3a63'), false)
  put(glow, g, '居酒屋', 1.8, 0.5, [0, 2.1 + 0.35, front + 0.3], CREAM, INK, { serif: true }, 0.36)
  for (const x of [-1.95, 1.95]) redLantern(glow, g, [x, 1.45, front + 0.28])
  aBoard(glow, g, 'おすすめ', [-2.5, 0, front + 0.7], INK, CREAM)
  crates(g, [2.5, 0, front + 0.3], 2)
  airConditioner(g, [-2.1, 1.3, 0.3], -Math.PI / 2)
  return { g, top: 3.4 }
}

function drugstore(glow: Glow): BuildResult {
  const g = shop(glow, 4.2, 3.2, 2.5, '#2f6bb8', 'ドラッグストア')
  box(g, [4.22, 0.08, 0.09], [0, 1.86, 1.64], material('#3fae74'), false)
  banner(glow, g, '大特価', [-2.4, 0, 1.9])
  banner(glow, g, '薬', [2.6, 0, 1.9], '#2f6bb8')
  displayStand(g, [-1, 0, 2.1], 0.9)
  displayStand(g, [0.3, 0, 2.1], 0.9, ['#f2f1ec', '#7ab8e0', '#e98ab8'])
  vendingMachines(glow, g, 1, [1.6, 0, 1.95])
  return { g, top: 3.1 }
}

function station(glow: Glow): BuildResult {
  const g = body(glow, { w: 3.6, d: 2.4, h: 2.6, body: '#d9d3c6', tile: '#5a5f66' })
  // the canopy runs along the platform behind the building
  box(g, [11, 0.12, 2.6], [2.5, 2.9, -2.4], material('#8e9297', { metalness: 0.3 }))
  for (let x = -2.5; x <= 7.5; x += 2.5) cylinder(g, 0.06, 2.85, [x, 1.42, -2.4], material('#6d7177', { metalness: 0.4 }), 6)
  box(g, [11, 0.02, 0.14], [2.5, 0.52, -3.55], material('#e9c64a'), false)
  box(g, [1.6, 0.5, 0.08], [0, 2.2, 1.22], material('#2b3a63'))
  put(glow, g, '駅', 1, 0.44, [0, 2.2, 1.27], '#2b3a63', '#ffffff')
  clock(g, [1.3, 2.2, 1.23], 0.22)
  return { g, top: 3.2 }
}

function hotel(glow: Glow): BuildResult {
  const w = 3.6, d = 3.4, h = 6.8
  const g = body(glow, { w, d, h, body: '#d8cdbb' })
  for (const face of ['front', 'left', 'right'] as const) windowRows(glow, g, { face, w, d, cols: 4, rows: 5, y: 2.6, step: 0.9, wh: 0.5 })
  box(g, [2.4, 0.1, 1.2], [0, 2.1, d / 2 + 0.6], material('#2b3a63'))
  for (const x of [-1.1, 1.1]) cylinder(g, 0.04, 2.05, [x, 1.03, d / 2 + 1.1], material('#c9ccd0', { metalness: 0.5 }), 6)
  roofRailing(g, w, d, h + 0.16, 1)
  vertical(glow, g, 'ホテル', [w / 2 - 0.35, 4.6, d / 2 + 0.35], 1.8, '#2b3a63', '#ffffff')
  return { g, top: 7.3 }
}

function clinic(glow: Glow): BuildResult {
  const g = shop(glow, 3.3, 3, 2.9, '#3e8a5a', 'クリニック')
  const green = material('#3fae74', { emissive: '#3fae74', emissiveIntensity: 0.4 })
  box(g, [0.5, 0.15, 0.06], [1.2, 3.25, 1.52], green)
  box(g, [0.15, 0.5, 0.06], [1.2, 3.25, 1.52], green)
  windowRows(glow, g, { face: 'left', w: 3.3, d: 3, cols: 2, rows: 1, y: 1.5, step: 1 })
  return { g, top: 3.8 }
}

function office(glow: Glow): BuildResult {
  const w = 3.6, d = 3.6, h = 8.4
  const g = body(glow, { w, d, h, body: '#8e99a6', glass: false })
  for (let i = 0; i < 8; i++) {
    const y = 0.7 + i * 1.0
    box(g, [w + 0.02, 0.6, d + 0.02], [0, y, 0.001], glow.windows, false)
  }
  box(g, [1.4, 0.1, 0.8], [0, 0.3, d / 2 + 0.4], material('#b9b6ae'), false)
  roofRailing(g, w, d, h + 0.16, 2)
  return { g, top: 9.2 }
}

function cafe(glow: Glow): BuildResult {
  const g = shop(glow, 3.8, 3, 2.4, '#6b4a3a', 'カフェ', true)
  awning(g, 3.6, 1.75, 1.5, '#3e8a5a')
  aBoard(glow, g, 'COFFEE', [-2.2, 0, 2.1])
  const t = new Group()
  cylinder(t, 0.35, 0.04, [0, 0.72, 0], material('#f2f1ec'), 14)
  cylinder(t, 0.03, 0.7, [0, 0.35, 0], material('#3a3f46'), 6)
  for (const x of [-0.5, 0.5]) cylinder(t, 0.16, 0.45, [x, 0.22, 0], material('#9a6a44'), 10)
  t.position.set(1, 0, 2.3)
  g.add(t)
  shrub(g, [-1.6, 0, 1.85])
  shrub(g, [2.2, 0, 1.85])
  return { g, top: 3.1 }
}

function ramen(glow: Glow): BuildResult {
  const g = body(glow, { w: 3.4, d: 3, h: 2.2, body: '#e2d3b5', roof: 'gable', roofH: 0.9, tile: '#3c4049' })
  put(glow, g, 'ラーメン', 1.9, 0.5, [0, 2.4, 1.75], '#b8322a', '#ffffff', {}, 0.3)
  for (let i = 0; i < 3; i++) box(g, [0.3, 0.6, 0.02], [-0.35 + i * 0.35, 1.55, 1.56], material('#b8322a'), false)
  hangingLantern(glow, g, [1.4, 1.55, 1.75])
  banner(glow, g, '営業中', [-2, 0, 1.9])
  banner(glow, g, 'とんこつ', [2.2, 0, 1.9], '#2a211b', '#ffffff')
  box(g, [0.5, 1.3, 0.45], [-1.3, 0.65, 1.8], material('#c9ccd0'))
  box(g, [0.4, 0.3, 0.02], [-1.3, 1.05, 2.03], glow.lamps, false)
  return { g, top: 3.4 }
}

function konbini(glow: Glow): BuildResult {
  const g = shop(glow, 4, 3.2, 2.4, '#2a9a8e', 'コンビニ')
  box(g, [4.02, 0.1, 0.09], [0, 1.75, 1.64], material('#e98a2a'), false)
  banner(glow, g, 'おでん', [-2.3, 0, 1.9])
  banner(glow, g, 'からあげ', [2.5, 0, 1.9], '#e98a2a')
  for (let x = -1.6; x <= 1.7; x += 0.8) box(g, [0.06, 0.006, 1.4], [x, 0.012, 3], material('#f5f3ee'), false)
  cylinder(g, 0.2, 0.8, [1.6, 0.4, 1.95], material('#5a5f66'), 10)
  shrub(g, [-1.6, 0, 1.95])
  return { g, top: 3 }
}

function clothes(glow: Glow): BuildResult {
  const g = shop(glow, 3.8, 3, 2.8, '#2b2b2b', '洋服', true)
  figure(g, [-0.8, 0, 1.25], '#b8322a')
  figure(g, [0.8, 0, 1.25], '#2b3a63')
  return { g, top: 3.3 }
}

function salon(glow: Glow): BuildResult {
  const g = shop(glow, 3.4, 3, 2.6, '#c86b8a', '美容院', true)
  aBoard(glow, g, 'カット', [-2, 0, 2])
  cylinder(g, 0.1, 0.8, [1.9, 1.4, 1.6], material('#f5f3ee'), 12)
  for (const y of [1.2, 1.45, 1.7]) box(g, [0.21, 0.06, 0.21], [1.9, y, 1.6], material(y === 1.45 ? '#2f6bb8' : '#d8452f'), false)
  shrub(g, [1.9, 0, 2])
  return { g, top: 3.1 }
}

function bank(glow: Glow): BuildResult {
  const g = body(glow, { w: 4.4, d: 3.4, h: 3.4, body: '#e4ddd0', plinth: '#a9a49a' })
  box(g, [4.6, 0.35, 1.3], [0, 3.45, 2.2], material('#e4ddd0'))
  for (const x of [-1.5, -0.5, 0.5, 1.5]) cylinder(g, 0.16, 3.2, [x, 1.82, 2.6], material('#f2efe8'), 12)
  box(g, [4.4, 0.12, 1.3], [0, 0.28, 2.2], material('#b9b3a6'), false)
  put(glow, g, '銀行', 1.6, 0.34, [0, 3.45, 2.86], '#e4ddd0', '#2b3a63', { serif: true })
  return { g, top: 4.2 }
}

function cityhall(glow: Glow): BuildResult {
  const w = 4.4, d = 3.6
  const g = body(glow, { w, d, h: 4.4, body: '#d9d3c6' })
  windowRows(glow, g, { face: 'front', w, d, cols: 5, rows: 2, y: 2.6, step: 1, wh: 0.55 })
  box(g, [2.4, 0.12, 1.1], [0, 1.9, d / 2 + 0.55], material('#6d7177'))
  box(g, [1.8, 0.4, 0.06], [0, 1.6, d / 2 + 0.02], material('#2b3a63'))
  put(glow, g, '区役所', 1.6, 0.34, [0, 1.6, d / 2 + 0.06], '#2b3a63', '#ffffff')
  cylinder(g, 0.04, 5, [w / 2 + 0.6, 2.5, d / 2 + 0.4], material('#c9ccd0', { metalness: 0.5 }), 6)
  box(g, [0.8, 0.52, 0.02], [w / 2 + 1.0, 4.6, d / 2 + 0.4], material('#f5f3ee'), false)
  const disc = solid(g, new CylinderGeometry(0.14, 0.14, 0.03, 14), [w / 2 + 1.0, 4.6, d / 2 + 0.41], material('#d8452f'), false)
  disc.rotation.x = Math.PI / 2
  return { g, top: 5.0 }
}

function post(glow: Glow): BuildResult {
  const g = shop(glow, 3.8, 3.2, 2.6, '#d8452f', '〒 郵便局')
  box(g, [0.45, 1.1, 0.4], [2.3, 0.55, 1.95], material('#d8452f'))
  box(g, [0.5, 0.08, 0.45], [2.3, 1.14, 1.95], material('#b8322a'))
  box(g, [0.3, 0.04, 0.02], [2.3, 0.85, 2.16], material('#2a2522'), false)
  return { g, top: 3.1 }
}

function koban(glow: Glow): BuildResult {
  const g = body(glow, { w: 2.6, d: 2.6, h: 2.6, body: '#e9e6dc' })
  box(g, [3, 0.18, 3], [0, 2.7, 0.2], material('#6d7177'))
  solid(g, new SphereGeometry(0.16, 10, 8), [0, 2.95, 1.3], glow.lanterns)
  box(g, [1.2, 0.36, 0.06], [0, 2.25, 1.33], material('#2b3a63'))
  put(glow, g, '交番', 1.1, 0.32, [0, 2.25, 1.37], '#2b3a63', '#ffffff')
  airConditioner(g, [1.3, 1.6, 0], Math.PI / 2)
  return { g, top: 3.5 }
}

function realestate(glow: Glow): BuildResult {
  const g = shop(glow, 3.6, 3, 2.6, '#3e8a5a', '不動産')
  for (let i = 0; i < 10; i++) box(g, [0.4, 0.5, 0.01], [-1.15 + (i % 5) * 0.57, 0.6 + Math.floor(i / 5) * 0.6, 1.56], material('#f8f6ef'), false)
  return { g, top: 3.1 }
}

function karaoke(glow: Glow): BuildResult {
  const w = 3, d = 3
  const g = body(glow, { w, d, h: 5.2, body: '#3a2f4a' })
  windowRows(glow, g, { face: 'front', w, d, cols: 3, rows: 3, y: 2.4, step: 0.95, wh: 0.5 })
  vertical(glow, g, 'カラオケ', [-w / 2 + 0.3, 3.6, d / 2 + 0.35], 2.2, '#1f1f2e', '#ff6fa8', true)
  banner(glow, g, '歌い放題', [-1.9, 0, 1.9], '#7a46c7')
  banner(glow, g, '学割', [1.9, 0, 1.9])
  for (const y of [1.6, 2.6, 3.6]) airConditioner(g, [w / 2, y, 0.2], Math.PI / 2)
  return { g, top: 5.8 }
}

function shrine(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 5, 6, '#d6ccb4')
  torii(g, [0, 0, 2.5], 2.2, 2.4)
  box(g, [2.6, 0.4, 2], [0, 0.2, -1.6], material('#a9a49a'))
  box(g, [2.2, 1.4, 1.6], [0, 1.1, -1.6], material('#e9dcc4'))
  for (const x of [-1.05, 1.05]) cylinder(g, 0.08, 1.4, [x, 1.1, -0.8], material('#c8322a'), 8)
  gableRoof(g, 2.2, 1.6, 1.8, 0.9, '#5a4a3a', -1.6)
  for (const x of [-1.6, 1.6]) stoneLantern(glow, g, [x, 0, 0.6])
  return { g, top: 3.4 }
}

function park(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 8.4, 5, '#9cbf7a')
  box(g, [1.2, 0.052, 5], [0, 0.027, 0], material('#d9cdb0'), false)
  cylinder(g, 0.9, 0.35, [0, 0.18, -0.6], material('#a9a49a'), 16)
  cylinder(g, 0.8, 0.05, [0, 0.34, -0.6], material('#6aa6d0', { roughness: 0.2 }), 16)
  cylinder(g, 0.1, 0.7, [0, 0.6, -0.6], material('#a9a49a'), 8)
  const sw = material('#c8322a')
  for (const x of [2.2, 3.6]) box(g, [0.08, 1.8, 0.08], [x, 0.9, -1.4], sw)
  box(g, [1.5, 0.08, 0.08], [2.9, 1.8, -1.4], sw)
  for (const x of [2.6, 3.2]) box(g, [0.4, 0.05, 0.2], [x, 0.45, -1.4], material('#6a4a35'))
  put(glow, g, '公園', 1, 0.36, [-2.6, 1.1, 2.3], '#3e8a5a', '#ffffff')
  box(g, [1.1, 0.46, 0.05], [-2.6, 1.1, 2.27], material('#6a4a35'))
  for (const x of [-3.1, -2.1]) cylinder(g, 0.04, 1.1, [x, 0.55, 2.27], material('#6a4a35'), 6)
  bench(g, [-2.4, 0, -0.6], Math.PI / 2)
  tree(g, 'sakura', -3.4, -1.6, 0.9)
  tree(g, 'green', 3.4, 1.4, 0.9)
  return { g, top: 1.8 }
}

function library(glow: Glow): BuildResult {
  const g = body(glow, { w: 3.8, d: 3.2, h: 3, body: '#c9b59a', glass: false })
  box(g, [3, 2.4, 0.04], [0, 1.3, 1.62], glow.windows, false)
  for (let i = 0; i < 9; i++) box(g, [0.06, 2.5, 0.16], [-1.5 + i * 0.375, 1.3, 1.68], material('#8a6244'), false)
  box(g, [1.6, 0.36, 0.06], [0, 2.75, 1.63], material('#6a4a35'))
  put(glow, g, '図書館', 1.4, 0.3, [0, 2.75, 1.67], '#6a4a35', CREAM, { serif: true })
  box(g, [0.5, 0.9, 0.4], [-2.3, 0.45, 1.9], material('#3e8a5a'))
  box(g, [0.3, 0.05, 0.02], [-2.3, 0.75, 2.11], material('#2a2522'), false)
  for (let i = 0; i < 3; i++) bicycle(g, [1.4 + i * 0.4, 0, 2.1], Math.PI / 2, ['#3554d1', '#c8322a', '#e9e1d0'][i])
  shrub(g, [-1.6, 0, 2])
  return { g, top: 3.8 }
}

function superMarket(glow: Glow): BuildResult {
  const g = shop(glow, 3.8, 3.4, 2.8, '#d8452f', 'スーパー')
  banner(glow, g, '特売', [-2.3, 0, 2])
  banner(glow, g, '産直', [2.5, 0, 2], '#3e8a5a')
  displayStand(g, [-0.9, 0, 2.15], 1, ['#3fae74', '#e98a2a', '#d8452f'])
  displayStand(g, [0.4, 0, 2.15], 1, ['#e9b949', '#6b9558', '#b8322a'])
  crates(g, [1.5, 0, 2.1], 3, '#2f6bb8')
  return { g, top: 3.3 }
}

function sento(glow: Glow): BuildResult {
  const g = body(glow, { w: 3.6, d: 3.2, h: 2.3, body: '#e2d3b5', roof: 'gable', roofH: 1, tile: '#3c4049' })
  box(g, [1.6, 0.08, 0.8], [0, 2, 1.95], material('#3c4049'))
  put(glow, g, 'ゆ', 0.6, 0.5, [0, 1.7, 1.63], '#2b3a63', '#ffffff', { serif: true })
  box(g, [0.7, 1, 0.35], [-1.3, 0.5, 1.8], material('#8a6244'))
  for (let i = 0; i < 3; i++) box(g, [0.6, 0.02, 0.02], [-1.3, 0.25 + i * 0.3, 1.98], material('#3a2a20'), false)
  cylinder(g, 0.3, 6.2, [-1.3, 3.1, -1.1], material('#8e7a6a'), 10)
  vertical(glow, g, '銭湯', [-1.3, 4.6, -0.65], 1.2, '#f5f3ee', '#2a211b')
  return { g, top: 3.8 }
}

function bakery(glow: Glow): BuildResult {
  const g = shop(glow, 3.4, 3, 2.5, '#c86b2a', 'パン', true)
  awning(g, 3.2, 1.8, 1.5, '#c86b2a')
  aBoard(glow, g, 'やきたて', [-2, 0, 2])
  displayStand(g, [0.4, 0, 2.05], 1, ['#c99a5a', '#e0b878', '#a8743f'])
  shrub(g, [1.7, 0, 2])
  return { g, top: 3 }
}

function denki(glow: Glow): BuildResult {
  const w = 6, d = 3.4, h = 5.6
  const g = body(glow, { w, d, h, body: '#e9e6dc' })
  box(g, [w + 0.02, 0.7, 0.08], [0, 2.4, d / 2 + 0.04], material('#d8452f'))
  put(glow, g, '家電', 1.6, 0.56, [0, 2.4, d / 2 + 0.09], '#d8452f', '#ffffff')
  for (const y of [3.3, 4.2, 5.0]) box(g, [w - 0.4, 0.5, 0.04], [0, y, d / 2 + 0.02], glow.windows, false)
  put(glow, g, 'ポイント還元', 2.4, 0.36, [1.6, 1.75, d / 2 + 0.09], '#e9b949', '#d8452f')
  vertical(glow, g, 'カメラ', [-w / 2 + 0.3, 4, d / 2 + 0.35], 1.8, '#1f1f2e', '#4ad8ff', true)
  vertical(glow, g, 'パソコン', [w / 2 - 0.3, 4, d / 2 + 0.35], 1.8, '#1f1f2e', '#ffe14a', true)
  banner(glow, g, '免税', [-3.3, 0, 2.1], '#2f6bb8')
  banner(glow, g, '大特価', [3.5, 0, 2.1])
  displayStand(g, [-1.4, 0, 2.2], 1.2, ['#3a3f46', '#c9ccd0', '#2a2d33'])
  displayStand(g, [1.4, 0, 2.2], 1.2, ['#f2f1ec', '#3a3f46', '#c9ccd0'])
  return { g, top: 6.4 }
}

const POSTERS = ['#ff6fa8', '#4ad8ff', '#ffe14a', '#7a46c7', '#3fae74', '#e98a2a']

function posters(g: Object3D, w: number, y: number, z: number, n: number): void {
  for (let i = 0; i < n; i++) box(g, [0.5, 0.7, 0.02], [-w / 2 + (i + 0.5) * (w / n), y, z], material(POSTERS[i % POSTERS.length]), false)
}

function anime(glow: Glow): BuildResult {
  const w = 3.8, d = 3.2
  const g = shop(glow, w, d, 4.4, '#7a46c7', 'アニメ')
  posters(g, w - 0.8, 3.1, d / 2 + 0.02, 5)
  vertical(glow, g, 'グッズ', [w / 2 - 0.25, 3.2, d / 2 + 0.35], 1.5, '#1f1f2e', '#ff6fa8', true)
  aBoard(glow, g, '新入荷', [-2.2, 0, 2.1])
  banner(glow, g, '予約受付中', [2.4, 0, 2.1], '#ff6fa8')
  return { g, top: 5.0 }
}

function maid(glow: Glow): BuildResult {
  const g = shop(glow, 3.4, 3, 3.6, '#e98ab8', 'メイドカフェ', true)
  awning(g, 3.2, 2.0, 1.5, '#f2a6c8')
  aBoard(glow, g, 'ご帰宅', [-2, 0, 2], '#e98ab8', '#ffffff')
  for (const x of [-1.5, 1.5]) hangingLantern(glow, g, [x, 1.6, 1.8], 'lanterns', 0.14)
  shrub(g, [1.9, 0, 2], '#e98ab8')
  return { g, top: 4.2 }
}

function craneGame(glow: Glow, g: Object3D, x: number, z: number, colour: string): void {
  box(g, [0.8, 0.8, 0.8], [x, 0.4, z], material(colour))
  box(g, [0.76, 0.9, 0.76], [x, 1.25, z], glow.windows, false)
  box(g, [0.84, 0.2, 0.84], [x, 1.8, z], material(colour))
  box(g, [0.04, 0.3, 0.04], [x, 1.55, z], material('#c9ccd0'), false)
}

function gacen(glow: Glow): BuildResult {
  const w = 4.4, d = 3.2
  const g = body(glow, { w, d, h: 3.6, body: '#2a2d3e' })
  put(glow, g, 'GAME', 2, 0.6, [0, 2.9, d / 2 + 0.05], '#1f1f2e', '#4ad8ff', { neon: true })
  for (const [y, c] of [[2.45, '#ff6fa8'], [3.35, '#4ad8ff']] as const) box(g, [w, 0.08, 0.06], [0, y, d / 2 + 0.04], material(c, { emissive: c, emissiveIntensity: 0.9 }), false)
  craneGame(glow, g, -1.6, d / 2 + 0.6, '#ff6fa8')
  craneGame(glow, g, 1.6, d / 2 + 0.6, '#ffe14a')
  return { g, top: 4.2 }
}

function hobby(glow: Glow): BuildResult {
  const g = shop(glow, 3.6, 3, 3.4, '#2f6bb8', 'ホビー')
  figure(g, [-0.8, 0.1, 1.2], '#e9b949', '#f2d6bf', 0.6)
  figure(g, [-0.2, 0.1, 1.2], '#4ad8ff', '#f2d6bf', 0.6)
  for (let i = 0; i < 4; i++) box(g, [0.6, 0.2, 0.4], [1.4, 0.1 + i * 0.21, 1.9], material(POSTERS[i]))
  for (const x of [-2.1, -1.6]) {
    box(g, [0.42, 0.7, 0.4], [x, 0.35, 1.9], material('#d8452f'))
    solid(g, new SphereGeometry(0.19, 10, 8), [x, 0.92, 1.9], glow.windows, false)
  }
  return { g, top: 3.9 }
}

function cards(glow: Glow): BuildResult {
  const g = shop(glow, 3.4, 3, 2.9, '#2b3a63', 'カード')
  posters(g, 2.4, 1.0, 1.56, 4)
  aBoard(glow, g, '買取', [-2, 0, 2])
  banner(glow, g, '大会', [2.1, 0, 2], '#e9b949', '#2a211b')
  return { g, top: 3.4 }
}

function expo(glow: Glow): BuildResult {
  const g = body(glow, { w: 12, d: 6, h: 3.8, body: '#e6e2f2' })
  box(g, [8, 0.15, 2], [0, 3.2, 3.9], material('#7a46c7'))
  for (const x of [-3.8, 3.8]) cylinder(g, 0.08, 3.2, [x, 1.6, 4.7], material('#c9ccd0', { metalness: 0.4 }), 6)
  put(glow, g, 'アニメフェス', 3.6, 0.7, [0, 3.45, 3.01], '#1f1f2e', '#ff6fa8', { neon: true })
  put(glow, g, '入口', 1, 0.36, [0, 2.6, 3.02], '#7a46c7', '#ffffff')
  put(glow, g, 'アニメフェス 開催中', 5, 0.8, [0, 3, -3.02], '#7a46c7', '#ffffff')
  g.children[g.children.length - 1].rotation.y = Math.PI
  for (const [x, t] of [[-6.6, 'ANIME'], [6.6, '動漫展']] as const) {
    box(g, [0.6, 4.2, 0.6], [x, 2.1, 3.6], material('#2a2d3e'))
    put(glow, g, t, 0.5, 3.4, [x, 2.4, 3.91], '#1f1f2e', '#4ad8ff', { neon: true, vertical: true })
  }
  const post = material('#6d7177')
  for (const z of [3.6, 4.4]) for (let x = -3; x <= 3; x += 1) cylinder(g, 0.03, 0.8, [x, 0.4, z], post, 6)
  for (const z of [3.6, 4.4]) box(g, [6, 0.05, 0.03], [0, 0.78, z], material('#d8452f'), false)
  put(glow, g, '最後尾', 0.6, 0.3, [3.3, 1.1, 4.42], '#e9b949', '#2a211b')
  for (const x of [-5.4, 5.4]) {
    for (const dx of [-0.7, 0.7]) for (const dz of [-0.6, 0.6]) cylinder(g, 0.03, 1.8, [x + dx, 0.9, 4.2 + dz], post, 6)
    box(g, [1.6, 0.1, 1.4], [x, 1.85, 4.2], material('#f5f3ee'))
  }
  banner(glow, g, 'アニメフェス', [-4.3, 0, 4.6], '#7a46c7')
  banner(glow, g, '入場無料', [4.5, 0, 4.6], '#ff6fa8')
  const blocks: [number, number, number, number][] = [[-3.1, 3.5, 3.1, 4.5], [-6.2, 3.5, -4.6, 4.9], [4.6, 3.5, 6.2, 4.9]]
  return { g, top: 5.8, foot: [-7.5, -3, 7.5, 5], blocks }
}

function ferrisWheel(glow: Glow, g: Object3D): Group {
  const R = 3.8
  const hub: [number, number, number] = [2.6, 5, -1]
  const leg = material('#c9ccd0', { metalness: 0.4 })
  for (const s of [-1, 1]) for (const dz of [-0.5, 0.5]) {
    const l = cylinder(g, 0.08, 5.2, [hub[0] + s * 1.2, 2.5, hub[2] + dz], leg, 6)
    l.rotation.z = -s * 0.25
  }
  const wheel = keep(new Group())
  const rim = new Mesh(new TorusGeometry(R, 0.1, 6, 40), material('#e9e1d0'))
  wheel.add(rim)
  const gondola = material('#d8452f')
  for (let i = 0; i < 12; i++) {
    const a = (i / 12) * Math.PI * 2
    const spoke = box(wheel, [0.04, R, 0.04], [(Math.cos(a) * R) / 2, (Math.sin(a) * R) / 2, 0], leg, false)
    spoke.rotation.z = a - Math.PI / 2
    box(wheel, [0.4, 0.4, 0.4], [Math.cos(a) * R, Math.sin(a) * R - 0.25, 0], i % 2 ? gondola : material('#3554d1'))
    solid(wheel, new SphereGeometry(0.07, 6, 4), [Math.cos(a + 0.26) * R, Math.sin(a + 0.26) * R, 0.05], glow.lamps, false)
  }
  // one mesh per material inside the turning part, which itself stays whole
  merge(wheel)
  wheel.position.set(...hub)
  g.add(wheel)
  return wheel
}

function yuenchi(glow: Glow): BuildResult {
  const g = new Group()
  patch(g, 10, 8, '#d9d0bd')
  const wheel = ferrisWheel(glow, g)
  // carousel
  cylinder(g, 1.4, 0.2, [-3.2, 0.1, 3.2], material('#b9b3a6'), 16)
  const carousel = keep(new Group())
  solid(carousel, new CylinderGeometry(0.2, 1.5, 0.6, 16), [0, 2, 0], material('#d8452f'))
  cylinder(carousel, 0.1, 1.9, [0, 1.05, 0], material('#e9b949'), 8)
  for (let i = 0; i < 6; i++) {
    const a = (i / 6) * Math.PI * 2
    cylinder(carousel, 0.03, 1.6, [Math.cos(a) * 1.1, 1.0, Math.sin(a) * 1.1], material('#e9b949'), 6)
    box(carousel, [0.22, 0.3, 0.55], [Math.cos(a) * 1.1, 0.7, Math.sin(a) * 1.1], material(i % 2 ? '#f5f3ee' : '#e98ab8')).rotation.y = -a
  }
  merge(carousel)
  carousel.position.set(-3.2, 0, 3.2)
  g.add(carousel)
  // coaster: an oval track on stilts at the back left
  const track: [number, number][] = []
  for (let i = 0; i < 24; i++) {
    const a = (i / 24) * Math.PI * 2
    track.push([-2.6 + Math.cos(a) * 2, -1.8 + Math.sin(a) * 1.2])
  }
  const rail = material('#3554d1')
  const height = (a: number) => 1.6 + 0.8 * Math.sin(2 * a)
  track.forEach(([x, z], i) => {
    const a = (i / 24) * Math.PI * 2
    cylinder(g, 0.04, height(a), [x, height(a) / 2, z], material('#c9ccd0'), 5)
    const [nx, nz] = track[(i + 1) % 24]
    const seg = box(g, [0.12, 0.06, Math.hypot(nx - x, nz - z) + 0.05], [(x + nx) / 2, height(a + Math.PI / 24), (z + nz) / 2], rail, false)
    seg.rotation.y = Math.atan2(nx - x, nz - z)
  })
  const cars = [0, 1, 2].map((i) => {
    const c = keep(new Group())
    box(c, [0.3, 0.22, 0.44], [0, 0.14, 0], material(['#d8452f', '#e9b949', '#3fae74'][i]))
    g.add(c)
    return c
  })
  const place = (t: number) => {
    wheel.rotation.z = 0.12 * t
    carousel.rotation.y = 0.6 * t
    cars.forEach((c, i) => {
      const a = 0.5 * t - i * 0.28
      c.position.set(-2.6 + Math.cos(a) * 2, height(a), -1.8 + Math.sin(a) * 1.2)
      c.rotation.y = Math.atan2(-Math.sin(a) * 2, Math.cos(a) * 1.2)
    })
  }
  place(0)
  // signs and food stalls
  put(glow, g, '観覧車', 1.2, 0.36, [2.6, 0.9, 0.02], '#2b3a63', '#ffffff')
  box(g, [1.3, 0.44, 0.05], [2.6, 0.9, -0.02], material('#6a4a35'))
  box(g, [1.2, 1.6, 0.9], [4.2, 0.8, 3.2], material('#e98ab8'))
  put(glow, g, 'チケット', 1, 0.3, [4.2, 1.3, 3.66], '#f5f3ee', '#2a211b')
  put(glow, g, 'コースター', 1.4, 0.32, [-2.6, 0.6, -0.55], '#3554d1', '#ffffff')
  stall(glow, g, 'クレープ', [-0.2, 0, 3.3], 1.3, '#e98ab8')
  stall(glow, g, 'たこ焼き', [1.4, 0, 3.3], 1.3)
  stall(glow, g, 'わたあめ', [-0.2, 0, 1.6], 1.3, '#4ad8ff').rotation.y = Math.PI / 2
  const blocks: [number, number, number, number][] = [
    [1.2, -1.6, 4, -0.4], [-4.7, -3.1, -0.5, -0.5], [-4.7, 1.7, -1.7, 4.7], [-0.9, 2.9, 2.1, 3.7], [3.6, 2.7, 4.8, 3.7],
  ]
  const spots: [number, number, number][] = [
    [2.6, 0.4, Math.PI], [1.6, 0.6, 2.6], [-3.2, 1.2, Math.PI], [-1.2, 1.8, -2.4], [-0.2, 4.2, Math.PI], [1.4, 4.2, Math.PI],
    [4.2, 4.3, Math.PI], [-2.6, 0.2, Math.PI],
  ]
  return { g, top: 9.4, foot: [1.2, -1.6, 4, -0.4], blocks, spots, animate: place }
}

function airport(glow: Glow): BuildResult {
  const w = 18, d = 6
  const g = body(glow, { w, d, h: 4.6, body: '#dfe3e8', glass: false })
  box(g, [w - 1, 2.8, 0.04], [0, 1.6, d / 2 + 0.02], glow.windows, false)
  for (let x = -(w - 1) / 2; x <= (w - 1) / 2 + 1e-6; x += 1) box(g, [0.06, 2.8, 0.08], [x, 1.6, d / 2 + 0.05], material('#6d7177'), false)
  box(g, [w + 1, 0.14, 2.4], [0, 3.4, d / 2 + 1.2], material('#c9ccd0'))
  for (let x = -8; x <= 8; x += 4) cylinder(g, 0.07, 3.35, [x, 1.68, d / 2 + 2.2], material('#9a9ea4'), 6)
  put(glow, g, '空港  AIRPORT', 5, 0.6, [0, 4.0, d / 2 + 0.02], '#2b3a63', '#ffffff')
  put(glow, g, '出発', 1, 0.32, [-5, 3.0, d / 2 + 0.09], '#2b3a63', '#ffe14a')
  put(glow, g, '到着', 1, 0.32, [5, 3.0, d / 2 + 0.09], '#2b3a63', '#ffe14a')
  put(glow, g, 'バス・タクシー', 1.8, 0.32, [-7, 2.0, d / 2 + 2.2], '#3e8a5a', '#ffffff')
  for (const x of [3, 4.6]) {
    box(g, [1.3, 0.4, 0.7], [x, 0.3, d / 2 + 1.6], material('#e9b949'))
    box(g, [0.8, 0.3, 0.66], [x - 0.1, 0.62, d / 2 + 1.6], material('#2a2d33'))
  }
  box(g, [3.2, 1.1, 1], [-4, 0.65, d / 2 + 1.7], material('#3fae74'))
  box(g, [3.1, 0.4, 1.02], [-4, 0.85, d / 2 + 1.7], glow.windows, false)
  // control tower at the east end
  cylinder(g, 0.45, 6.5, [w / 2 - 1, 3.25, -1.5], material('#e9e6dc'), 12)
  solid(g, new CylinderGeometry(1, 0.8, 0.9, 10), [w / 2 - 1, 6.9, -1.5], glow.windows, false)
  solid(g, new SphereGeometry(0.15, 8, 6), [w / 2 - 1, 7.6, -1.5], glow.lanterns)
  g.add(jet(glow, [-6, 0, -4.2], 1))
  const plane = keep(jet(glow, [0, 0, 0], 1.3))
  plane.rotation.z = 0.06
  // a plane in the sky must not catch the pointer
  plane.traverse((o) => (o.raycast = () => {}))
  g.add(plane)
  const fly = (t: number) => {
    const p = planeAt(t)
    plane.position.set(p.x, p.y, p.z)
    plane.visible = p.visible
  }
  fly(0)
  const blocks: [number, number, number, number][] = [[-9.7, 4.5, 9.7, 5.4], [2.2, 4.3, 5.4, 5], [-5.7, 4.1, -2.3, 5.3], [-8.8, -6, -3.2, -2.8]]
  return { g, top: 5.6, foot: [-9.7, -3, 9.7, 5.4], blocks, animate: fly }
}

function jet(glow: Glow, at: [number, number, number], s: number): Group {
  const p = new Group()
  const white = material('#f2f1ec')
  const body = solid(p, new CylinderGeometry(0.35, 0.3, 5, 12), [0, 0.9, 0], white)
  body.rotation.z = Math.PI / 2
  box(p, [1.2, 0.06, 4.4], [0, 0.85, 0], white)
  box(p, [0.6, 0.9, 0.06], [-2.3, 1.5, 0], material('#2f6bb8'))
  box(p, [0.6, 0.06, 1.6], [-2.3, 1, 0], white)
  box(p, [3.6, 0.1, 0.02], [0, 1.0, 0.34], glow.windows, false)
  for (const z of [-1, 1]) cylinder(p, 0.04, 0.5, [0, 0.3, z * 0.6], material('#3a3f46'), 5)
  p.position.set(...at)
  p.scale.setScalar(s)
  return p
}

export const townBuilders: Record<string, Builder> = {
  izakaya, drugstore, station, hotel, clinic, office, cafe, ramen, konbini, clothes, salon, bank, cityhall, post, koban,
  realestate, karaoke, shrine, park, library, super: superMarket, sento, bakery, denki, anime, maid, gacen, hobby, cards,
  expo, yuenchi, airport,
}
