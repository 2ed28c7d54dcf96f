// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { electricWords, kotoFillerRect, kotoFillers, kotoWords, townElectricRow, townFillerPlan, townFillerRect, townStreetRow, townWords } from './filler'

describe('filler buildings', () => {
  it('has the two town rows, the old-capital houses and their vocabularies', () => {
    expect(townStreetRow).toHaveLength(9)
    expect(townElectricRow).toHaveLength(8)
    expect(kotoFillers).toHaveLength(22)
    expect(kotoFillers.filter((f) => f[5])).toHaveLength(8)
    expect([townWords.length, electricWords.length, kotoWords.length]).toEqual([18, 12, 22])
    expect(kotoWords[21]).toEqual(['京扇子', '#6b3f8f'])
  })

  it.each([
    // seed, floors, width, electric: height, body, shop word, windows per row, balconies, hanging signs
    [1, 4, 1.9, false, 4.3, '#d9c7b0', '麻雀', 2, true, 2],
    [3, 3, 1.9, false, 3.35, '#e7d6c8', '英会話', 2, false, 1],
    [5, 5, 1.3, false, 5.25, '#efe9df', '居酒屋', 1, true, 3],
    [3, 5, 2.4, true, 5.25, '#e7d6c8', 'フィギュア', 3, false, 4],
    [4, 6, 1.3, true, 6.2, '#bfc7c2', '無線', 1, true, 5],
  ] as const)('seed %i, %i floors, %s wide, electric %s', (seed, floors, w, electric, height, body, word, perRow, balconies, hanging) => {
    const p = townFillerPlan(seed, floors, w, electric)
    expect(p.height).toBeCloseTo(height, 10)
    expect(p.body).toBe(body)
    expect(p.shop[0]).toBe(word)
    expect(p.perRow).toBe(perRow)
    expect(p.balconies).toBe(balconies)
    expect(p.hanging).toHaveLength(hanging)
    expect(p.hanging.map((h) => h.neon)).toEqual(Array.from({ length: hanging }, (_, j) => j % 3 === 2))
    expect(p.posters).toBe(electric ? Math.round(w / 1.2) : 0)
  })

  it('hangs laundry on floors where seed plus floor is odd', () => {
    const p = townFillerPlan(2, 4, 2, false)
    expect([1, 2, 3].map(p.laundry)).toEqual([true, false, true])
  })

  it('makes collision rectangles deeper on the street side', () => {
    expect(townFillerRect([0, 0, 2, 3, 4])).toEqual([-1.3, -1.65, 1.3, 2.1])
    const south = kotoFillerRect([0, 10, 2, 3, 0])
    const north = kotoFillerRect([0, 10, 2, 3, 14, true])
    expect(south).toEqual([-1.3, 8.35, 1.3, 12.25])
    expect(north).toEqual([-1.3, 7.75, 1.3, 11.65])
  })
})
