// @vitest-environment node
import { BoxGeometry, BufferGeometry, Color, DoubleSide, Group, Mesh, MeshBasicMaterial, Vector3 } from 'three'
import { describe, expect, it } from 'vitest'
import { stubCanvases } from '../testing/stubCanvas'
import { box, createGlow, material, merge, roomGlow, shade, sign } from './toolkit'

const meshes = (g: Group) => {
  const out: Mesh[] = []
  g.traverse((o) => (o as Mesh).isMesh && out.push(o as Mesh))
  return out
}

describe('material cache', () => {
  it('returns one material per colour and options', () => {
    const a = material('#123456')
    expect(material('#123456')).toBe(a)
    expect(material('#123456', { roughness: 0.3 })).not.toBe(a)
    expect(material('#123456', { roughness: 0.3 })).toBe(material('#123456', { roughness: 0.3 }))
    expect(a.roughness).toBe(0.85)
    expect(a.metalness).toBe(0)
    expect(a.flatShading).toBe(true)
    expect(material('#123456', { flatShading: false }).flatShading).toBe(false)
  })
})

describe('shade', () => {
  it.each([
    ['#808080', 0.1, '#9a9a9a'],
    ['#808080', -0.12, '#616161'],
    ['#d8452f', 0, '#d8452f'],
    ['#ffffff', 0.2, '#ffffff'],
    ['#000000', -0.2, '#000000'],
  ])('%s by %s is %s', (c, a, want) => {
    expect(shade(c, a)).toBe(want)
  })
})

describe('merge', () => {
  it('joins plain colours into one vertex-coloured mesh, colours in linear space', () => {
    const g = new Group()
    box(g, [1, 1, 1], [0, 0, 0], material('#ff8000'))
    box(g, [1, 1, 1], [2, 0, 0], material('#0080ff'))
    merge(g)
    const list = meshes(g)
    expect(list).toHaveLength(1)
    const m = list[0]
    expect((m.material as { vertexColors: boolean }).vertexColors).toBe(true)
    const col = m.geometry.getAttribute('color')
    const linear = new Color('#ff8000')
    ;[col.getX(0), col.getY(0), col.getZ(0)].forEach((v, i) => expect(v).toBeCloseTo([linear.r, linear.g, linear.b][i], 6))
    expect(linear.g).toBeLessThan(0.5) // sRGB 0x80 is ~0.216 linear
    expect(m.geometry.index).toBeNull()
    expect(Object.keys(m.geometry.attributes).sort()).toEqual(['color', 'normal', 'position', 'uv'])
    expect(m.geometry.getAttribute('position').count).toBe(72)
  })

  it('keeps glow and textured materials, groups by shadow casting and leaves kept parts alone', () => {
    const { factory } = stubCanvases()
    const glow = createGlow(factory)
    const g = new Group()
    box(g, [1, 1, 1], [0, 0, 0], glow.windows)
    box(g, [1, 1, 1], [1, 0, 0], glow.windows, false)
    box(g, [1, 1, 1], [2, 0, 0], material('#aaaaaa'), false)
    g.add(sign(glow, '駅', 1, 1, '#fff', '#000'))
    const wheel = new Group()
    wheel.userData.keep = true
    const spoke = box(wheel, [1, 1, 1], [0, 3, 0], material('#aaaaaa'))
    g.add(wheel)
    g.add(new Group()) // empty sub-group
    merge(g)
    const list = meshes(g)
    const windows = list.filter((m) => m.material === glow.windows)
    expect(windows.map((m) => m.castShadow).sort()).toEqual([false, true])
    expect(list.some((m) => m.material === glow.signs[0])).toBe(true)
    expect(spoke.parent).toBe(wheel)
    spoke.position.y = 5
    expect(spoke.position.y).toBe(5)
    expect(g.children.filter((c) => (c as Group).isGroup)).toEqual([wheel])
    expect(list.every((m) => m.receiveShadow)).toBe(true)
  })

  it('brings parts into the group frame and keeps a mirrored part facing out', () => {
    const g = new Group()
    g.position.set(10, 0, 0)
    const sub = new Group()
    sub.position.set(0, 2, 0)
    sub.scale.set(-1, 1, 1)
    g.add(sub)
    box(sub, [1, 1, 1], [1, 0, 0], material('#336699'))
    merge(g)
    const out = meshes(g)[0].geometry as BufferGeometry
    out.computeBoundingBox()
    expect(out.boundingBox!.min.toArray()).toEqual([-1.5, 1.5, -0.5])
    // every face's winding agrees with its normal, as it did before mirroring
    const p = out.getAttribute('position')
    const n = out.getAttribute('normal')
    for (let t = 0; t < p.count; t += 3) {
      const a = new Vector3().fromBufferAttribute(p, t)
      const b = new Vector3().fromBufferAttribute(p, t + 1)
      const c = new Vector3().fromBufferAttribute(p, t + 2)
      const face = b.sub(a).cross(c.sub(a))
      expect(face.dot(new Vector3().fromBufferAttribute(n, t))).toBeGreaterThan(0)
    }
  })

  it('accepts geometry that is already non-indexed and without texture coordinates', () => {
    const g = new Group()
    const geo = new BoxGeometry(1, 1, 1).toNonIndexed()
    geo.deleteAttribute('uv')
    const m = new Mesh(geo, material('#884422', { side: DoubleSide }))
    g.add(m)
    g.add(new Mesh(new BoxGeometry(), new MeshBasicMaterial({ color: 'red' })))
    merge(g)
    const list = meshes(g)
    expect(list).toHaveLength(2)
    const merged = list.find((x) => (x.material as { vertexColors: boolean }).vertexColors)!
    expect(merged.geometry.getAttribute('uv').count).toBe(36)
    expect((merged.material as { side: number }).side).toBe(DoubleSide)
  })
})

describe('room sign pages', () => {
  it('draws a room\'s signs on small pages of its own and leaves the town\'s page as it was', () => {
    const stubs = stubCanvases()
    const town = createGlow(stubs.factory)
    sign(town, '駅', 1, 1, '#fff', '#000')
    const townPage = town.atlas[0]
    const version = townPage.version
    const room = roomGlow(town)
    expect([room.windows, room.lamps, room.lanterns]).toEqual([town.windows, town.lamps, town.lanterns])
    const m = sign(room, 'いらっしゃいませ', 7, 0.5, '#fff', '#000')
    expect(town.atlas).toEqual([townPage])
    expect(townPage.version).toBe(version)
    expect(room.atlas).toHaveLength(1)
    const canvas = room.atlas[0].image as HTMLCanvasElement
    expect([canvas.width, canvas.height]).toEqual([1024, 256])
    expect(stubs.made.at(-1)!.texts.map((t) => t.text).join('')).toContain('いらっしゃいませ')
    // the plane's corners map into its cell on the room page
    const uv = m.geometry.getAttribute('uv')
    const us = Array.from({ length: uv.count }, (_, i) => uv.getX(i))
    const vs = Array.from({ length: uv.count }, (_, i) => uv.getY(i))
    expect([Math.min(...us), Math.max(...us)]).toEqual([0, (7 * 128) / 1024].map((x) => expect.closeTo(x, 3)))
    expect([Math.min(...vs), Math.max(...vs)]).toEqual([1 - (0.5 * 128) / 256, 1].map((x) => expect.closeTo(x, 3)))
    expect(m.material).toBe(room.signs[0])
  })
})
