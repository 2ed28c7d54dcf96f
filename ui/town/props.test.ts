// @vitest-environment node
import { Group, Mesh, PlaneGeometry, type Object3D } from 'three'
import { describe, expect, it } from 'vitest'
import { stubCanvases } from '../testing/stubCanvas'
import { kotoHouse, shopFacade } from './facades'
import { aBoard, banner, bench, bicycle, gableRoof, hangingLantern, latticeWindow, noren, roofRailing, shrub, steam, stoneLantern, streetLamp, streetLantern, torii, tree, utilityPole, vendingMachines, windowRows, airConditioner } from './props'
import { createGlow, merge } from './toolkit'

const glowAndCanvases = () => {
  const { made, factory } = stubCanvases()
  return { glow: createGlow(factory), made }
}

const signs = (root: Object3D, glow: ReturnType<typeof createGlow>) => {
  const out: { w: number; h: number; text?: string }[] = []
  root.traverse((o) => {
    const m = o as Mesh
    if (m.isMesh && (glow.signs.includes(m.material as never) || glow.neon.includes(m.material as never))) {
      const p = (m.geometry as PlaneGeometry).parameters
      out.push({ w: p.width, h: p.height })
    }
  })
  return out
}

const meshes = (root: Object3D) => {
  let n = 0
  root.traverse((o) => (n += (o as Mesh).isMesh ? 1 : 0))
  return n
}

describe('props', () => {
  it('every prop builds and merges down to a handful of meshes', () => {
    const { glow } = glowAndCanvases()
    const makers: ((g: Group) => unknown)[] = [
      (g) => gableRoof(g, 4, 3, 2, 1, '#3c4049'),
      (g) => windowRows(glow, g, { face: 'left', w: 3, d: 3, cols: 2, rows: 3, y: 1, step: 1 }),
      (g) => airConditioner(g, [0, 1, 0]),
      (g) => banner(glow, g, '大特価', [0, 0, 0]),
      (g) => shrub(g, [0, 0, 0]),
      (g) => aBoard(glow, g, 'おすすめ', [0, 0, 0]),
      (g) => vendingMachines(glow, g, 3, [0, 0, 0]),
      (g) => bicycle(g, [0, 0, 0]),
      (g) => roofRailing(g, 3, 3, 2, 3),
      (g) => hangingLantern(glow, g, [0, 1, 0]),
      (g) => latticeWindow(glow, g, 1.2, 0.8, [0, 1, 0]),
      (g) => noren(glow, g, 0.9, 0.5, [0, 1, 0]),
      (g) => stoneLantern(glow, g, [0, 0, 0]),
      (g) => torii(g, [0, 0, 0]),
      (g) => bench(g, [0, 0, 0]),
      (g) => utilityPole(g, 0, 0, true),
      ...(['green', 'deep', 'sakura', 'momiji', 'willow', 'pine'] as const).map((k) => (g: Group) => tree(g, k, 0, 0)),
    ]
    for (const make of makers) {
      const g = new Group()
      make(g)
      expect(meshes(g)).toBeGreaterThan(0)
      merge(g)
      expect(meshes(g)).toBeLessThanOrEqual(6)
    }
  })

  it('street lights sit where their lamps are', () => {
    const { glow } = glowAndCanvases()
    expect(streetLantern(glow, new Group(), 3, 4)).toEqual([3, 1.8, 4])
    expect(streetLamp(glow, new Group(), 3, 4)[1]).toBe(2.1)
  })

  it('shows a banner and an A-board from both sides', () => {
    const { glow } = glowAndCanvases()
    const g = new Group()
    banner(glow, g, '営業中', [0, 0, 0])
    aBoard(glow, g, '買取', [0, 0, 0])
    expect(signs(g, glow).map((s) => [s.w, s.h])).toEqual([
      [0.32, 1.25],
      [0.32, 1.25],
      [0.4, 0.6],
      [0.4, 0.6],
    ])
  })

  it('steam rises from its origin and starts small', () => {
    const s = steam(6, 0.8, 2.4, [0, 3, 0])
    const first = s.group.children[0]
    expect([first.position.y, first.scale.x]).toEqual([3, 0.5])
    s.animate(2.5) // p = 0.55
    expect(first.position.y).toBeCloseTo(3 + 0.55 * 2.4, 10)
    expect(first.scale.x).toBeCloseTo((0.5 + 1.3 * 0.55) * (1 - 0.75 * 0.55 ** 2), 10)
    expect(s.group.userData.keep).toBe(true)
  })
})

describe('facades', () => {
  it.each([
    [4.2, '居酒屋', 1.66],
    [4.2, 'ドラッグストア', 3.34],
    [3, 'ドラッグストア', 2.6],
  ])('a shop %s wide with "%s" has a sign %s wide', (w, text, width) => {
    const { glow } = glowAndCanvases()
    const g = shopFacade(glow, { w, h: 2.5, d: 3, body: '#eee', fascia: '#2f6b9a', text })
    const s = signs(g, glow)
    expect(s).toHaveLength(1)
    expect(s[0].w).toBeCloseTo(width, 10)
    expect(s[0].h).toBe(0.4)
  })

  it.each([
    [4, '湯葉', 1.26],
    [2, '貸自転車', 1.64],
  ])('a townhouse %s wide with "%s" has a signboard %s wide', (w, text, width) => {
    const { glow } = glowAndCanvases()
    const g = kotoHouse(glow, { w, d: 3.2, text, mark: '湯' })
    const widths = signs(g, glow).map((s) => s.w)
    // the noren sign first, then the board
    expect(widths[0]).toBe(0.9)
    expect(widths[1]).toBeCloseTo(width, 10)
  })

  it('leaves the lantern out when asked', () => {
    const { glow } = glowAndCanvases()
    const uses = (g: Object3D) => {
      let n = 0
      g.traverse((o) => (n += (o as Mesh).material === glow.lanterns ? 1 : 0))
      return n
    }
    expect(uses(kotoHouse(glow, { w: 4, d: 3 }))).toBe(1)
    expect(uses(kotoHouse(glow, { w: 4, d: 3, lanterns: false }))).toBe(0)
  })
})
