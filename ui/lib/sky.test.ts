import { describe, expect, it } from 'vitest'
import { phaseOf, phases, SKY } from './sky'

describe('phaseOf', () => {
  it('switches phase at the boundary hours', () => {
    const cases: [number, string][] = [
      [0, 'night'], [4, 'night'], [5, 'dusk'], [6, 'dusk'], [7, 'day'], [15, 'day'],
      [16, 'dusk'], [18, 'dusk'], [19, 'night'], [23, 'night'],
    ]
    for (const [hour, phase] of cases) expect(phaseOf(hour), String(hour)).toBe(phase)
  })

  it('covers each hour of the day with the stated share of phases', () => {
    const hours = Array.from({ length: 24 }, (_, h) => phaseOf(h))
    expect(hours.filter((p) => p === 'day')).toHaveLength(9)
    expect(hours.filter((p) => p === 'dusk')).toHaveLength(5)
    expect(hours.filter((p) => p === 'night')).toHaveLength(10)
  })

  it('gives each phase, in order, its two sky stops', () => {
    expect(phases).toEqual(['day', 'dusk', 'night'])
    expect(SKY).toEqual({
      day: ['#cfe2f0', '#f3f1ea'],
      dusk: ['#f0bfa0', '#efdcd6'],
      night: ['#121a2f', '#2a3354'],
    })
  })
})
