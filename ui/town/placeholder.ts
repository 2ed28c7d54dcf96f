// Stand-in buildings: a facade with the place's sign at every place position.
import { Group, PlaneGeometry } from 'three'
import { placesOf } from '../data/places'
import { kotoHouse, shopFacade } from './facades'
import type { Builder } from './kit'
import { box, material, solid } from './toolkit'

const OPEN_AIR = new Set(['park', 'shrine', 'yuenchi', 'otera', 'ichiba', 'ashiyu', 'ennichi', 'jinrikisha', 'inari', 'chikurin', 'teien', 'funa'])
const FASCIAS = ['#2f6b9a', '#b8322a', '#3e8a5a', '#6b4a3a', '#2b3a63', '#c86b2a', '#7a46c7']

export function placeholderBuilders(city: 'town' | 'koto'): Record<string, Builder> {
  const out: Record<string, Builder> = {}
  placesOf(city).forEach((p, i) => {
    out[p.key] = (glow) => {
      if (OPEN_AIR.has(p.key)) {
        const g = new Group()
        const lawn = solid(g, new PlaneGeometry(5, 4), [0, 0.03, 0], material(city === 'town' ? '#9cbf7a' : '#b9ae94'), false)
        lawn.rotation.x = -Math.PI / 2
        box(g, [0.5, 1.6, 0.5], [0, 0.8, 0], material('#d8452f'))
        return { g, top: 1.4 }
      }
      const g =
        city === 'town'
          ? shopFacade(glow, { w: 3.6, h: 2.6, d: 3, body: '#e9e1d0', fascia: FASCIAS[i % FASCIAS.length], text: p.sign })
          : kotoHouse(glow, { w: 4, d: 3.2, text: p.sign, mark: [...p.sign][0] })
      // the anchor sits on the roof, so a click at the tag lands on the building
      return { g, top: city === 'town' ? 2.7 : 3.5 }
    }
  })
  return out
}
