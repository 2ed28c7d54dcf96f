// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { bufferSizes, clampTarget, flightProgress, homeDistance, insetWidth, isClick, polarMax } from './camera'

describe('orbit camera arithmetic', () => {
  it.each([
    [1600, 900, 86.0],
    [800, 800, 111.8],
    [1000, 1000, 111.8],
    [1750, 1000, 86],
    [1200, 1000, 111.8],
  ])('home distance at %i × %i is %s', (w, h, d) => {
    expect(homeDistance(86, w, h)).toBeCloseTo(d, 1)
  })

  it.each([
    [352, 1200, 352],
    [352, 600, 300],
    [900, 1000, 500],
    [0, 1000, 0],
    [-20, 1000, 0],
  ])('an inset of %i in a host %i wide keeps %i clear', (inset, width, clear) => {
    expect(insetWidth(inset, width)).toBe(clear)
  })

  it.each([
    [5, 1.38],
    [14, 1.38],
    [27, 1.25],
    [40, 1.12],
    [124, 1.12],
  ])('upper polar bound at distance %s is %s', (d, bound) => {
    expect(polarMax(d)).toBeCloseTo(bound, 10)
  })

  it('keeps the target over the island and at ground height', () => {
    const b = { hx: 25.6, nz: 32, hz: 44.4 }
    expect(clampTarget(0, 0, 0, b)).toEqual([0, 0, 0])
    expect(clampTarget(30, 5, -40, b)).toEqual([23.6, 3, -30])
    const [x, y, z] = clampTarget(-30, -4, 50, b)
    expect(x).toBeCloseTo(-23.6, 10)
    expect(y).toBe(-1)
    expect(z).toBeCloseTo(42.4, 10)
  })

  it.each([
    [0, 0],
    [0.375, 0.875],
    [0.75, 1],
    [2, 1],
  ])('a flight %s s in has covered %s', (s, share) => {
    expect(flightProgress(s)).toBeCloseTo(share, 10)
  })

  it.each([
    [0, 0, true],
    [5, 0, true],
    [3, 4, true],
    [0, -5, true],
    [6, 0, false],
    [4, 4, false],
  ])('moving %i, %i px is a click: %s', (dx, dy, click) => {
    expect(isClick(dx, dy)).toBe(click)
  })

  it.each([
    [1600, 900, 2, 1.5, [2400, 1350], [1200, 675]],
    [1600, 900, 1, 1, [1600, 900], [800, 450]],
    [801, 601, 1, 1, [801, 601], [400, 300]],
    [1, 1, 1, 1, [1, 1], [1, 1]],
  ])('buffers of a %i × %i host at ratio %s', (w, h, dpr, ratio, composer, occlusion) => {
    const s = bufferSizes(w, h, dpr)
    expect(s.ratio).toBe(ratio)
    expect(s.composer).toEqual(composer)
    expect(s.occlusion).toEqual(occlusion)
  })
})
