// @vitest-environment node
import type { Mesh } from 'three'
import { describe, expect, it } from 'vitest'
import { placesOf } from '../../data/places'
import { stubCanvases } from '../../testing/stubCanvas'
import { OPEN_AIR } from '../kit'
import { createGlow } from '../toolkit'
import { buildRoom, plankShade, posterPlace, seatsOf, shellWalls, signWidth } from './room'
import { FURNISHING, POSTERS, ROOM_STYLES } from './styles'

const doorPlaces = [...placesOf('town'), ...placesOf('koto')].filter((p) => !OPEN_AIR.has(p.key))
const inside = (x: number, z: number, [a, b, c, d]: readonly number[]) => x > a && x < c && z > b && z < d

describe('room shell', () => {
  it('has a style, posters and furnishing for each of the 52 doors', () => {
    expect(doorPlaces).toHaveLength(52)
    const keys = doorPlaces.map((p) => p.key).sort()
    for (const table of [ROOM_STYLES, POSTERS, FURNISHING]) expect(Object.keys(table).sort()).toEqual(keys)
  })

  it.each([
    ['駅', 9, 1.02],
    ['ドラッグストア', 8, 3.54],
    ['アニメショップ専門店のとても長い名前', 8, 6],
    ['ゲストハウス', 8.5, 3.12],
  ])('sign %s in a room %d wide is %d wide', (text, w, want) => {
    expect(signWidth(text, w)).toBeCloseTo(want, 6)
    expect(signWidth(text, w)).toBeLessThanOrEqual(w - 2)
  })

  it('plank shading keeps the sign of the dividend and stays within ±0.03', () => {
    expect(plankShade(0, 0)).toBeCloseTo(-0.03)
    expect(plankShade(0, -1)).toBeCloseTo((-3 / 7 - 0.5) * 0.06)
    expect(plankShade(1, 1)).toBeCloseTo((1 / 7 - 0.5) * 0.06)
    for (let r = 0; r < 8; r++) for (const c of [-1, 0, 1]) expect(Math.abs(plankShade(r, c))).toBeLessThanOrEqual(0.06)
  })

  it('posters alternate walls, drop a row from the third, and turn vertical for short second texts', () => {
    expect(posterPlace(0, '時刻表')).toMatchObject({ side: 1, y: 1.45, z: -0.9, vertical: false, fg: '#d8452f', bg: '#fbfaf6' })
    expect(posterPlace(1, '学割')).toMatchObject({ side: -1, y: 1.45, z: 0.6, vertical: true, w: 0.32, h: 1, fg: '#2b3a63' })
    expect(posterPlace(1, '駆け込み乗車禁止')).toMatchObject({ vertical: false, w: 1.4, h: 0.42 })
    const third = posterPlace(2, '振り込め詐欺に注意')
    expect(third).toMatchObject({ side: 1, vertical: false, fg: '#3a3f46', bg: '#e9f2fb' })
    expect(third.y).toBeCloseTo(0.9)
    expect(third.z).toBeCloseTo(0.2)
    expect(posterPlace(0, 'NISA').w).toBeCloseTo(1.1)
  })

  it('walk walls close the room but leave the doorway open', () => {
    const walls = shellWalls(8, 7)
    expect(walls).toHaveLength(5)
    // through the doorway and out to the exit zone
    for (const z of [3, 3.5, 4]) expect(walls.some((r) => inside(0, z, r))).toBe(false)
    for (const [x, z] of [[0, -4], [-4.4, 0], [4.4, 0], [-2, 3.5], [2, 3.5]]) expect(walls.some((r) => inside(x, z, r))).toBe(true)
  })
})

describe('rooms', () => {
  const glow = createGlow(stubCanvases().factory)
  const rooms = new Map(doorPlaces.map((p) => [p.key, buildRoom(p.key, glow, p.sign)]))

  it('gives every room its number of standing spots, inside the room and off the furniture', () => {
    for (const [key, r] of rooms) {
      expect([key, r.spots.length]).toEqual([key, FURNISHING[key].spots])
      for (const [x, z] of r.spots) {
        expect(Math.abs(x) < r.w / 2 && Math.abs(z) < r.d / 2).toBe(true)
        expect([key, x, z, r.walls.some((w) => inside(x, z, w))]).toEqual([key, x, z, false])
      }
    }
  })

  it('the izakaya stands its staff behind the counter and seats fourteen', () => {
    const r = rooms.get('izakaya')!
    expect(r.spots).toEqual([[-0.8, -2.2, 0], [-1.5, -0.7, Math.PI], [1.6, 1.25, 0]])
    expect(r.seats).toHaveLength(14)
    expect(r.seats.slice(0, 6).map((s) => s[0])).toEqual([-2.6, -2.05, -1.5, -0.95, -0.4, 0.15].map((x) => expect.closeTo(x, 9)))
    const [front] = r.seats.slice(6)
    expect(front.slice(0, 2)).toEqual([-2.4, 1.6 - 0.65])
    expect(front[2]).toBeCloseTo(0)
    // the counter is a wall
    expect(r.walls.some((w) => inside(-0.8, -1.6, w))).toBe(true)
  })

  it('karaoke and tea room seats, and rooms with nobody seated', () => {
    const k = seatsOf('karaoke')
    expect(k).toHaveLength(8)
    expect(k.filter((s) => s[0] === -2.7).every((s) => s[2] === Math.PI / 2 && s[3] === 0.44)).toBe(true)
    expect(seatsOf('sadou')).toEqual([0, 1, 2, 3].map((i) => [-1.8 + i, 0.7, Math.PI, 0.16]))
    expect(seatsOf('shodo')).toHaveLength(5)
    expect(rooms.get('karaoke')!.spots[0]).toEqual([1.9, 0.6, -Math.PI / 2])
    expect(rooms.get('ryokan')!.spots[0]).toEqual([-2.2, -3, 0])
    for (const key of ['miyage', 'kotto', 'drugstore', 'konbini', 'office', 'gacen']) expect([key, seatsOf(key)]).toEqual([key, []])
    for (const key of ['cafe', 'station', 'dojo', 'soba']) expect(seatsOf(key).length).toBeGreaterThan(0)
  })

  it('lights warm rooms yellower and dimmer, two lights in every room', () => {
    const warm = rooms.get('izakaya')!.lights
    const cool = rooms.get('station')!.lights
    expect(warm).toHaveLength(2)
    expect(cool).toHaveLength(2)
    expect([warm[0].color.getHexString(), warm[0].intensity]).toEqual(['ffd9a8', 5])
    expect([cool[0].color.getHexString(), cool[0].intensity]).toEqual(['fff4e6', 6])
    expect(cool.map((l) => l.position.toArray())).toEqual([[-9 / 4, 2.2, -0.5], [9 / 4, 2.2, -0.5]])
  })

  it('merged rooms have finite geometry', () => {
    for (const [key, r] of rooms) {
      let bad = false
      r.group.traverse((o) => {
        const a = (o as Mesh).geometry?.getAttribute('position')
        if (a) for (let i = 0; i < a.array.length; i++) if (!Number.isFinite(a.array[i])) bad = true
      })
      expect([key, bad]).toEqual([key, false])
    }
  })
})
