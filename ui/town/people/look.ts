// Looks of the small town figures: every choice comes from bits of one 32-bit seed,
// so the same person always looks the same.

export interface Look {
  kimono: boolean
  shirt: string
  skin: string
  legs: string
  shoes: string
  hair: string
  skirt: string | null
  scarf: string | null
  sash: string | null
  fringe: number
  sweep: number
  back: number
  /** 0 none, 1 bun, 2 ponytail */
  piece: 0 | 1 | 2
  glasses: boolean
}

export const SHIRTS = ['#3554d1', '#d8452f', '#3fae74', '#e9b949', '#7a46c7', '#2b3a63', '#c76a8f', '#4a8fa8', '#8a6d4f', '#f2f1ec', '#5a5e66', '#b5543a']
export const TROUSERS = ['#2a2d33', '#3a3f4a', '#4a5560', '#6b5a4a', '#283a5a']
export const HAIRS = ['#2a211b', '#3b2a22', '#1f1f24', '#5a3b28', '#4a3324', '#6b4a32']
export const SKINS = ['#f6dcc6', '#f3d2b8', '#edc7a8']
export const SKIRTS = ['#2b3a63', '#7a2e2a', '#5a5e66', '#3e6a4a', '#b85a78', '#d9cdb8']
export const SHOES = ['#f4f1ea', '#3a2a20', '#26272b', '#c8322a', '#8a5a3c']
export const SCARVES = ['#c8322a', '#f2c94c', '#f4f1ea', '#3fae74', '#2f6b9a', '#e58aa6']
export const KIMONOS = ['#2b3a63', '#7a2e2a', '#3e6a4a', '#6b3f8f', '#b85a78', '#4a8fa8', '#5a5e66', '#c8894a', '#8e3b2e', '#d9cdb8']
export const SASHES = ['#e9c64a', '#c8322a', '#f4f1ea', '#2a2d33', '#8fae6b', '#e58aa6']

/** Seeds are kept unsigned so that no shift or remainder ever goes negative. */
export function crowdSeed(h: number): number {
  return Math.imul(h + 11, 2654435761) >>> 0
}

export function foldSeed(id: string): number {
  let h = 3
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0
  return h
}

export function makeLook(seed: number, female: boolean, age: number, kimonoShare: number): Look {
  const s = seed >>> 0
  const pick = (list: readonly string[], shift: number): string => list[(s >>> shift) % list.length]
  const elderly = age >= 60
  const style = (s >>> 6) % 3
  const kimono = ((s >>> 24) % 100) / 100 < kimonoShare * (age < 13 ? 0.4 : 1)
  const skirt = female && !kimono && (s >>> 10) % 5 < 3 ? pick(SKIRTS, 12) : null
  const skin = pick(SKINS, 14)
  let legs: string
  if (kimono) legs = '#f4f1ea'
  else if (skirt) legs = (s >>> 16) % 3 !== 0 ? skin : '#2a2d33'
  else legs = pick(TROUSERS, 8)
  let fringe: number
  if (female) fringe = 1
  else if (elderly) fringe = style === 0 ? 0.6 : 0
  else fringe = [1, 0.65, 0.4][style]
  let back = 0
  if (female) back = elderly ? 0.8 : [1, 1.5, 0.85][style]
  let piece: 0 | 1 | 2 = 0
  if (female) {
    if (elderly || (kimono && style !== 1)) piece = 1
    else if (style === 2) piece = 2
    else if (age < 13 && style === 0) piece = 1
  }
  return {
    kimono,
    shirt: kimono ? pick(KIMONOS, 2) : SHIRTS[s % 12],
    skin,
    legs,
    shoes: kimono ? (((s >>> 18) & 1) === 1 ? '#3a2a20' : '#7a2e2a') : pick(SHOES, 18),
    hair: elderly ? (age >= 72 ? '#d9d6cf' : '#aeaba3') : pick(HAIRS, 4),
    skirt,
    scarf: !kimono && (s >>> 20) % 3 === 0 ? pick(SCARVES, 22) : null,
    sash: kimono ? pick(SASHES, 21) : null,
    fringe,
    sweep: style === 1 ? (((s >>> 9) & 1) === 1 ? 0.3 : -0.3) : 0,
    back,
    piece,
    glasses: (s >>> 27) % (elderly ? 3 : 7) === 0 && age >= 13,
  }
}
