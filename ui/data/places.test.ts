import { describe, expect, it } from 'vitest'
import { cities, cityOf, placeByKey, placeGroups, places, placesOf } from './places'

describe('cities and places', () => {
  it('has the two cities in order and 32 places each, town first', () => {
    expect(cities.map((c) => c.key)).toEqual(['town', 'koto'])
    expect(places).toHaveLength(64)
    expect(places.slice(0, 32).every((p) => p.city === 'town')).toBe(true)
    expect(places.slice(32).every((p) => p.city === 'koto')).toBe(true)
  })

  it('keeps keys unique lower-case ASCII and every building unturned', () => {
    const keys = places.map((p) => p.key)
    expect(new Set(keys).size).toBe(64)
    for (const p of places) {
      expect(p.key).toMatch(/^[a-z]+$/)
      expect(p.turn).toBe(0)
    }
  })

  it('finds places by key and falls back to the town for unknown keys', () => {
    expect(placeByKey('ochaya')).toMatchObject({ city: 'koto', sign: 'お茶屋', zh: '花街茶屋', at: [1, 26.1] })
    expect(placeByKey('nowhere')).toBeNull()
    expect(placeByKey('')).toBeNull()
    expect(cityOf('yado')).toBe('koto')
    expect(cityOf('nowhere')).toBe('town')
    expect(cityOf('')).toBe('town')
    expect(placesOf('atlantis')).toEqual([])
    expect(placesOf('koto').map((p) => p.key).slice(0, 2)).toEqual(['inari', 'dojo'])
  })
})

describe('placeGroups', () => {
  const keysOf = (city: string) => placeGroups(city).map(([name, ps]) => [name, ps.map((p) => p.key)] as const)

  it('groups the town in table order, whatever order a district lists', () => {
    const [[first, shops], [second, denki]] = keysOf('town')
    expect(first).toBe('商店街')
    expect(shops).toHaveLength(24)
    expect(shops[0]).toBe('station')
    expect(shops.at(-1)).toBe('bakery')
    expect(second).toBe('電氣街一帶')
    expect(denki).toEqual(['denki', 'anime', 'maid', 'gacen', 'hobby', 'cards', 'yuenchi', 'expo'])
  })

  it('gives koto five districts covering its 32 places once each', () => {
    const groups = keysOf('koto')
    expect(groups.map(([n]) => n)).toEqual(['寺町與町家', '山手', '溫泉街', '花街', '車站前'])
    expect(groups.map(([, ks]) => ks.length)).toEqual([10, 5, 7, 6, 4])
    expect(groups[2][1][0]).toBe('funa')
    const all = groups.flatMap(([, ks]) => ks)
    expect(new Set(all).size).toBe(32)
  })

  it('gives an unknown city (for example a stale stored choice) no districts instead of failing', () => {
    expect(placeGroups('atlantis')).toEqual([])
    expect(placeGroups('')).toEqual([])
  })
})
