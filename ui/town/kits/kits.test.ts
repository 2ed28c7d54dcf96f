// @vitest-environment node
import { Group, Mesh, Plane, Vector3, type Object3D } from 'three'
import { describe, expect, it } from 'vitest'
import { placesOf } from '../../data/places'
import { stubCanvases } from '../../testing/stubCanvas'
import { freeXFinder, obstacles, type Rect } from '../freeX'
import { litLamps } from '../kit'
import { createGlow, type Vec3 } from '../toolkit'
import { kits } from '.'

function built(city: 'town' | 'koto') {
  const kit = kits[city]
  const { factory } = stubCanvases()
  const glow = createGlow(factory)
  // no place footprints: only the filler blocks stand in the way
  const feet: Rect[] = []
  const lamps: Vec3[] = []
  const walls: Rect[] = []
  const groups = kit.scenery(glow, freeXFinder(obstacles(feet, kit.solids)), lamps, walls)
  return { kit, glow, lamps, walls, groups }
}

const meshCount = (list: Object3D[]) => {
  let n = 0
  for (const g of list) g.traverse((o) => (n += (o as Mesh).isMesh ? 1 : 0))
  return n
}

describe('city kits', () => {
  it.each([
    ['town', 32, 17, 28, 6],
    ['koto', 32, 22, 39, 10],
  ] as const)('%s: builders for its places, filler solids, lamps and lit lamps', (city, places, solids, lampCount, lit) => {
    const { kit, lamps, groups } = built(city)
    expect(Object.keys(kit.builders).sort()).toEqual(placesOf(city).map((p) => p.key).sort())
    expect(kit.solids).toHaveLength(solids)
    expect(placesOf(city)).toHaveLength(places)
    expect(lamps).toHaveLength(lampCount)
    expect(litLamps(lamps, kit.lit)).toHaveLength(lit)
    // merged: a few meshes per group, not one per part
    expect(meshCount(groups)).toBeLessThan(groups.length * 12)
  })

  it('skips a lit index past the end of a short lamp list', () => {
    const lamps: Vec3[] = [
      [0, 2, 0],
      [1, 2, 0],
      [2, 2, 0],
    ]
    expect(litLamps(lamps, [1, 2, 3, 7])).toEqual([lamps[1], lamps[2]])
  })

  it('fences the rail, the tram and the canal for walking', () => {
    expect(built('town').walls).toEqual(expect.arrayContaining([[-25.6, -16.2, 5.5, -14.2], [8.5, -16.2, 25.6, -14.2]]))
    const koto = built('koto').walls
    expect(koto).toEqual(expect.arrayContaining([[-21, 44.75, 21, 47.5]]))
    // the bridges stay open
    for (const x of [-7.8, 12.2]) expect(koto.some(([x1, z1, x2, z2]) => x > x1 && x < x2 && 3.5 > z1 && 3.5 < z2)).toBe(false)
  })

  it.each([
    ['town', 1, 4],
    ['koto', 1, 0],
  ] as const)('%s traffic: %i train and %i cars, clipped at the island edge', (city, trains, cars) => {
    const planes = [new Plane(new Vector3(1, 0, 0), kits[city].hx), new Plane(new Vector3(-1, 0, 0), kits[city].hx)]
    const t = kits[city].traffic(planes)
    expect(t.train ? 1 : 0).toBe(trains)
    expect(t.cars).toHaveLength(cars)
    const mats: unknown[] = []
    ;(t.train as Group).traverse((o) => (o as Mesh).isMesh && mats.push((o as Mesh).material))
    for (const m of mats) expect((m as { clippingPlanes: Plane[] }).clippingPlanes).toBe(planes)
    for (const c of t.cars) expect(c.object.rotation.y).toBe(c.speed < 0 ? Math.PI : 0)
  })

  it.each([
    ['town', 8, 9, 0],
    ['koto', 10, 7, 0.45],
  ] as const)('%s crowd lanes', (city, lanes, perLane, kimono) => {
    const kit = kits[city]
    expect(kit.lanes).toHaveLength(lanes)
    expect(kit.perLane).toBe(perLane)
    expect(kit.kimono).toBe(kimono)
  })

  it('lists the old-capital lanes in their order', () => {
    expect(kits.koto.lanes.map((l) => l.z)).toEqual([-1.45, -0.3, 13.1, 14.2, -9.4, 6.85, -20.6, 29.7, 30.75, 43.0])
  })
})
