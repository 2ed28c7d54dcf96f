// @vitest-environment node
import { Box3, Mesh, Vector3, type Object3D } from 'three'
import { describe, expect, it } from 'vitest'
import { placesOf } from '../../data/places'
import { stubCanvases } from '../../testing/stubCanvas'
import { OPEN_AIR, doorOf, footprintOf, type BuildResult } from '../kit'
import { kits } from '../kits'
import { createGlow, merge } from '../toolkit'
import { puffScale } from '../props'
import { planeAt } from './common'

const glow = () => createGlow(stubCanvases().factory)

function build(key: string): BuildResult {
  const city = placesOf('town').some((p) => p.key === key) ? 'town' : 'koto'
  return kits[city].builders[key](glow())
}

/** Builds a place the way the scene does: merged, then placed. */
function placed(key: string) {
  const p = [...placesOf('town'), ...placesOf('koto')].find((q) => q.key === key)!
  const res = build(key)
  merge(res.g)
  res.g.position.set(p.at[0], 0, p.at[1])
  const foot = footprintOf(res)
  const world = [foot[0] + p.at[0], foot[1] + p.at[1], foot[2] + p.at[0], foot[3] + p.at[1]] as const
  return { p, res, world, door: doorOf(key, p.at[0], [...world]) }
}

const TOPS: Record<string, number> = {
  izakaya: 3.4, drugstore: 3.1, station: 3.2, hotel: 7.3, clinic: 3.8, office: 9.2, cafe: 3.1, ramen: 3.4, konbini: 3, clothes: 3.3,
  salon: 3.1, bank: 4.2, cityhall: 5, post: 3.1, koban: 3.5, realestate: 3.1, karaoke: 5.8, shrine: 3.4, park: 1.8, library: 3.8,
  super: 3.3, sento: 3.8, bakery: 3, denki: 6.4, anime: 5, maid: 4.2, gacen: 4.2, hobby: 3.9, cards: 3.4, expo: 5.8, yuenchi: 9.4,
  airport: 5.6, inari: 4.6, dojo: 4.7, chikurin: 4.8, hakubutsu: 5.2, teien: 3.4, otera: 4.4, sadou: 3, kobo: 4, sakagura: 4.4,
  kimono: 3.9, chaya: 3.9, miyage: 3.9, gekijo: 5.5, annai: 3.9, ryotei: 3.9, funa: 2.9, ryokan: 5.6, onsen: 4.8, ichiba: 3.4,
  ashiyu: 3.3, ennichi: 3.6, jinrikisha: 2.8, ori: 3.9, kotto: 3.9, wagashi: 3.9, ochaya: 3.9, obanzai: 3.9, soba: 3.9, shodo: 3.9,
  furuhon: 3.9, kotoeki: 5, yado: 3.9,
}

// blocks and spots of each open-air place; null: the scene's defaults
const OPEN: Record<string, [number, number] | null> = {
  park: null, shrine: null, yuenchi: [5, 8], otera: [7, 6], ichiba: [3, 6], ashiyu: [1, 5], ennichi: [5, 11], jinrikisha: [3, 4],
  inari: [7, 6], chikurin: [5, 6], teien: [8, 6], funa: [1, 6],
}

const hasNaN = (o: Object3D) => {
  let bad = false
  o.traverse((m) => {
    const a = (m as Mesh).geometry?.getAttribute('position')
    if (a) for (let i = 0; i < a.array.length; i++) if (!Number.isFinite(a.array[i])) bad = true
  })
  return bad
}

