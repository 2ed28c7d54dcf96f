// @vitest-environment node
import { Box3 } from 'three'
import { describe, expect, it } from 'vitest'
import { stubCanvases } from '../testing/stubCanvas'
import { island, tileShade } from './island'

describe('island', () => {
  it.each([
    [0, 0, -6],
    [1, 0, 0],
    [2, 0, 6],
    [0, 1, 3],
    [3, 3, -6],
    [2, 1, 0],
    [3, 0, -3],
  ])('tile (%i, %i) is shaded by %i', (c, r, d) => {
    expect(tileShade(c, r)).toBe(d)
  })

  it('spans the kit bounds with its top at ground level', () => {
    const { made, factory } = stubCanvases()
    const m = island({ hx: 25.6, nz: 32, hz: 44.4 }, [214, 208, 195], '#b49c7d', factory)
    const b = new Box3().setFromObject(m)
    expect(b.max.y).toBeCloseTo(0, 6)
    expect(b.min.y).toBeCloseTo(-2.6, 6)
    // the bevel bulges 0.3 beyond the top face's edge
    expect(b.min.x).toBeCloseTo(-25.9, 1)
    expect(b.max.x).toBeCloseTo(25.9, 1)
    expect(b.min.z).toBeCloseTo(-32.3, 1)
    expect(b.max.z).toBeCloseTo(44.7, 1)
    expect(made[0].width).toBe(256)
    // sixteen shaded tiles after the base fill
    expect(made[0].rects.slice(1, 17).map((r) => r[4])).toContain('rgb(220,214,201)')
    expect(m.receiveShadow).toBe(true)
  })
})
