// Filler buildings between the places: their records, collision rectangles and builders.
import { Group } from 'three'
import { kotoHouse } from './facades'
import type { Rect, Solid } from './freeX'
import { airConditioner, roofRailing, windowRows } from './props'
import { box, material, shade, sign, type Glow } from './toolkit'

/** [x, z, w, d, floors] */
export type TownFiller = readonly [number, number, number, number, number]
/** [x, z, w, d, sign index, faces north] */
export type KotoFiller = readonly [number, number, number, number, number, boolean?]

export const townStreetRow: readonly TownFiller[] = [
  [-19.6, -5.2, 1.9, 3, 4], [-7.6, -5, 2.6, 3, 3], [7.95, -5, 1.3, 2.8, 5], [19.6, -5.2, 1.9, 3, 3],
  [-19.7, 3.7, 1.7, 2.8, 3], [0, 2.6, 3, 2.2, 4], [19.5, 3.7, 2, 2.8, 4], [14.25, 12.4, 1.5, 2.8, 4],
  [19.4, 12.4, 2.2, 3, 3],
]

export const townElectricRow: readonly TownFiller[] = [
  [-23.2, 19.8, 2.4, 3, 5], [-14.85, 19.8, 1.3, 2.8, 6], [-5.95, 19.8, 1.3, 2.8, 4], [-0.75, 19.8, 2, 3, 5],
  [5.7, 19.8, 1.6, 2.8, 6], [15.25, 19.8, 2.1, 3, 5], [21.3, 19.8, 2.2, 3, 4], [23.7, 19.8, 1.8, 2.8, 6],
]

const north = (x: number, w: number, index: number): KotoFiller => [x, 34.1, w, 3.2, index, true]

export const kotoFillers: readonly KotoFiller[] = [
  [-19.6, -4.6, 1.7, 3, 0], [-13.55, -4.6, 1.3, 3, 1], [-1.55, -4.6, 1.7, 3, 2], [6.85, -4.6, 1.8, 3, 3],
  [19.5, -4.6, 2, 3, 4], [19.1, -13.2, 2.6, 3, 6], [-19.6, 10, 1.8, 3.2, 7], [0.3, 10, 2.6, 3.2, 8],
  [15.3, 10, 3.2, 3.2, 9], [18.9, 10, 2.8, 3.2, 10], [19.2, 26.3, 2.4, 3.2, 5],
  north(-18.5, 3.4, 14), north(-14.6, 3.6, 15), north(-10.4, 4, 16), north(-2.4, 4.4, 17),
  north(2.3, 4.2, 18), north(9.6, 4.4, 19), north(14, 3.6, 20), north(18.2, 3.8, 21),
  [-19.6, 38.9, 1.8, 3.2, 11], [15.2, 38.9, 3, 3.2, 12], [18.9, 38.9, 2.8, 3.2, 13],
]

type Vocab = readonly (readonly [string, string])[]

const words = (s: string): Vocab =>
  s.split(', ').map((e) => {
    const [t, c] = e.split(' ')
    return [t, c] as const
  })

export const townWords = words(
  'スナック #7a2e5a, 歯科 #2f7fb3, 学習塾 #2b3a63, 整骨院 #3e8a5a, 焼肉 #b8322a, 喫茶 #6b4a3a, 麻雀 #1f6b4a, ネイル #c86b7a, 英会話 #e08a2c, 質屋 #3a3f46, 居酒屋 #8a2a22, 眼科 #3554d1, 寿司 #1f3a5a, 美容室 #9a5a8a, 薬局 #2f9c95, 中華 #c8412f, ビストロ #4a5a3a, 写真館 #5a4a6b',
)
export const electricWords = words(
  'PCパーツ #2f5fb3, 中古ゲーム #d8452f, 同人誌 #7a46c7, ガチャ #f08a3c, メイド #ff6fa8, レトロゲーム #3e8a5a, 電子部品 #3a3f46, アニソン #c8412f, フィギュア #2b3a63, 無線 #4a8fa8, コスプレ #e0507f, カード #c9a227',
)
export const kotoWords = words(
  'うどん #2b3a63, 表具 #6a4a35, 扇子 #7a2e2a, お香 #5b4a78, 京漬物 #6f8a4a, 甘酒 #8a6a3c, 和紙 #4a8fa8, 旅籠 #7a2e2a, 湯葉 #b8743a, 民宿 #2f6b4a, 金物 #3a2a20, 畳 #5f7a45, 喫茶 #6a4a35, 貸自転車 #2f6b9a, 置屋 #8e2f2a, 小料理 #2b3a63, かんざし #b85a78, 三味線 #3a2a20, 足袋 #f3efe2, 提灯 #8e2f2a, 仕出し #2f6b4a, 京扇子 #6b3f8f',
)

const TOWN_BODIES = ['#e9e1d0', '#d9c7b0', '#c9ced1', '#e7d6c8', '#bfc7c2', '#efe9df', '#cdb8a6']
const KOTO_BODIES = ['#4f392b', '#5a3e2c', '#46332a', '#5d4030']

export function townFillerHeight(floors: number): number {
  return 0.5 + 0.95 * floors
}

export function townFillerRect([x, z, w, d]: TownFiller): Rect {
  return [x - w / 2 - 0.3, z - d / 2 - 0.15, x + w / 2 + 0.3, z + d / 2 + 0.6]
}

export function kotoFillerRect([x, z, w, d, , facesNorth]: KotoFiller): Rect {
  return facesNorth
    ? [x - w / 2 - 0.3, z - d / 2 - 0.75, x + w / 2 + 0.3, z + d / 2 + 0.15]
    : [x - w / 2 - 0.3, z - d / 2 - 0.15, x + w / 2 + 0.3, z + d / 2 + 0.75]
}

