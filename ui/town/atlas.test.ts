// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { stubCanvases } from '../testing/stubCanvas'
import { AtlasLayout, GAP, PAGE, cellUv, drawSign, signCell, signFontSize } from './atlas'
import { createGlow, sign } from './toolkit'

describe('sign cells', () => {
  it.each([
    // width, height, cell, characters, vertical, font size
    [1.8, 0.5, [230, 64], 3, false, 39.68],
    [0.32, 1.25, [41, 160], 3, true, 41 * 0.72],
    [0.32, 1.25, [41, 160], 6, true, (160 * 0.86) / 6],
    [1.8, 0.5, [230, 64], 8, false, (230 * 0.9) / (8 * 0.95)],
    [12, 1, [1000, 83], 10, false, 83 * 0.62],
    [2, 0.5, [256, 64], 1, true, 64 * 0.86],
    [0.02, 0.03, [8, 8], 1, false, 8 * 0.62],
  ] as const)('%s × %s → %j', (w, h, cell, chars, vertical, size) => {
    const c = signCell(w, h)
    expect([c.w, c.h]).toEqual(cell)
    expect(signFontSize(c, chars, vertical)).toBeCloseTo(size, 2)
  })

  it('pixel scale never exceeds 128 per unit', () => {
    expect(signCell(0.5, 0.5).k).toBe(128)
    expect(signCell(10, 2).k).toBe(100)
  })
})

describe('atlas layout', () => {
  it('fills rows left to right with a 6 px gap', () => {
    const a = new AtlasLayout()
    expect(a.place(230, 64)).toEqual({ page: 0, x: 0, y: 0 })
    expect(a.place(41, 160)).toEqual({ page: 0, x: 236, y: 0 })
    expect(a.place(100, 20)).toEqual({ page: 0, x: 283, y: 0 })
  })

  it('starts a new row when the cell does not fit in the rest of this one', () => {
    const a = new AtlasLayout()
    a.place(1000, 83)
    a.place(1000, 50)
    // 2012 + 40 + 6 > 2048; the row was as high as its highest cell
    expect(a.place(40, 30)).toEqual({ page: 0, x: 0, y: 83 + GAP })
    expect(a.place(30, 30)).toEqual({ page: 0, x: 46, y: 83 + GAP })
  })

  it('starts a new page when the cell does not fit below the last row', () => {
    const a = new AtlasLayout()
    a.place(2000, 1000)
    expect(a.place(2000, 1000)).toEqual({ page: 0, x: 0, y: 1006 })
    expect(a.pages).toBe(1)
    // a third row would start at y 2012: 40 px and the gap do not fit below
    expect(a.place(2000, 40)).toEqual({ page: 1, x: 0, y: 0 })
    expect(a.pages).toBe(2)
  })

  it('lays out and maps onto a smaller page of its own size', () => {
    const a = new AtlasLayout(1024, 256)
    a.place(1000, 200)
    // 1006 + 40 + 6 > 1024 starts a row at 206, and 206 + 60 + 6 > 256 a page
    expect(a.place(40, 60)).toEqual({ page: 1, x: 0, y: 0 })
    expect(cellUv(1, 0, { page: 1, x: 0, y: 0 }, { w: 40, h: 30 }, a)).toEqual([40 / 1024, 1 - 30 / 256])
  })

  it('maps plane coordinates into the cell, canvas y downward', () => {
    const slot = { page: 0, x: 236, y: 89 }
    const cell = { w: 41, h: 160 }
    expect(cellUv(0, 1, slot, cell)).toEqual([236 / PAGE, 1 - 89 / PAGE])
    expect(cellUv(1, 0, slot, cell)).toEqual([277 / PAGE, 1 - 249 / PAGE])
  })
})

describe('drawing signs', () => {
  it('stacks a vertical text one character a line, in Japanese faces', () => {
    const { made, factory } = stubCanvases()
    const ctx = factory(PAGE).getContext('2d') as unknown as CanvasRenderingContext2D
    drawSign(ctx, { page: 0, x: 10, y: 20 }, { w: 41, h: 160 }, '大特価', '#d8452f', '#fff', { vertical: true })
    const s = 41 * 0.72
    expect(made[0].texts.map((t) => [t.text, t.x, t.y])).toEqual(
      [...'大特価'].map((c, i) => [c, 10 + 20.5, 20 + 160 * 0.07 + s * (i + 0.5)]),
    )
    expect(made[0].texts[0].font).toMatch(/^600 .*px "Noto Sans CJK JP", "Hiragino Sans"/)
    // background covers the cell grown by 3 px
    expect(made[0].rects[0]).toEqual([7, 17, 47, 166, '#d8452f'])
  })

  it('writes serif signs in the Japanese serif face, centred', () => {
    const { made, factory } = stubCanvases()
    const ctx = factory(PAGE).getContext('2d') as unknown as CanvasRenderingContext2D
    drawSign(ctx, { page: 0, x: 0, y: 0 }, { w: 230, h: 64 }, '居酒屋', '#2a211b', '#f3e7cf', { serif: true })
    const t = made[0].texts[0]
    expect([t.x, t.y]).toEqual([115, 32 + 39.68 * 0.04])
    expect(t.font).toBe('600 39.68px "Noto Serif CJK JP", "Hiragino Mincho ProN", "Yu Mincho", serif')
  })

  it('gives every new page its two materials in the glow set, so night reaches them', () => {
    const { made, factory } = stubCanvases()
    const glow = createGlow(factory)
    const first = sign(glow, '居酒屋', 1.8, 0.5, '#2a211b', '#f3e7cf', { serif: true })
    expect(glow.atlas).toHaveLength(1)
    expect(first.material).toBe(glow.signs[0])
    // 12 × 8 units is a 1000 × 667 cell, six to a page: the first page takes five
    for (let i = 0; i < 11; i++) sign(glow, 'x', 12, 8, '#000', '#fff')
    const neon = sign(glow, 'GAME', 12, 8, '#000', '#fff', { neon: true })
    expect(glow.atlas).toHaveLength(3)
    expect(glow.signs).toHaveLength(3)
    expect(glow.neon).toHaveLength(3)
    expect(neon.material).toBe(glow.neon[2])
    expect(made).toHaveLength(3)
    expect(glow.signs[2].map).toBe(glow.atlas[2])
    expect(glow.signs[2].emissiveMap).toBe(glow.atlas[2])
  })
})
