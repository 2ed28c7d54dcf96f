// Stand-in buildings until the place builders arrive: each place gets a facade
// or a ground patch of its own size, with its name on a sign.
import { Group } from 'three'
import { placesOf } from '../data/places'
import { kotoHouse, shopFacade } from './facades'
import { OPEN_AIR, type Builder } from './kit'
import { stoneLantern, tree, windowRows } from './props'
import { box, material, sign, type Glow } from './toolkit'

const FASCIAS = ['#2f6b9a', '#b8322a', '#3e8a5a', '#6b4a3a', '#2b3a63', '#c86b2a', '#7a46c7']

/** Main volume [w, d, h] (open-air: the grounds [w, d]); others take a small shop or house. */
const SIZES: Readonly<Record<string, readonly number[]>> = {
  izakaya: [4.2, 3.2, 2.1], drugstore: [4.2, 3.2, 2.5], station: [3.6, 2.4, 2.6], hotel: [3.6, 3.4, 6.8], clinic: [3.3, 3, 2.9],
  office: [3.6, 3.6, 8.4], cafe: [3.8, 3, 2.4], ramen: [3.4, 3, 2.2], konbini: [4, 3.2, 2.4], clothes: [3.8, 3, 2.8],
  salon: [3.4, 3, 2.6], bank: [4.4, 3.4, 3.4], cityhall: [4.4, 3.6, 4.4], post: [3.8, 3.2, 2.6], koban: [2.6, 2.6, 2.6],
  realestate: [3.6, 3, 2.6], karaoke: [3, 3, 5.2], library: [3.8, 3.2, 3], super: [3.8, 3.4, 2.8], sento: [3.6, 3.2, 2.3],
  bakery: [3.4, 3, 2.5], denki: [6, 3.4, 5.6], anime: [3.8, 3.2, 4.4], maid: [3.4, 3, 3.6], gacen: [4.4, 3.2, 3.6],
  hobby: [3.6, 3, 3.4], cards: [3.4, 3, 2.9], expo: [12, 6, 3.8], airport: [18, 6, 4.6],
  shrine: [5, 6], park: [8.4, 5], yuenchi: [10, 8],
  dojo: [5.6, 4.4], hakubutsu: [6.4, 4.4], sadou: [2.7, 2.2], kobo: [4.2, 3.2], sakagura: [5, 3.6], kimono: [4.2, 3.2],
  chaya: [4, 3.2], miyage: [4.4, 3.2], gekijo: [6.4, 4.4], annai: [3.4, 3], ryotei: [5, 2.6], ryokan: [8, 4.4], onsen: [5, 3.8],
  ori: [4.2, 3.2], kotto: [4, 3.2], wagashi: [4, 3.2], ochaya: [5.2, 3.4], obanzai: [3.8, 3.2], soba: [4.2, 3.2], shodo: [4, 3.2],
  furuhon: [4, 3.2], kotoeki: [4.2, 4.2], yado: [4.6, 3.2],
  inari: [7, 8], chikurin: [9, 8], teien: [7, 8], otera: [10, 8], ichiba: [8.6, 4.6], ashiyu: [5, 3.6], ennichi: [9.4, 5.2],
  jinrikisha: [4.6, 3], funa: [4.4, 3],
}

function grounds(glow: Glow, city: 'town' | 'koto', key: string, text: string) {
  const [w, d] = SIZES[key] ?? [5, 4]
  const g = new Group()
  const patch = key === 'park' ? '#9cbf7a' : city === 'town' ? '#d9d0bd' : '#cfc6b2'
  box(g, [w, 0.05, d], [0, 0.025, 0], material(patch), false)
  const wood = material('#6a4a35')
  for (const x of [-0.7, 0.7]) box(g, [0.08, 1.5, 0.08], [x, 0.75, d / 2 - 0.4], wood)
  box(g, [1.7, 0.5, 0.06], [0, 1.25, d / 2 - 0.4], wood)
  const s = sign(glow, text, 1.56, 0.4, '#f3e7cf', '#2a211b', { serif: city === 'koto' })
  s.position.set(0, 1.25, d / 2 - 0.36)
  g.add(s)
  tree(g, city === 'koto' ? 'pine' : 'green', -w / 2 + 1, -d / 2 + 1, 0.9)
  tree(g, city === 'koto' ? 'momiji' : 'sakura', w / 2 - 1, -d / 2 + 1.2, 0.8)
  stoneLantern(glow, g, [w / 2 - 0.8, 0, d / 2 - 0.8])
  return { g, top: 1.45 }
}

export function placeholderBuilders(city: 'town' | 'koto'): Record<string, Builder> {
  const out: Record<string, Builder> = {}
  placesOf(city).forEach((p, i) => {
    out[p.key] = (glow) => {
      if (OPEN_AIR.has(p.key)) return grounds(glow, city, p.key, p.sign)
      if (city === 'koto') {
        const [w, d] = SIZES[p.key] ?? [4, 3.2]
        // the anchor sits on the roof, so a click at the tag lands on the building
        return { g: kotoHouse(glow, { w, d, text: p.sign, mark: [...p.sign][0] }), top: 3.5 }
      }
      const [w, d, h] = SIZES[p.key] ?? [3.6, 3, 2.6]
      const height = Math.max(2.4, h)
      const g = shopFacade(glow, { w, h: height, d, body: '#e9e1d0', fascia: FASCIAS[i % FASCIAS.length], text: p.sign })
      const floors = Math.floor((height - 2.4) / 0.95)
      if (floors > 0) windowRows(glow, g, { face: 'front', w, d, cols: Math.max(1, Math.round(w / 0.9)), rows: floors, y: 2.5, step: 0.95, wh: 0.5 })
      return { g, top: height + 0.1 }
    }
  })
  return out
}
