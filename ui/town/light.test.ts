// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { LIGHT, SKY, phaseOf } from './TownScene'
import { phaseLook } from './light'

describe('phase lighting', () => {
  it.each([
    // phase, exposure, windows, lamp material, lanterns, signs, neon, street lights, clouds
    ['day', 1.05, 0, 0, 0.25, 0.05, 0.45, 0, true],
    ['dusk', 1.05, 0.7, 0.96, 0.88, 0.295, 1.36, 3.6, true],
    ['night', 1.3, 1.5, 2.4, 1.6, 0.575, 2.4, 9, false],
  ] as const)('%s', (phase, exposure, windows, lampMaterial, lanterns, signs, neon, pointLights, clouds) => {
    const look = phaseLook(phase, 0)
    expect(look.exposure).toBe(exposure)
    for (const [got, want] of [
      [look.windows, windows],
      [look.lampMaterial, lampMaterial],
      [look.lanterns, lanterns],
      [look.signs, signs],
      [look.neon, neon],
      [look.pointLights, pointLights],
    ])
      expect(got).toBeCloseTo(want, 10)
    expect(look.clouds).toBe(clouds)
  })

  it.each([
    // city middle depth (hz − nz) / 2: town 6.2, koto 8.5
    ['day', 6.2, [14, 24, 16.2]],
    ['dusk', 6.2, [-22, 10, 20.2]],
    ['night', 6.2, [-10, 20, -1.8]],
    ['day', 8.5, [14, 24, 18.5]],
    ['night', 8.5, [-10, 20, 0.5]],
  ] as const)('sun of %s over a city with middle depth %s', (phase, midZ, want) => {
    const got = phaseLook(phase, midZ).sunPosition
    want.forEach((v, i) => expect(got[i]).toBeCloseTo(v, 10))
  })

  it('re-exports the shared sky and phase clock for the lazily loaded lobby', () => {
    expect(SKY.day).toHaveLength(2)
    expect(phaseOf(12)).toBe('day')
    expect(LIGHT.night.lamps).toBe(1.5)
  })
})