describe('place builders', () => {
  it('every place of both cities has a builder whose top is its own', () => {
    const keys = [...placesOf('town'), ...placesOf('koto')].map((p) => p.key)
    expect(keys).toHaveLength(64)
    expect(Object.keys(TOPS).sort()).toEqual([...keys].sort())
    for (const key of keys) expect([key, build(key).top]).toEqual([key, TOPS[key]])
  })

  it('merged builds have only finite positions and buildings no spots', () => {
    for (const p of [...placesOf('town'), ...placesOf('koto')]) {
      const res = build(p.key)
      merge(res.g)
      expect([p.key, hasNaN(res.g)]).toEqual([p.key, false])
      if (!OPEN_AIR.has(p.key)) expect([p.key, res.spots]).toEqual([p.key, undefined])
    }
  })

  it('open-air places return their blocks and spots', () => {
    expect(Object.keys(OPEN).sort()).toEqual([...OPEN_AIR].sort())
    for (const [key, want] of Object.entries(OPEN)) {
      const res = build(key)
      const got = want ? [res.blocks?.length, res.spots?.length] : [res.blocks, res.spots]
      expect([key, ...got]).toEqual([key, ...(want ?? [undefined, undefined])])
      for (const [x, z] of res.spots ?? []) expect(Number.isFinite(x) && Number.isFinite(z)).toBe(true)
    }
  })

  it('the fair lays out its stalls, tower and the people among them', () => {
    const res = build('ennichi')
    expect(res.blocks).toEqual([[-4.5, 0.4, -2.5, 1.4], [-2.3, 0.4, -0.3, 1.4], [0.3, 0.4, 2.3, 1.4], [2.5, 0.4, 4.5, 1.4], [-1, -2.3, 1, -0.3]])
    expect(res.spots).toEqual([
      [-3.5, 0.1, 0], [-1.3, 0.05, 0], [1.3, 0.05, 0], [3.5, 0.1, 0], [-2.6, 2, 0], [-0.4, 2, 0.2], [0.5, 2.4, -0.3], [2.6, 2, -0.2],
      [4.2, 2.3, -0.6], [-4.3, 2.3, 0.6], [1.8, -1.3, 0.4],
    ])
    // no spot stands inside a block
    for (const [x, z] of res.spots!) for (const [a, b, c, d] of res.blocks!) expect(x > a && x < c && z > b && z < d).toBe(false)
  })

  it('the airport and the fair hall give their own footprints', () => {
    expect(build('airport').foot).toEqual([-9.7, -3, 9.7, 5.4])
    expect(build('airport').blocks).toHaveLength(4)
    expect(build('expo').foot).toEqual([-7.5, -3, 7.5, 5])
  })

  it('doors: the izakaya door lies in line with its A-board, the station door at the place x', () => {
    const iz = placed('izakaya')
    // the board's foot stands 0.7 before the face at z 1.6, leaning out a little further
    expect(iz.door.z - iz.p.at[1]).toBeGreaterThan(2.3)
    expect(iz.door.z - iz.p.at[1]).toBeLessThan(2.6)
    const st = placed('station')
    expect(st.door.x).toBe(st.p.at[0])
    expect((st.world[0] + st.world[2]) / 2).not.toBeCloseTo(st.p.at[0], 1)
    // a far-away plane does not stretch the airport's footprint
    const ap = placed('airport')
    expect(ap.world[3] - ap.p.at[1]).toBeCloseTo(5.4)
  })
})

describe('moving parts', () => {
  it('the plane crosses every 40 s and hides at both ends', () => {
    expect(planeAt(20)).toEqual({ x: 0, y: 16, z: -9, visible: true })
    expect(planeAt(0).visible).toBe(false)
    expect(planeAt(39.5).visible).toBe(false)
    expect(planeAt(60).x).toBeCloseTo(0)
  })

  it('the airport moves its own plane, which survives the merge and is not pickable', () => {
    const res = build('airport')
    merge(res.g)
    res.animate!(20)
    const kept = res.g.children.filter((c) => c.userData.keep)
    expect(kept).toHaveLength(1)
    const plane = kept[0]
    expect(plane.position.toArray()).toEqual([0, 16, -9])
    expect(plane.visible).toBe(true)
    let meshes = 0
    plane.traverse((o) => {
      if (!(o as Mesh).isMesh) return
      meshes++
      const hits: unknown[] = []
      o.raycast({ ray: { origin: new Vector3(), direction: new Vector3(0, 0, -1) } } as never, hits as never)
      expect(hits).toHaveLength(0)
    })
    expect(meshes).toBeGreaterThan(3)
    res.animate!(0)
    expect(plane.visible).toBe(false)
  })

  it('steam puffs grow then shrink, and stay transparent outside the merge', () => {
    expect([puffScale(0), puffScale(0.5), puffScale(1)].map((v) => +v.toFixed(4))).toEqual([0.5, 0.9344, 0.45])
    for (const key of ['onsen', 'ashiyu']) {
      const res = build(key)
      merge(res.g)
      const puffs = res.g.children.find((c) => c.userData.keep)!
      expect(puffs.children).toHaveLength(key === 'onsen' ? 6 : 5)
      const m = (puffs.children[0] as Mesh).material as { transparent: boolean; depthWrite: boolean }
      expect([m.transparent, m.depthWrite]).toEqual([true, false])
      const before = puffs.children[0].position.y
      res.animate!(1)
      expect(puffs.children[0].position.y).toBeGreaterThan(before)
    }
  })

  it('the park rides turn at their own speeds and stay out of the merge', () => {
    const res = build('yuenchi')
    merge(res.g)
    const kept = res.g.children.filter((c) => c.userData.keep)
    expect(kept.length).toBe(5)
    const before = kept.map((k) => k.position.clone())
    res.animate!(10)
    const rotations = kept.map((k) => [k.rotation.y, k.rotation.z])
    expect(rotations.some(([, z]) => Math.abs(z - 1.2) < 1e-9)).toBe(true)
    expect(rotations.some(([y]) => Math.abs(y - 6 + 2 * Math.PI) < 1e-9 || Math.abs(y - 6) < 1e-9)).toBe(true)
    expect(kept.some((k, i) => !k.position.equals(before[i]))).toBe(true)
    const box = new Box3().setFromObject(res.g)
    expect(box.max.y).toBeGreaterThan(8.5)
  })
})