export const solidOf = (r: TownFiller | KotoFiller): Solid => [r[0], r[1], r[2], r[3]]

/** What a town filler shows, as plain data: node tests read it without building meshes. */
export function townFillerPlan(seed: number, floors: number, w: number, electric: boolean) {
  const vocab = electric ? electricWords : townWords
  const shop = vocab[(seed + 5) % vocab.length]
  const hanging = electric ? floors - 1 : Math.min(floors - 1, 1 + (seed % 3))
  return {
    height: townFillerHeight(floors),
    body: TOWN_BODIES[seed % 7],
    roof: shade(TOWN_BODIES[seed % 7], -0.12),
    shop,
    perRow: Math.max(1, Math.round(w / 0.9)),
    balconies: seed % 3 !== 0,
    laundry: (floor: number) => (seed + floor) % 2 === 1,
    hanging: Array.from({ length: Math.max(0, hanging) }, (_, j) => ({
      word: vocab[(seed + 6 + j) % vocab.length],
      neon: j % 3 === 2,
    })),
    posters: electric ? Math.max(1, Math.round(w / 1.2)) : 0,
  }
}

const POSTERS = ['#ff6fa8', '#3554d1', '#f2c94c', '#3fae74', '#7a46c7', '#f08a3c']
const LAUNDRY = ['#f4f1ea', '#8fc0ea', '#e58aa6']

export function townFiller(glow: Glow, [x, z, w, d, floors]: TownFiller, seed: number, electric: boolean): Group {
  const g = new Group()
  const p = townFillerPlan(seed, floors, w, electric)
  const h = p.height
  const front = d / 2
  box(g, [w, h, d], [0, h / 2, 0], material(p.body))
  box(g, [w + 0.08, 0.12, d + 0.08], [0, h + 0.06, 0], material(p.roof))
  // ground-floor shop front
  box(g, [w - 0.3, 0.95, 0.04], [0, 0.65, front + 0.01], material('#5a5f66'), false)
  box(g, [w - 0.42, 0.85, 0.04], [0, 0.63, front + 0.03], glow.windows, false)
  box(g, [w + 0.02, 0.3, 0.06], [0, 1.32, front + 0.03], material(p.shop[1]))
  const t = sign(glow, p.shop[0], Math.min(w - 0.1, 0.3 * [...p.shop[0]].length + 0.2), 0.26, p.shop[1], '#ffffff')
  t.position.set(0, 1.32, front + 0.07)
  g.add(t)
  // upper floors
  for (let f = 1; f < floors; f++) {
    const y = 0.5 + 0.95 * f + 0.45
    windowRows(glow, g, { face: 'front', w, d, cols: p.perRow, rows: 1, y, step: 0, wh: 0.5 })
    if (p.balconies) {
      box(g, [w - 0.2, 0.06, 0.45], [0, y - 0.42, front + 0.22], material('#d9d6cf'), false)
      box(g, [w - 0.2, 0.32, 0.03], [0, y - 0.24, front + 0.44], material(shade(p.body, -0.18)), false)
      if (p.laundry(f)) {
        for (let i = 0; i < 3; i++) box(g, [0.22, 0.3, 0.02], [-w / 2 + 0.35 + i * 0.3, y + 0.05, front + 0.38], material(LAUNDRY[i]), false)
      } else airConditioner(g, [w / 2 - 0.45, y - 0.22, front + 0.05])
    }
    if (f % 2 === 1) {
      windowRows(glow, g, { face: 'left', w, d, cols: 1, rows: 1, y, step: 0, ww: 0.5, wh: 0.5 })
      airConditioner(g, [w / 2, y - 0.15, -d / 4], Math.PI / 2)
    }
  }
  p.hanging.forEach(({ word, neon }, j) => {
    const sh = Math.min(0.85, 0.2 * [...word[0]].length + 0.2)
    const y = 0.5 + 0.95 * (j + 1) + 0.5
    for (const side of [1, -1]) {
      const s = sign(glow, word[0], 0.3, sh, word[1], '#ffffff', { vertical: true, neon })
      s.rotation.y = (side * Math.PI) / 2
      s.position.set(w / 2 + 0.22 + side * 0.015, y, front - 0.15)
      g.add(s)
    }
    box(g, [0.4, sh + 0.04, 0.025], [w / 2 + 0.22, y, front - 0.15], material('#2a2d33'), false).rotation.y = Math.PI / 2
  })
  for (let i = 0; i < p.posters; i++) {
    const pw = (w - 0.2) / p.posters
    box(g, [pw - 0.08, 0.5, 0.03], [-w / 2 + 0.1 + pw * (i + 0.5), h - 0.4, front + 0.03], material(POSTERS[(seed + i) % POSTERS.length], { emissive: POSTERS[(seed + i) % POSTERS.length], emissiveIntensity: 0.25 }), false)
  }
  roofRailing(g, w, d, h + 0.12, seed)
  g.position.set(x, 0, z)
  return g
}

export function kotoFiller(glow: Glow, [x, z, w, d, i, facesNorth]: KotoFiller): Group {
  const word = kotoWords[i % 22]
  const g = kotoHouse(glow, {
    w,
    d,
    text: word[0],
    noren: word[1],
    body: KOTO_BODIES[i % 4],
    lanterns: i % 2 === 0,
    door: i % 3 === 0 ? w / 2 - 0.7 : undefined,
  })
  g.position.set(x, 0, z)
  if (facesNorth) g.rotation.y = Math.PI
  return g
}
