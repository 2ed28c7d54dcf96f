// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { freeXFinder, obstacles } from './freeX'

describe('free-x finder', () => {
  it('grows footprints and filler rectangles into obstacles', () => {
    expect(obstacles([[-1, -1, 1, 1]], [[10, 0, 2, 4]])).toEqual([
      [-1.3, -1.25, 1.3, 1.25],
      [8.7, -2.2, 11.3, 2.7],
    ])
  })

  it.each([
    // wanted x, found x: obstacle spans x −1.3 … 1.3 at this z
    [-3, -3],
    [0, 1.8],
    [0.8, 1.4],
    [-0.8, -1.4],
    [1.3, 1.3], // on the edge is not inside
  ])('wanted %s → %s', (x, want) => {
    const free = freeXFinder(obstacles([[-1, -1, 1, 1]], []))
    expect(free(x, 0)).toBeCloseTo(want, 10)
  })

  it('gives nothing when the point and all eight shifts are blocked', () => {
    const free = freeXFinder([[-3, -1, 3, 1]])
    expect(free(0, 0)).toBeNull()
    expect(free(0, 1)).toBe(0)
  })
})
