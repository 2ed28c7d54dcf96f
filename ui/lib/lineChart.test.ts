import { describe, expect, it } from 'vitest'
import { chartGeometry, nearestPoint } from './lineChart'

const pts = (...values: (number | null)[]) => values.map((value, i) => ({ label: String(i), value }))

describe('chartGeometry', () => {
  it('places points across the inner width and values down the inner height', () => {
    const g = chartGeometry(pts(0, 50, null), 0, 100, 150, false)
    expect(g.xs).toEqual([34, 312, 590])
    expect(g.ys).toEqual([128, 69, null])
    expect(g.lines).toEqual(['34,128 312,69'])
    expect(g.dots).toEqual([])
  })

  it.each([
    ['a null breaks the line', [10, 20, null, 30, 40], 2, []],
    ['a lone value between gaps is a dot', [null, 70, null, 50, 60], 1, [1]],
    ['a single point sits in the middle as a dot', [3], 0, [0]],
  ] as const)('%s', (_name, values, lines, dots) => {
    const g = chartGeometry(pts(...values), 0, 100, 140, false)
    expect(g.lines).toHaveLength(lines)
    expect(g.dots).toEqual(dots)
    if (values.length === 1) expect(g.xs).toEqual([34 + 556 / 2])
  })

  it('compact padding, one decimal, and a zero range counting as one', () => {
    const g = chartGeometry(pts(1, 5, 3.3), 1, 5, 44, true)
    expect(g.xs).toEqual([4, 300, 596])
    expect(g.lines).toEqual(['4,38 300,6 596,19.6'])
    expect(chartGeometry(pts(2, 2), 2, 2, 44, true).ys).toEqual([38, 38])
  })

  it('finds the point nearest to the pointer', () => {
    expect(nearestPoint([34, 312, 590], 200)).toBe(1)
    expect(nearestPoint([34, 312, 590], 0)).toBe(0)
  })
})
