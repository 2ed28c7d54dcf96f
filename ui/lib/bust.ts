// The drawn bust of a resident without a portrait: colours and hair picked
// from a hash of its id, so a resident always looks the same.
const BACKGROUNDS = ['#d9895f', '#5f8f8b', '#c9a24e', '#7d8fb0', '#b8746f', '#8fa37a', '#9b7fa6', '#d08c79']
const SHIRTS = ['#2f4a6d', '#7a3b34', '#3f5f4a', '#5b4a78', '#8a6a3c', '#34586a', '#6d5560', '#43464f']
const HAIRS = ['#2a211b', '#3b2a22', '#1f1f24', '#5a3b28', '#4a3a33']
const SKINS = ['#f2d0b4', '#eac3a3', '#f5d9c2', '#e2b693']
const FRONT_HAIR = {
  f: ['M32 46c-2-17 7-27 18-27s20 10 18 27c-4-8-11-12-18-12s-14 4-18 12z',
    'M32 44c-1-16 8-25 19-25 11 0 19 8 18 25-6-1-13-6-16-13-4 7-12 12-21 13z'],
  m: ['M33 41c0-13 8-20 17-20s17 7 17 20c-4-5-10-8-17-8s-13 3-17 8z',
    'M33 42c-1-14 7-22 17-22s18 7 17 22c-3-6-6-9-9-10-6 4-15 5-25 10z'],
}


export interface BustLook {
  female: boolean
  background: string
  shirt: string
  hair: string
  skin: string
  frontHair: string
}

// Kept unsigned throughout so the colour indexes never go negative.
function hash(text: string): number {
  let h = 11
  for (const ch of text) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0
  return h
}

export function bustLook(key: string, gender: 'f' | 'm' | undefined): BustLook {
  const h = hash(key)
  const pick = (list: readonly string[], shift: number) => list[(h >>> shift) % list.length]
  const female = gender === 'f'
  return {
    female,
    background: pick(BACKGROUNDS, 0),
    shirt: pick(SHIRTS, 3),
    hair: pick(HAIRS, 6),
    skin: pick(SKINS, 9),
    frontHair: FRONT_HAIR[female ? 'f' : 'm'][(h >>> 12) % 2],
  }
}
